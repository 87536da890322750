#pragma once
// How a run of either interface waits for another run's lock: as long as TOLVAN_LOCK_WAIT
// says (seconds; unset or 0: for ever), saying once which process it waits for, and what it
// says when the wait ends unfinished.

#include <optional>
#include <string>
#include <vector>

namespace tolvan::cli {

// The seconds TOLVAN_LOCK_WAIT gives (0 when it is unset or empty), or nothing when it is no
// whole number of seconds.
std::optional<unsigned> lock_wait_seconds(const std::vector<std::string>& environment);
// Why the value is refused, for the message.
std::string lock_wait_problem(const std::vector<std::string>& environment);

// The notice for a run that starts to wait: "Waiting for another run <where> (process 42)
// to finish...", the process left out when the system cannot tell it.
std::string waiting_notice(const std::string& where, long holder);

// The message for a wait that reached its limit: `what` ("b.bin", "this folder") is still
// held after `seconds`, and nothing was done.
std::string wait_ended_message(const std::string& what, long holder, unsigned seconds);

}  // namespace tolvan::cli
