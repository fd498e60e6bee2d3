#!/bin/bash
# Runs a test program under Wine with a small disk: a tmpfs of 8 MiB (NIMBREL_SMALL_DISK_MIB
# tells another size) mounted for the run and
# mapped as drive S: through $WINEPREFIX/dosdevices, so that writes there run out of space
# for real. NIMBREL_SMALL_DISK tells the program the drive ("S:"); where mounting is not
# allowed (not root, no tmpfs) it is empty and NIMBREL_SMALL_DISK_MISSING says why, and the
# program skips its cases.
#   with-small-disk.sh <wine-run.sh> <program.exe> [arguments...]
set -euo pipefail
source "$(dirname "$0")/wine-session.sh"
runner=$1
shift
wine_own_prefix_start
base=$(mktemp -d /tmp/nimbrel-small-disk.XXXXXX)
mkdir -p "$base/disk"
drive=$WINEPREFIX/dosdevices/s:
mounted=0
if mount -t tmpfs -o size="${NIMBREL_SMALL_DISK_MIB:-8}m",mode=0777 nimbrel-small-disk "$base/disk" >"$base/mount.log" 2>&1; then
  mounted=1
  rm -f "$drive"
  ln -s "$base/disk" "$drive"
  export NIMBREL_SMALL_DISK=S:
else
  export NIMBREL_SMALL_DISK=
  export NIMBREL_SMALL_DISK_MISSING="mount -t tmpfs failed: $(head -c 200 "$base/mount.log")"
fi

cleanup() {
  set +e  # all of it, whatever is already gone, and the run's exit code kept
  if [ $mounted = 1 ]; then
    rm -f "$drive"
    umount "$base/disk" 2>/dev/null || umount -l "$base/disk"
  fi
  rm -rf "$base"
  wine_own_prefix_end
}
trap cleanup EXIT

"$runner" "$@"
