# bash completion for glyphmender: option words not given yet, the word
# help, directories for the path, and files after --log and --undo.

_glyphmender() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options=" --full -f --minimal -m --windows -w --extensions -e --all-extensions -E --use-replacement-char -r --log --undo --help -h "
  local rules="--full -f --minimal -m --windows -w --extensions -e --all-extensions -E --use-replacement-char -r"
  local word drop
  # The word after --log or --undo is a file.
  case ${COMP_WORDS[COMP_CWORD-1]} in
    --log | --undo)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
  esac
  # An option already given is not offered again, in either form, nor one
  # that it precludes or holds (--minimal with --full or --windows, -e with
  # -E, -E with --windows, the rules with --undo).
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      --full | -f) drop="--full -f --minimal -m --undo" ;;
      --minimal | -m) drop="--minimal -m --full -f --windows -w --undo" ;;
      --windows | -w) drop="--windows -w --minimal -m --all-extensions -E --extensions -e --undo" ;;
      --extensions | -e) drop="--extensions -e --undo" ;;
      --all-extensions | -E) drop="--all-extensions -E --extensions -e --undo" ;;
      --use-replacement-char | -r) drop="--use-replacement-char -r --undo" ;;
      --log) drop="--log" ;;
      --undo) drop="--undo $rules" ;;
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
