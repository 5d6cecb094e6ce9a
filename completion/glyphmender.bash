# bash completion for glyphmender: option words, and directories for the path.

_glyphmender() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options="--full -f --minimal -m --extensions -e --use-replacement-char -r --help -h"
  local word
  # --full and --minimal preclude each other: once one is given, the other
  # is not offered.
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      --full | -f) options=${options/--minimal -m /} ;;
      --minimal | -m) options=${options/--full -f /} ;;
    esac
  done
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  fi
}

complete -F _glyphmender glyphmender
