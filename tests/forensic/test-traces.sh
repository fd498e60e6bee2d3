#!/bin/bash
# Erases a selection through the shell host on raw file-system images (ext4 on a loop device,
# NTFS through ntfs-3g), each mapped as a Wine drive, then scans the unmounted images for what
# the erased files held and were called, as bytes and as UTF-16LE:
#  - a 300-byte, a 3,000-byte and a 5 MB file, and a folder holding a 20 KB file, each with
#    a content marker of its own repeated through it and a name of its own;
#  - a control file that is not selected: the scan must find its content and its name, or it
#    proves nothing;
#  - a whole drive (a small NTFS image) holding a file that was deleted the ordinary way
#    before the erase: its content must be gone afterwards as well.
# Content traces must be 0 everywhere and name traces 0 on NTFS. On ext4 the journal may keep
# old copies of directory blocks, so the name count there is printed, not judged.
# Needs root, loop devices, mkfs.ext4, mkntfs and ntfs-3g; elsewhere it is skipped (exit 77).
#   test-traces.sh <wine-run.sh> <shellhost.exe>
# No -e: a check that fails is reported and the other checks still run.
set -uo pipefail
runner=$1 host=$2
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIPPED: $1"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root to mount file-system images"
for tool in mkfs.ext4 mkntfs ntfs-3g losetup; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

source "$here/images.sh"

fail=0
table=()
scan() {  # label image judge-names(0|1) item:content-marker:name-needle...
  local label=$1 img=$2 judge_names=$3
  shift 3
  local item needles=()
  for item in "$@"; do
    IFS=: read -r what content name <<<"$item"
    [ -n "$content" ] && needles+=("$content")
    [ -n "$name" ] && needles+=("$name")
  done
  perl "$here/scan-traces.pl" "$img" "${needles[@]}" >"$work/scan.txt"
  for item in "$@"; do
    IFS=: read -r what content name <<<"$item"
    local c n
    c=$(awk -v k="$content" '$1 == k { print $2 + $3 }' "$work/scan.txt")
    n=$(awk -v k="$name" '$1 == k { print $2 + $3 }' "$work/scan.txt")
    [ -z "$content" ] && c=-
    [ -z "$name" ] && n=-
    table+=("$(printf '%-6s %-26s %8s %6s' "$label" "$what" "$c" "$n")")
    case "$what" in
      control*)
        if [ "$c" = 0 ] || [ "$n" = 0 ]; then
          echo "FAIL: $label: the scan does not find the control file that was not erased"; fail=1
        fi ;;
      *)
        [ "$c" = 0 ] || [ "$c" = - ] || { echo "FAIL: $label: $c traces of the content of $what"; fail=1; }
        if [ "$judge_names" = 1 ] && [ "$n" != - ] && [ "$n" != 0 ]; then
          echo "FAIL: $label: $n traces of the name of $what"; fail=1
        fi ;;
    esac
  done
}

erase() {  # label windows-paths...
  local label=$1
  shift
  "$runner" "$host" --yes "$@" >"$work/host.log" 2>&1
  local rc=$?
  sed "s/^/   $label: /" "$work/host.log"
  [ $rc = 0 ] || { echo "FAIL: $label: the shell host exited with $rc"; fail=1; }
}
# A drive is erased but never removed, so its outcome is the partial one.
erase_drive() {  # label root
  "$runner" "$host" --yes --yes-drive "$2" >"$work/host.log" 2>&1
  sed "s/^/   $1: /" "$work/host.log"
  grep -q "^status: Erasing completed\." "$work/host.log" || { echo "FAIL: $1: the drive erase did not complete"; fail=1; }
}

# The selection on each kind of image.
for kind in ext4 ntfs; do
  letter=$([ $kind = ntfs ] && echo n || echo e)
  make_image $kind sel-$kind 64
  dir=$work/sel-$kind
  L=$(echo $letter | tr a-z A-Z)
  marked_file "$dir/QZNalpha300.bin" "QZC-ALPHA-300-7F3C-" 300
  marked_file "$dir/QZNbravo3000.bin" "QZC-BRAVO-3000-91C2-" 3000
  marked_file "$dir/QZNcharlie5mb.bin" "QZC-CHARLIE-5MB-4D1E-" 5000000
  mkdir "$dir/QZNdeltafolder"
  marked_file "$dir/QZNdeltafolder/QZNecho20k.dat" "QZC-ECHO-20K-B7A0-" 20000
  marked_file "$dir/QZNcontrolkept.txt" "QZC-CONTROL-KEPT-5E2A-" 4000
  sync
  map_drive $letter "$dir"
  erase $kind "$L:\\QZNalpha300.bin" "$L:\\QZNbravo3000.bin" "$L:\\QZNcharlie5mb.bin" "$L:\\QZNdeltafolder"
  left=$(cd "$dir" && find . -mindepth 1 ! -name QZNcontrolkept.txt ! -name lost+found ! -path './lost+found/*' | head -n 5)
  [ -z "$left" ] || { echo "FAIL: $kind: left after the erase: $left"; fail=1; }
  unmount "$dir"
  judge=$([ $kind = ntfs ] && echo 1 || echo 0)
  scan $kind "$work/sel-$kind.img" $judge \
    "300-byte file:QZC-ALPHA-300-7F3C-:QZNalpha300" \
    "3,000-byte file:QZC-BRAVO-3000-91C2-:QZNbravo3000" \
    "5 MB file:QZC-CHARLIE-5MB-4D1E-:QZNcharlie5mb" \
    "folder::QZNdeltafolder" \
    "20 KB file in the folder:QZC-ECHO-20K-B7A0-:QZNecho20k" \
    "control file (not erased):QZC-CONTROL-KEPT-5E2A-:QZNcontrolkept"
done

# A whole drive: a file deleted the ordinary way beforehand leaves its content in free space,
# which the drive erase cleans.
make_image ntfs drive 16
dir=$work/drive
marked_file "$dir/QZNforgotten.bin" "QZC-FORGOTTEN-FREE-0A9B-" 2000000
marked_file "$dir/QZNondrive.txt" "QZC-ON-DRIVE-66D1-" 5000
sync
rm -f "$dir/QZNforgotten.bin"
sync
map_drive k "$dir"
start=$(date +%s.%N)
erase_drive drive 'K:\'
echo "== the drive erase (16 MiB NTFS image) took $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
left=$(cd "$dir" && find . -mindepth 1 | head -n 5)
[ -z "$left" ] || { echo "FAIL: drive: left after the erase: $left"; fail=1; }
unmount "$dir"
# The drive's own root holds nothing the scan could find afterwards, so the control is a file
# on the selection images above.
scan drive "$work/drive.img" 1 \
  "file deleted beforehand:QZC-FORGOTTEN-FREE-0A9B-:" \
  "file on the drive:QZC-ON-DRIVE-66D1-:QZNondrive"

echo "== traces left (content: marker copies; name: as bytes and as UTF-16LE)"
printf '   %-6s %-26s %8s %6s\n' image item content name
printf '   %s\n' "${table[@]}"
[ $fail = 0 ] && echo "PASS: no trace of the erased files"
exit $fail
