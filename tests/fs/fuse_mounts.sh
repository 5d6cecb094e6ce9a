# Sourced by the file-system tests: NTFS (ntfs-3g) and exFAT (exfat-fuse)
# mounted through FUSE from small image files in a scratch directory, all
# unmounted and removed on exit. Where the machine cannot mount them, the
# test exits 77 (skipped) and says why.
#   require_fuse_mounts          skips unless root, /dev/fuse and the tools
#   new_ntfs PATH [OPTIONS]      makes an image PATH.img and mounts it on PATH
#   new_exfat PATH               the same for exFAT
#   remount PATH [OPTIONS]       unmounts and mounts the same image again
#   unmount PATH
work=$(mktemp -d)
mounts=()
loops=()
declare -A image_of=() kind_of=()
skip() {
  echo "SKIPPED: $*"
  exit 77
}
cleanup() {
  for m in "${mounts[@]}"; do
    umount "$m" 2>/dev/null || fusermount -u "$m" 2>/dev/null || umount -l "$m" 2>/dev/null
  done
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

require_fuse_mounts() {
  [ "$(id -u)" = 0 ] || skip "mounting needs root"
  [ -c /dev/fuse ] || skip "this machine has no /dev/fuse"
  { command -v ntfs-3g && command -v mkntfs && command -v mount.exfat-fuse &&
    command -v mkfs.exfat; } >/dev/null ||
    skip "ntfs-3g, mkntfs, mount.exfat-fuse or mkfs.exfat missing (tools/dev test installs them)"
}

mount_image() {  # path [options]
  local path=$1 error
  shift
  if [ "${kind_of[$path]}" = ntfs ]; then
    error=$(ntfs-3g "$@" "${image_of[$path]}" "$path" 2>&1) ||
      skip "cannot mount an NTFS image through FUSE here: $error"
  else
    error=$(mount.exfat-fuse "$@" "${image_of[$path]}" "$path" 2>&1) ||
      skip "cannot mount an exFAT image through FUSE here: $error"
  fi
  mounts+=("$path")
}

new_ntfs() {  # path [options]
  local path=$1
  shift
  mkdir -p "$path"
  truncate -s 64M "$path.img"
  mkntfs -F -f -q "$path.img" >/dev/null 2>&1 || skip "mkntfs failed"
  image_of[$path]=$path.img
  kind_of[$path]=ntfs
  mount_image "$path" "$@"
}

new_exfat() {  # path
  local path=$1 loop
  mkdir -p "$path"
  truncate -s 64M "$path.img"
  mkfs.exfat "$path.img" >/dev/null 2>&1 || skip "mkfs.exfat failed"
  loop=$(losetup -f --show "$path.img" 2>&1) || skip "no loop device for the exFAT image: $loop"
  loops+=("$loop")
  image_of[$path]=$loop
  kind_of[$path]=exfat
  mount_image "$path"
}

unmount() {  # path
  umount "$1" || return 1
  local kept=() m
  for m in "${mounts[@]}"; do [ "$m" = "$1" ] || kept+=("$m"); done
  mounts=("${kept[@]}")
}

remount() {  # path [options]
  local path=$1
  shift
  unmount "$path" && mount_image "$path" "$@"
}
