# bash completion for tolvan                                      -*- shell-script -*-
#
# DOS interface:  tolvan IMAGE COMMAND... [/err]   (or COMMAND... alone, with $_last set)
#   COMMAND: an option, then a component file or the word release or extract; /other
#   takes a load address first, /isa may take an ISA address after its file, /D nothing.
# Modern interface: tolvan --list [--json] IMAGE..., --add IMAGE KIND FILE [options],
#   --extract IMAGE MEMBER [-o FILE], --unpack IMAGE DIR, ... (man tolvan); -q and -v on all.
#
# Where an image is expected, *.bin and *.rom files (and folders) are offered first; all
# files only when there is none.

_tolvan_dos_options="/D /vga /pci /ncr /aha /isa /other /btvga /logo /logo1 /logo2 /logo3
/logo4 /logo5 /logo6 /logo7 /epa /epa1 /epa2 /epa3 /epa4 /epa5 /epa6 /epa7 /cpucode /acpi
/acpitbl /vsa /hpm /hpc /vrs /fnt0 /fnt1 /fnt2 /fnt3 /fnt4 /fnt5 /ygroup /xgroup /mib /oem0
/oem1 /oem2 /oem3 /oem4 /oem5 /oem6 /oem7 /qelflash /nnoprom /ros /group /NoCompress /err"
_tolvan_modern_commands="--help --version --list --check --add --extract --release --unpack
  --repack --dry-run --report --diff --report-diff
  --microcode --microcode-add --microcode-remove --microcode-extract
  --make-logo --set-logo
  --rom-info --rom-set-id --rom-fix-sum"
_tolvan_common_flags="-q -v --quiet --verbose"
_tolvan_add_flags="--slot --stored --load --isa --group --name --output -o"
# The kinds --add takes (and --extract and --release, with a slot): the DOS switches
# without their slash.
_tolvan_kinds=${_tolvan_dos_options//\//}
_tolvan_kinds=${_tolvan_kinds/ err/}

# Adds to COMPREPLY the words of $1 that begin with $2, letter case aside (the tool reads
# its options without regard to case).
_tolvan_words() {
  local word prefix=${2,,}
  for word in $1; do
    [[ ${word,,} == "$prefix"* ]] && COMPREPLY+=("$word")
  done
}

# Adds the lines of standard input to COMPREPLY, each one whole (names with blanks or
# glob characters stay as they are).
_tolvan_add() {
  local line
  while IFS= read -r line; do COMPREPLY+=("$line"); done
}

# Adds file names beginning with $1 to COMPREPLY.
_tolvan_files() {
  compopt -o filenames 2>/dev/null
  _tolvan_add < <(compgen -f -- "$1")
}

# Adds folder names beginning with $1 to COMPREPLY.
_tolvan_folders() {
  compopt -o filenames 2>/dev/null
  _tolvan_add < <(compgen -d -- "$1")
}

# Adds image names beginning with $1: *.bin and *.rom files and folders, or, when there is
# no such file, every file.
_tolvan_images() {
  local before=${#COMPREPLY[@]}
  compopt -o filenames 2>/dev/null
  _tolvan_add < <(compgen -f -X '!*.[bB][iI][nN]' -- "$1"; compgen -f -X '!*.[rR][oO][mM]' -- "$1")
  if ((${#COMPREPLY[@]} > before)); then
    _tolvan_folders "$1"
  else
    _tolvan_files "$1"
  fi
}

# True when $1 is an option of the DOS interface ("/group" with a number included).
_tolvan_is_dos_option() {
  local option word=${1,,}
  [[ $word == /group* ]] && return 0
  for option in $_tolvan_dos_options; do
    [[ ${option,,} == "$word" ]] && return 0
  done
  return 1
}

# Completes the DOS commands that begin at word $1 of `words`, for the word at $2.
_tolvan_dos_commands() {
  local i=$1 cword=$2 cur=${words[$2]} option="" state=option word
  # Walk the commands before the current word: state says what the next word is.
  while ((i < cword)); do
    word=${words[i]}
    if _tolvan_is_dos_option "$word"; then
      option=${word,,}
      case $option in
        /d | /err) state=option ;;
        /other) state=address ;;
        *) state=operand ;;
      esac
    else
      case $state in
        address) state=operand ;;
        operand)
          state=option
          [[ $option == /isa && ${word,,} != release && ${word,,} != extract ]] && state=isa_address
          ;;
        *) state=option ;;
      esac
    fi
    ((i++))
  done

  case $state in
    operand)
      _tolvan_words "release extract" "$cur"
      _tolvan_files "$cur"
      # An option ends a command that takes its default source.
      [[ $cur == /* ]] && _tolvan_words "$_tolvan_dos_options" "$cur"
      ;;
    address) ;;  # a load address such as 8000:0: nothing to offer
    *) _tolvan_words "$_tolvan_dos_options" "$cur" ;;
  esac
}

# Completes --add IMAGE KIND FILE [flags], --extract IMAGE MEMBER [-o FILE] and --release
# IMAGE MEMBER, whose IMAGE is word $2 of `words`, for the word at $3.
_tolvan_single_edit() {
  local command=$1 at=$2 cword=$3 cur=${words[$3]} previous=${words[$3 - 1]}
  case $previous in
    --output | -o) _tolvan_files "$cur"; return ;;
    --slot | --load | --isa | --group | --name) return ;;  # a value of its own
  esac
  if [[ $cur == -* ]]; then
    if [[ $command == --add ]]; then
      _tolvan_words "$_tolvan_add_flags $_tolvan_common_flags" "$cur"
    else
      _tolvan_words "--output -o $_tolvan_common_flags" "$cur"
    fi
    return
  fi
  # The operands, counted without the flags and their values before the current word.
  local i n=0
  for ((i = at; i < cword; i++)); do
    case ${words[i]} in
      --slot | --load | --isa | --group | --name | --output | -o) ((i++)) ;;
      -?*) ;;
      *) ((n++)) ;;
    esac
  done
  case $n in
    0) _tolvan_images "$cur" ;;
    1) _tolvan_words "$_tolvan_kinds" "$cur" ;;
    2) [[ $command == --add ]] && _tolvan_files "$cur" ;;
  esac
}

_tolvan() {
  COMPREPLY=()
  # Rebuild the words with the ':' of a load address inside its word, whatever
  # COMP_WORDBREAKS says.
  local words=() cword=0 i join=0 token
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    token=${COMP_WORDS[i]}
    if ((i > 0)) && [[ $token == : || $join == 1 ]]; then
      words[${#words[@]} - 1]+=$token
      [[ $token == : ]] && join=1 || join=0
    else
      words+=("$token")
      join=0
    fi
    ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
  done
  local cur=${words[cword]} first=${words[1]-}

  if ((cword == 1)); then
    case $cur in
      -*) _tolvan_words "$_tolvan_modern_commands -h" "$cur" ;;
      /*)
        # The short form (image from $_last) starts with an option; a path starts so too.
        _tolvan_words "$_tolvan_dos_options" "$cur"
        _tolvan_images "$cur"
        ;;
      *) _tolvan_images "$cur" ;;
    esac
    return 0
  fi

  local previous=${words[cword - 1]}
  case $first in
    --list | --check)
      if [[ $cur == -* ]]; then
        _tolvan_words "--json $_tolvan_common_flags" "$cur"
      else
        _tolvan_images "$cur"
      fi
      ;;
    --add | --extract | --release)
      _tolvan_single_edit "$first" 2 "$cword"
      ;;
    --unpack)
      if [[ $cur == -* ]]; then
        _tolvan_words "$_tolvan_common_flags" "$cur"
      elif ((cword == 2)); then _tolvan_images "$cur"; elif ((cword == 3)); then _tolvan_folders "$cur"; fi
      ;;
    --repack | --report)
      if [[ $previous == --output || $previous == -o ]]; then
        _tolvan_files "$cur"
      elif [[ $cur == -* ]]; then
        _tolvan_words "--output $_tolvan_common_flags" "$cur"
      elif ((cword == 2)); then
        _tolvan_images "$cur"
      elif [[ $first == --repack ]] && ((cword == 3)); then
        _tolvan_folders "$cur"
      fi
      ;;
    --diff)
      if [[ $cur == -* ]]; then
        _tolvan_words "--json --all $_tolvan_common_flags" "$cur"
      else
        _tolvan_images "$cur"
      fi
      ;;
    --report-diff)
      if [[ ${words[cword - 1]} == --output ]]; then
        _tolvan_files "$cur"
      elif [[ $cur == -* ]]; then
        _tolvan_words "--output $_tolvan_common_flags" "$cur"
      else
        _tolvan_images "$cur"
      fi
      ;;
    --dry-run)
      if ((cword == 2)); then
        [[ $cur == -* ]] && _tolvan_words "--add --extract --release" "$cur"
        _tolvan_images "$cur"
      elif [[ ${words[2]} == --add || ${words[2]} == --extract || ${words[2]} == --release ]]; then
        _tolvan_single_edit "${words[2]}" 3 "$cword"
      else
        _tolvan_dos_commands 3 "$cword"
      fi
      ;;
    --microcode | --microcode-add | --microcode-remove | --microcode-extract)
      local flags="--json"
      case $first in
        --microcode-add) flags="--select --to --downgrade --dry-run" ;;
        --microcode-remove) flags="--dry-run" ;;
        --microcode-extract) flags="--select" ;;
      esac
      if [[ ${words[cword - 1]} == --to ]]; then
        _tolvan_words "area member" "$cur"
      elif [[ ${words[cword - 1]} == --select ]]; then
        :  # a signature: nothing to offer
      elif [[ $cur == -* ]]; then
        _tolvan_words "$flags $_tolvan_common_flags" "$cur"
      elif ((cword == 2)); then
        _tolvan_images "$cur"
      elif [[ $first == --microcode-extract ]] && ((cword == 3)); then
        _tolvan_folders "$cur"
      elif [[ $first == --microcode-add ]]; then
        _tolvan_files "$cur"
      fi
      ;;
    --make-logo | --set-logo)
      local flags="--epa --colours --size --fit --dither --preview"
      [[ $first == --set-logo ]] && flags+=" --dry-run"
      case ${words[cword - 1]} in
        --colours) _tolvan_words "16 256" "$cur" ;;
        --fit) _tolvan_words "scale pad crop" "$cur" ;;
        --dither) _tolvan_words "fs none" "$cur" ;;
        --size) ;;  # WIDTHxHEIGHT: nothing to offer
        --preview) _tolvan_files "$cur" ;;
        *)
          if [[ $cur == -* ]]; then
            _tolvan_words "$flags" "$cur"
          elif [[ $first == --set-logo ]] && ((cword == 2)); then
            _tolvan_images "$cur"
          else
            _tolvan_files "$cur"
          fi
          ;;
      esac
      ;;
    --rom-info | --rom-set-id | --rom-fix-sum)
      # FILE or IMAGE first; a member, an ID or an offset are the user's to type.
      local flags="--sum-byte --dry-run" before=0
      [[ $first == --rom-info ]] && flags="--json"
      for ((i = 2; i < cword; i++)); do
        case ${words[i]} in
          --sum-byte) ((i++)) ;;
          -*) ;;
          *) ((before++)) ;;
        esac
      done
      if [[ ${words[cword - 1]} == --sum-byte ]]; then
        :
      elif [[ $cur == -* ]]; then
        _tolvan_words "$flags" "$cur"
      elif ((before == 0)); then
        _tolvan_images "$cur"
      fi
      ;;
    -* | "") ;;  # --help, --version and unknown modern forms take nothing more
    *)
      # DOS: IMAGE COMMAND..., or the short form COMMAND... with the image from $_last.
      if _tolvan_is_dos_option "$first"; then
        _tolvan_dos_commands 1 "$cword"
      else
        _tolvan_dos_commands 2 "$cword"
      fi
      ;;
  esac
  return 0
}

complete -F _tolvan tolvan
