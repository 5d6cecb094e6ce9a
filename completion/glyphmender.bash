# bash completion for glyphmender: option words, and directories for the path.

_glyphmender() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local options="--full -f --minimal -m --extensions -e --use-replacement-char -r --help -h"
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  fi
}

complete -F _glyphmender glyphmender
