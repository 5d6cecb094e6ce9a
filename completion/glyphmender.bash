# bash completion for glyphmender: option words not given yet, the word
# help, and directories for the path.

_glyphmender() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options=" --full -f --minimal -m --extensions -e --use-replacement-char -r --help -h "
  local word
  # An option already given is not offered again, in either form; --full
  # and --minimal preclude each other, so once one is given neither is.
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      --full | -f | --minimal | -m) options=${options/ --full -f --minimal -m / } ;;
      --extensions | -e) options=${options/ --extensions -e / } ;;
      --use-replacement-char | -r) options=${options/ --use-replacement-char -r / } ;;
    esac
  done
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -W help -- "$cur")
  fi
}

complete -F _glyphmender glyphmender
