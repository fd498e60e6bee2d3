# The raw file-system images of the forensic tests, sourced by each after its own checks of
# what the machine has: a Wine prefix of the test's own, a work folder, images made and mounted
# there (and mapped as Wine drives), and everything undone when the script exits.
# Needs: runner (tools/wine/wine-run.sh), host (the shell host, whose DLL is unregistered at the
# end), here (the forensic tests' folder) and skip().
source "$here/../../tools/wine/wine-session.sh"
wine_own_prefix_start
work=$(mktemp -d /tmp/nimbrel-images.XXXXXX)
mounts=()
letters=()
cleanup() {
  local m l
  # The shell host registered the DLL beside it; the prefix is shared with later tests.
  "$runner" regsvr32 /s /u "$(winepath -w "$(dirname "$host")/Erase.dll" 2>/dev/null)" >/dev/null 2>&1
  for l in "${letters[@]}"; do rm -f "$WINEPREFIX/dosdevices/$l"; done
  for m in "${mounts[@]}"; do unmount "$m"; done
  rm -rf "$work"
  wine_own_prefix_end
}
trap cleanup EXIT

# An unmount that has finished writing the image when it returns; ntfs-3g writes its last
# changes as its own process ends.
unmount() {
  local dir=$1 i
  mountpoint -q "$dir" || return 0
  umount "$dir" 2>/dev/null || umount -l "$dir"
  for i in $(seq 1 100); do
    pgrep -f "ntfs-3g .* $dir" >/dev/null || break
    sleep 0.1
  done
  sync
}

mount_image() {  # kind name
  local img=$work/$2.img dir=$work/$2
  case "$1" in
    ext4) mount -o loop "$img" "$dir" ;;
    ntfs) ntfs-3g "$img" "$dir" ;;
  esac >>"$work/$2.mount.log" 2>&1
}

# make_image <kind> <name> <MiB>: the image file, mounted at $work/<name>
make_image() {
  local kind=$1 name=$2 size=$3 img=$work/$2.img dir=$work/$2
  mkdir -p "$dir"
  truncate -s "${size}M" "$img"
  case "$kind" in
    ext4) mkfs.ext4 -q -F "$img" >"$work/$name.mkfs.log" 2>&1 ;;
    ntfs) mkntfs -F -Q "$img" >"$work/$name.mkfs.log" 2>&1 ;;
  esac && mount_image "$kind" "$name" \
    || skip "cannot make or mount a $kind image: $(tail -n 1 "$work/$name.mount.log" "$work/$name.mkfs.log" 2>/dev/null | grep -v '^==' | grep . | tail -n 1)"
  mounts+=("$dir")
  chmod 0777 "$dir"
}

map_drive() {  # letter dir
  rm -f "$WINEPREFIX/dosdevices/$1:"
  ln -s "$2" "$WINEPREFIX/dosdevices/$1:"
  letters+=("$1:")
}

# A file of <bytes> holding <marker> over and over.
marked_file() {  # path marker bytes
  perl -e 'my ($m, $n) = @ARGV; print substr($m x (int($n / length($m)) + 1), 0, $n)' "$2" "$3" >"$1"
}
