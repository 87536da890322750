#!/bin/bash
# The bash completion: its option lists are the command line's own (as PRINT_OPTIONS prints
# them from the component type table and the modern command table), and COMPREPLY holds
# what a user expects at the typical places of both interfaces.
#   completion_test.sh COMPLETION PRINT_OPTIONS
set -eu
completion=$1
print_options=$2
# shellcheck source=tests/packaging/scratch.sh
. "$(dirname "$0")/scratch.sh"
# shellcheck disable=SC1090
. "$completion"

sorted() { tr ' A-Z' '\na-z' | grep -v '^$' | sort; }  # the tool folds letter case
dos_options=$("$print_options" dos) || fail "$print_options dos"
[ "$(echo "$_tolvan_dos_options" | sorted)" = "$(echo "$dos_options" | sorted)" ] ||
  fail "DOS options differ from the command line's:
$(diff <(echo "$_tolvan_dos_options" | sorted) <(echo "$dos_options" | sorted))"
# The modern commands offered are those of the table ("-h" is offered beside them).
modern=$("$print_options" modern) || fail "$print_options modern"
[ "$(echo "$_tolvan_modern_commands -h" | sorted)" = "$(echo "$modern" | sorted)" ] ||
  fail "modern commands differ from the command table's:
$(diff <(echo "$_tolvan_modern_commands -h" | sorted) <(echo "$modern" | sorted))"
# Every flag of the table is offered somewhere after its command.
for flag in $("$print_options" flags); do
  grep -qwF -e "$flag" "$completion" || fail "the completion does not know $flag"
done

cd "$scratch"
touch bios.bin other.ROM notes.txt vga.rom logo.bmp
mkdir saved

# Completes the command line "$1" (the last word is the one being completed) and compares
# the sorted COMPREPLY with the expected words "$2".
check() {
  local line=$1 expected=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  # Completion functions run without errexit in an interactive shell; so here too.
  set +e
  _tolvan tolvan
  set -e
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  expected=$(printf '%s\n' $expected | sort | tr '\n' ' ')
  [ "$got" = "$expected" ] || fail "'$line': got [$got], expected [$expected]"
}

# Images first: *.bin and *.rom (any case) and folders, not the other files.
check "tolvan " "bios.bin other.ROM vga.rom saved"
check "tolvan b" "bios.bin"
# No image among the candidates: every file.
check "tolvan n" "notes.txt"
# Options after the image, letter case aside.
check "tolvan bios.bin /vg" "/vga"
check "tolvan bios.bin /nocomp" "/NoCompress"
check "tolvan bios.bin /logo" "/logo /logo1 /logo2 /logo3 /logo4 /logo5 /logo6 /logo7"
# After an option: the two words and the files.
check "tolvan bios.bin /pci " "release extract bios.bin other.ROM notes.txt vga.rom logo.bmp saved"
check "tolvan bios.bin /logo e" "extract"
check "tolvan bios.bin /LOGO r" "release"
# After a component file, and after /D, the next command.
check "tolvan bios.bin /vga vga.rom /e" "/epa /epa1 /epa2 /epa3 /epa4 /epa5 /epa6 /epa7 /err"
check "tolvan bios.bin /D /x" "/xgroup"
# /other: its address first, then its file; /isa: an address may follow the file.
check "tolvan bios.bin /other " ""
check "tolvan bios.bin /other 8000:0 r" "release"
check "tolvan bios.bin /isa vga.rom C800:0 /pc" "/pci"
# As bash splits them, with ':' a word of its own.
check "tolvan bios.bin /other 8000 : 0 r" "release"
check "tolvan bios.bin /isa vga.rom C800 : 0 /pc" "/pci"
# The short form, image from $_last: an option first.
check "tolvan /cpu" "/cpucode"
check "tolvan /vga v" "vga.rom"
# Modern forms.
check "tolvan --" "$_tolvan_modern_commands"
check "tolvan --li" "--list"
check "tolvan --check --json " "bios.bin other.ROM vga.rom saved"
check "tolvan --unpack bios.bin " "saved"
check "tolvan --repack bios.bin saved --o" "--output"
check "tolvan --rom-info " "bios.bin other.ROM vga.rom saved"
check "tolvan --rom-info --json v" "vga.rom"
check "tolvan --rom-info bios.bin " ""
check "tolvan --rom-set-id -" "--sum-byte --dry-run"
check "tolvan --rom-fix-sum --sum-byte " ""
check "tolvan --rom-fix-sum --sum-byte 0x7FFF b" "bios.bin"
check "tolvan --rom-fix-sum bios.bin pci:A --d" "--dry-run"
check "tolvan --report bios.bin --output n" "notes.txt"
check "tolvan --dry-run bios.bin /vg" "/vga"
check "tolvan --dry-run bios.bin /vga " "release extract bios.bin other.ROM notes.txt vga.rom logo.bmp saved"
check "tolvan --version " ""
check "tolvan --list -" "--json -q -v --quiet --verbose"
# The commands on one member: the image, the kind (a DOS switch without its slash), the
# file, and their flags.
check "tolvan --add " "bios.bin other.ROM vga.rom saved"
check "tolvan --add bios.bin pc" "pci"
check "tolvan --add bios.bin vga " "bios.bin other.ROM notes.txt vga.rom logo.bmp saved"
check "tolvan --add bios.bin pci vga.rom --sl" "--slot"
check "tolvan --add bios.bin pci vga.rom --slot " ""
check "tolvan --add bios.bin --stored oem" "oem0 oem1 oem2 oem3 oem4 oem5 oem6 oem7"
check "tolvan --extract bios.bin logo -o n" "notes.txt"
check "tolvan --release bios.bin -" "--output -o -q -v --quiet --verbose"
check "tolvan --dry-run --a" "--add"
check "tolvan --dry-run --add bios.bin lo" "logo logo1 logo2 logo3 logo4 logo5 logo6 logo7"

# A name with a blank and a glob character comes back whole, as one word.
touch "saved/old *image.bin"
COMP_WORDS=(tolvan saved/o) COMP_CWORD=1 COMPREPLY=()
set +e
_tolvan tolvan
set -e
[ "${#COMPREPLY[@]}" = 1 ] && [ "${COMPREPLY[0]}" = "saved/old *image.bin" ] ||
  fail "a name with a blank: got ${#COMPREPLY[@]} words [${COMPREPLY[*]}]"
echo "bash completion: ok"
