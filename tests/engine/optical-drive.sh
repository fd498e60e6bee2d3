#!/bin/bash
# A CD drive, as Wine maps one: a drive of type "cdrom" in HKLM\Software\Wine\Drives, here on
# a small tmpfs so that a clean that went ahead would show. clean_one_drive.exe must refuse
# it from what the held root answers, before anything is written. Wine answers a CD drive's
# FileFsDeviceInformation as a disk's and sets FILE_READ_ONLY_VOLUME in its attributes, so
# the refusal comes as a read-only drive here; Windows answers FILE_DEVICE_CD_ROM (the
# optical row of the engine's refusal table). In a Wine prefix of its own, since the drive
# type is read when the prefix's wineserver starts. Needs root (for the tmpfs); skipped
# without it (exit 77).
#   optical-drive.sh <wine-run.sh> <clean_one_drive.exe>
set -euo pipefail
runner=$1 program=$2
[ "$(id -u)" = 0 ] || { echo "SKIPPED: mounting the disc's tmpfs needs root"; exit 77; }
source "$(dirname "$0")/../../tools/wine/wine-session.sh"
unset WINEPREFIX
wine_own_prefix_start
disc=$(mktemp -d /tmp/nimbrel-optical.XXXXXX)
mounted=0
cleanup() {
  set +e
  rm -f "$WINEPREFIX/dosdevices/t:"
  [ $mounted = 1 ] && { umount "$disc" || umount -l "$disc"; }
  rm -rf "$disc"
  wine_own_prefix_end
}
trap cleanup EXIT
mount -t tmpfs -o size=8m,mode=0777 nimbrel-optical "$disc" >"$disc.log" 2>&1 || {
  echo "SKIPPED: mounting a tmpfs failed: $(cat "$disc.log")"; rm -f "$disc.log"; exit 77; }
rm -f "$disc.log"
mounted=1
echo "a file on the disc" >"$disc/on-the-disc.txt"
ln -s "$disc" "$WINEPREFIX/dosdevices/t:"
"$runner" reg add 'HKLM\Software\Wine\Drives' /v 't:' /d cdrom /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
rc=0
out=$("$runner" "$program" 'T:\' 2>&1) || rc=$?
echo "$out" | tr -d '\r'
outcome=$(echo "$out" | tr -d '\r' | sed -n 's/^outcome \([0-9]*\) .*/\1/p')
left=$(ls -A "$disc")
# CleanOutcome: 6 OpticalDrive, 7 ReadOnlyDrive.
if [ "$outcome" != 6 ] && [ "$outcome" != 7 ]; then
  echo "FAIL: the CD drive was not refused (outcome '$outcome', exit code $rc)"; exit 1
fi
if [ "$left" != on-the-disc.txt ] || [ "$(cat "$disc/on-the-disc.txt")" != "a file on the disc" ]; then
  echo "FAIL: the clean wrote to the CD drive: $left"; exit 1
fi
echo "PASS: the CD drive was refused (outcome $outcome) and nothing was written to it"
