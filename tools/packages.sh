# Sourced by tools/dev and .ci/run: installs with apt-get what is missing.
#   install_missing ITEM:PACKAGE...
# ITEM is a command, or an absolute path (a glob may stand in it). As root
# the missing packages are installed; otherwise the apt-get line to run is
# printed and the caller stops.
install_missing() {
  local missing=() pair item
  for pair in "$@"; do
    item=${pair%%:*}
    if [[ $item == /* ]]; then
      compgen -G "$item" >/dev/null || missing+=("${pair##*:}")
    else
      command -v "$item" >/dev/null || missing+=("${pair##*:}")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}
