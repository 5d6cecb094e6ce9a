# bash completion for glyphmender: option words not given yet, the word
# help, and directories for the path.

_glyphmender() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options=" --full -f --minimal -m --windows -w --extensions -e --use-replacement-char -r --help -h "
  local word drop
  # An option already given is not offered again, in either form, nor one
  # that it precludes (--minimal with --full or --windows).
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      --full | -f) drop="--full -f --minimal -m" ;;
      --minimal | -m) drop="--minimal -m --full -f --windows -w" ;;
      --windows | -w) drop="--windows -w --minimal -m" ;;
      --extensions | -e) drop="--extensions -e" ;;
      --use-replacement-char | -r) drop="--use-replacement-char -r" ;;
      *) drop="" ;;
    esac
    for word in $drop; do options=${options/ $word / }; done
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
