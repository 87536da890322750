#pragma once
// The Windows console the program may run in (not part of the interface).

namespace tolvan::platform::win32 {

// When standard output is a console: UTF-8 output and, where the console accepts them,
// virtual-terminal sequences; both are put back at exit (restore_console).
void prepare_console();
// Gives the console its code page and mode back; safe to call more than once and from the
// console-event thread.
void restore_console();

}  // namespace tolvan::platform::win32
