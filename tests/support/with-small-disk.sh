#!/bin/bash
# Runs a test program under Wine with a small disk: a tmpfs of 8 MiB (NIMBREL_SMALL_DISK_MIB
# tells another size) mounted for the run and
# mapped as drive S: through $WINEPREFIX/dosdevices, so that writes there run out of space
# for real. NIMBREL_SMALL_DISK tells the program the drive ("S:"); where mounting is not
# allowed (not root, no tmpfs) it is empty and NIMBREL_SMALL_DISK_MISSING says why, and the
# program skips its cases.
# NIMBREL_SMALL_DISK_FS=fat32 makes the disk a FAT32 file system instead: an image of that
# size in /tmp, formatted by mkfs.vfat and mounted through the kernel's vfat where it has one,
# or else through fusefat (FUSE); NIMBREL_SMALL_DISK_IMAGE then names the image (a Unix path),
# so that the program can read what the file system left in it.
# NIMBREL_SMALL_DISK_FS=ntfs makes it an NTFS image in /tmp (mkntfs, mounted through ntfs-3g),
# named by NIMBREL_SMALL_DISK_IMAGE in the same way.
#   with-small-disk.sh <wine-run.sh> <program.exe> [arguments...]
set -euo pipefail
source "$(dirname "$0")/../../tools/wine/wine-session.sh"
runner=$1
shift
wine_own_prefix_start
base=$(mktemp -d /tmp/nimbrel-small-disk.XXXXXX)
mkdir -p "$base/disk"
drive=$WINEPREFIX/dosdevices/s:
mounted=0
size_mib=${NIMBREL_SMALL_DISK_MIB:-8}
mount_small_disk() {
  if [ "${NIMBREL_SMALL_DISK_FS:-tmpfs}" = ntfs ]; then
    local image=$base/ntfs.img
    if ! command -v mkntfs >/dev/null || ! command -v ntfs-3g >/dev/null; then
      echo "mkntfs or ntfs-3g (ntfs-3g) is missing" >"$base/mount.log"; return 1
    fi
    truncate -s "${size_mib}m" "$image" && mkntfs -F -Q -q "$image" >"$base/mount.log" 2>&1 || return 1
    export NIMBREL_SMALL_DISK_IMAGE=$image
    ntfs-3g -o umask=000 "$image" "$base/disk" >>"$base/mount.log" 2>&1
    return
  fi
  if [ "${NIMBREL_SMALL_DISK_FS:-tmpfs}" != fat32 ]; then
    mount -t tmpfs -o size="${size_mib}m",mode=0777 nimbrel-small-disk "$base/disk" >"$base/mount.log" 2>&1
    return
  fi
  local image=$base/fat32.img
  if ! command -v mkfs.vfat >/dev/null; then echo "mkfs.vfat (dosfstools) is missing" >"$base/mount.log"; return 1; fi
  # One sector a cluster, so that FAT32 fits a small image (it needs 65,525 clusters at least).
  truncate -s "${size_mib}m" "$image" && mkfs.vfat -F 32 -S 512 -s 1 "$image" >"$base/mount.log" 2>&1 || return 1
  export NIMBREL_SMALL_DISK_IMAGE=$image
  mount -t vfat -o loop,umask=000 "$image" "$base/disk" >>"$base/mount.log" 2>&1 && return
  if ! command -v fusefat >/dev/null; then echo "no vfat in the kernel, and fusefat is missing" >>"$base/mount.log"; return 1; fi
  fusefat -o rw+ "$image" "$base/disk" >>"$base/mount.log" 2>&1
}
if mount_small_disk; then
  mounted=1
  rm -f "$drive"
  ln -s "$base/disk" "$drive"
  export NIMBREL_SMALL_DISK=S:
else
  export NIMBREL_SMALL_DISK=
  export NIMBREL_SMALL_DISK_MISSING="mounting the ${NIMBREL_SMALL_DISK_FS:-tmpfs} disk failed: $(tail -c 200 "$base/mount.log")"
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
