# bash completion for glyphmender: option words not given yet, the word
# help, directories for the path, and files after --log and --undo.

# A directory name as glyphmender reads it literally: its base is a
# pattern, so each "[", "*" and "?" stands in brackets ("[2023] Japan" is
# "[[]2023] Japan"); and back from that form to the name.
_glyphmender_literal() {
  local name=$1 out="" c i
  for ((i = 0; i < ${#name}; i++)); do
    c=${name:i:1}
    case $c in
      "[" | "*" | "?") out+="[$c]" ;;
      *) out+=$c ;;
    esac
  done
  printf '%s\n' "$out"
}
_glyphmender_unbracket() {
  local word=$1
  word=${word//"[[]"/"["}
  word=${word//"[*]"/"*"}
  word=${word//"[?]"/"?"}
  printf '%s\n' "$word"
}

_glyphmender() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local options=" --full -f --minimal -m --windows -w --extensions -e --all-extensions -E --use-replacement-char -r --dry-run -n --log --undo --version -V --help -h "
  local rules="--full -f --minimal -m --windows -w --extensions -e --all-extensions -E --use-replacement-char -r"
  local word drop file_option=""
  # The word after --log or --undo is a file; so is what follows "=" in
  # --log=FILE, whether bash splits the word at "=" or not. Split, the "="
  # is the word completed until a letter follows it.
  case $prev in
    --log | --undo)
      file_option=yes
      [ "$cur" = = ] && cur=""
      ;;
    =) [[ ${COMP_WORDS[COMP_CWORD-2]:-} == --log || ${COMP_WORDS[COMP_CWORD-2]:-} == --undo ]] &&
      file_option=yes ;;
  esac
  if [[ -z $file_option && ($cur == --log=* || $cur == --undo=*) ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -P "${cur%%=*}=" -- "${cur#*=}")
    return
  fi
  if [ -n "$file_option" ]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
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
      --dry-run | -n) drop="--dry-run -n" ;;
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
    # Directories in the form glyphmender reads literally; the prefix typed
    # may be in that form already.
    compopt -o filenames 2>/dev/null
    local dir literal bracketed=""
    while IFS= read -r dir; do
      literal=$(_glyphmender_literal "$dir")
      # bash ends a directory with "/" only when the word it completes
      # names one; the literal form names none, so it gets its "/" here,
      # and no space after it.
      if [ "$literal" != "$dir" ]; then
        literal+=/
        bracketed=yes
      fi
      COMPREPLY+=("$literal")
    done < <(compgen -d -- "$(_glyphmender_unbracket "$cur")")
    [ -n "$bracketed" ] && compopt -o nospace 2>/dev/null
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -W help -- "$cur")
  fi
}

complete -F _glyphmender glyphmender
