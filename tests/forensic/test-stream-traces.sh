#!/bin/bash
# A file with a named data stream, erased on an NTFS image (ntfs-3g with Windows stream
# names, mapped as a Wine drive); the unmounted image is then scanned for what the file and
# its stream held, as bytes and as UTF-16LE. A control file's stream, not erased, must be
# found, or the scan proves nothing. Wine lists no streams: the program gives the engine the
# one stream's name (see StreamEraser.cpp), the overwrite itself is the engine's.
# Needs root, mkntfs and ntfs-3g; elsewhere it is skipped (exit 77).
#   test-stream-traces.sh <wine-run.sh> <erase_streams.exe>
set -uo pipefail
runner=$1 program=$2
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIPPED: $1"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root to mount a file-system image"
for tool in mkntfs ntfs-3g; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

source "$here/../../tools/wine/wine-session.sh"
wine_own_prefix_start
work=$(mktemp -d /tmp/nimbrel-stream-traces.XXXXXX)
dir=$work/streams
letter=
unmount() {
  mountpoint -q "$dir" || return 0
  umount "$dir" 2>/dev/null || umount -l "$dir"
  local i
  for i in $(seq 1 100); do
    pgrep -f "ntfs-3g .* $dir" >/dev/null || break
    sleep 0.1
  done
  sync
}
cleanup() {
  [ -n "$letter" ] && rm -f "$WINEPREFIX/dosdevices/$letter"
  unmount
  rm -rf "$work"
  wine_own_prefix_end
}
trap cleanup EXIT

marked() {  # path marker bytes
  perl -e 'my ($m, $n) = @ARGV; print substr($m x (int($n / length($m)) + 1), 0, $n)' "$2" "$3" >"$1"
}

mkdir -p "$dir"
truncate -s 16M "$work/streams.img"
{ mkntfs -F -Q "$work/streams.img" >"$work/mkfs.log" 2>&1 &&
  ntfs-3g -o streams_interface=windows "$work/streams.img" "$dir" >"$work/mount.log" 2>&1; } ||
  skip "cannot make or mount an NTFS image with streams: $(tail -n 1 "$work/mount.log" "$work/mkfs.log" 2>/dev/null | grep . | tail -n 1)"
chmod 0777 "$dir"
marked "$dir/QZNstreamed.bin" "QZC-STREAM-MAIN-3B1D-" 3000
marked "$dir/QZNstreamed.bin:QZNhidden" "QZC-STREAM-HIDDEN-8E4F-" 20000
marked "$dir/QZNcontrol.txt" "QZC-CONTROL-MAIN-7A21-" 3000
marked "$dir/QZNcontrol.txt:QZNkept" "QZC-CONTROL-STREAM-2C7A-" 20000
[ "$(wc -c <"$dir/QZNstreamed.bin:QZNhidden")" = 20000 ] || skip "ntfs-3g keeps no named streams here"
sync
letter=t:
rm -f "$WINEPREFIX/dosdevices/$letter"
ln -s "$dir" "$WINEPREFIX/dosdevices/$letter"

fail=0
"$runner" "$program" 'T:\QZNstreamed.bin' QZNhidden >"$work/run.log" 2>&1
rc=$?
sed 's/^/   /' "$work/run.log"
[ $rc = 0 ] || { echo "FAIL: the erase gave $rc"; fail=1; }
[ -e "$dir/QZNstreamed.bin" ] && { echo "FAIL: the file is still there"; fail=1; }
unmount

perl "$here/scan-traces.pl" "$work/streams.img" QZC-STREAM-MAIN-3B1D- QZC-STREAM-HIDDEN-8E4F- \
  QZC-CONTROL-STREAM-2C7A- >"$work/scan.txt"
echo "== traces left (marker, as bytes, as UTF-16LE)"
sed 's/^/   /' "$work/scan.txt"
count() { awk -v k="$1" '$1 == k { print $2 + $3 }' "$work/scan.txt"; }
[ "$(count QZC-STREAM-MAIN-3B1D-)" = 0 ] || { echo "FAIL: the file's content is still on the image"; fail=1; }
[ "$(count QZC-STREAM-HIDDEN-8E4F-)" = 0 ] || { echo "FAIL: the named stream's content is still on the image"; fail=1; }
[ "$(count QZC-CONTROL-STREAM-2C7A-)" != 0 ] || { echo "FAIL: the scan does not find the control file's stream"; fail=1; }
[ $fail = 0 ] && echo "PASS: no trace of the file or its named stream"
exit $fail
