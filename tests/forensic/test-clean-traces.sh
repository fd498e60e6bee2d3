#!/bin/bash
# What a drive's free-space clean leaves of files deleted the ordinary way, on raw NTFS and ext4
# images (ntfs-3g and a loop device, each mapped as a Wine drive):
#  - files of 300 B, 3,000 B and 2 MB, each with a content marker and a name of its own, and
#    twelve small files with names of 153 characters (whose stale copies fill several KB of
#    the root's index past its live entries) are copied onto the drive and deleted through
#    Wine (cmd's copy and del: CopyFileW and DeleteFileW, where Explorer's Delete ends once
#    the Recycle Bin is emptied, or at once with Shift+Delete; Wine turns it into unlink() on
#    the mount, as rm on the mount would), beside files and a folder that stay;
#  - the raw image is scanned before the clean, the clean runs through the shell host
#    (shellhost.exe --item "Clean &free space" --yes X:\), the image is scanned again;
#  - every hit is located on the file system (locate-traces.py: free cluster, free or in-use MFT
#    record, a folder's index block or its slack, $LogFile, ...; on ext4 free block, journal,
#    directory block, ...) and the tables before and after are printed.
# It fails on NTFS when any content or name of the deleted files is left after the clean, and on
# both when a kept file changed or anything the clean made is still there. ext4 keeps a pool of
# blocks reserved for root that a fill by another user never reaches (Wine runs as root here,
# so the fill may take it) and its journal keeps old directory blocks: what remains there is
# printed, not judged.
# Needs root, loop devices, mkfs.ext4, mkntfs and ntfs-3g; elsewhere it is skipped (exit 77).
#   test-clean-traces.sh <wine-run.sh> <shellhost.exe>
# No -e: a check that fails is reported and the other checks still run.
set -uo pipefail
runner=$1 host=$2
here=$(cd "$(dirname "$0")" && pwd)
item='Clean &free space'
skip() { echo "SKIPPED: $1"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root to mount file-system images"
for tool in mkfs.ext4 mkntfs ntfs-3g losetup python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
losetup -f >/dev/null 2>&1 || skip "no free loop device"

source "$here/../../tools/wine-session.sh"
wine_own_prefix_start
work=$(mktemp -d /tmp/nimbrel-clean-traces.XXXXXX)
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

wine_cmd() {  # log command-line: one cmd.exe run, its output kept in the log
  "$runner" cmd /c "$2" >>"$1" 2>&1
}

fail=0
table=()

# The files of one run. Deleted files: label content-marker name; kept ones likewise.
gone=("300-byte file:QZC-GONE-300-8B1D-:QZNsmall300.bin"
      "3,000-byte file:QZC-GONE-3000-2F6E-:QZNmedium3000.bin"
      "2 MB file:QZC-GONE-2MB-C41A-:QZNlarge2mb.bin"
      "12 long-named files:QZC-GONE-LONGNAMED-:QZNlongnamed")
gone_sizes=(300 3000 2000000 100)
# The long-named files: their names share the needle above, each one its own after it.
long_names=()
for i in $(seq 10 21); do
  long_names+=("QZNlongnamed$i-$(printf '%*s' 134 '' | tr ' ' q).txt")
done
kept=("kept 200-byte file:QZC-KEPT-200-51A7-:QZKkept200.txt"
      "kept 3,000-byte file:QZC-KEPT-3000-9D03-:QZKkept3000.txt"
      "kept 1 MB file:QZC-KEPT-1MB-0E6B-:QZKkept1mb.bin"
      "kept file in a folder:QZC-KEPT-INNER-7A42-:QZKinner.txt")
kept_sizes=(200 3000 1000000 5000)

# locate <kind> <image> <phase> [--entries N]: locates every marker and name, adds the rows to
# the table, prints every place; sets the counts c_<i> and n_<i> per item (gone first, then kept).
locate() {
  local kind=$1 img=$2 phase=$3
  shift 3
  local args=() i=0 entry what content name
  for entry in "${gone[@]}" "${kept[@]}"; do
    IFS=: read -r what content name <<<"$entry"
    args+=("c$i=$content" "n$i=${name%.*}")
    i=$((i + 1))
  done
  python3 "$here/locate-traces.py" "$kind" "$img" "$@" "${args[@]}" >"$work/locate.txt" 2>"$work/locate.err" || {
    echo "FAIL: $kind $phase: the image could not be read: $(tail -n 3 "$work/locate.err")"; fail=1; }
  grep '^info ' "$work/locate.txt" | sed "s/^info /   $kind $phase: /"
  i=0
  for entry in "${gone[@]}" "${kept[@]}"; do
    IFS=: read -r what content name <<<"$entry"
    local c n
    c=$(awk -v k="c$i" '$1 == "count" && $2 == k { print $3 + $4 }' "$work/locate.txt")
    n=$(awk -v k="n$i" '$1 == "count" && $2 == k { print $3 + $4 }' "$work/locate.txt")
    printf -v "c_$i" '%s' "${c:-?}"
    printf -v "n_$i" '%s' "${n:-?}"
    table+=("$(printf '%-5s %-7s %-22s %8s %5s' "$kind" "$phase" "$what" "${c:-?}" "${n:-?}")")
    awk -v c="c$i" -v n="n$i" -v w="$what" -v p="   $kind $phase" '
      $1 == "where" && ($2 == c || $2 == n) {
        line = $0; sub(/^where [^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", line)
        printf "%s: %s %s as %s: %d at %d in %s\n", p, w, ($2 == c ? "content" : "name"), $3, $4, $5, line
      }' "$work/locate.txt"
    i=$((i + 1))
  done
}

# run_clean <kind> <name> <letter> <MiB>: one image through the whole road; judge=1 fails on traces.
run_clean() {
  local kind=$1 name=$2 letter=$3 size=$4 judge=$5
  local dir=$work/$name img=$work/$name.img L i entry what content name_ folder_id
  L=$(echo "$letter" | tr a-z A-Z)
  make_image "$kind" "$name" "$size"
  map_drive "$letter" "$dir"
  mkdir -p "$work/src-$kind"
  local copies="" dels=""
  i=0
  local names
  for entry in "${gone[@]}"; do
    IFS=: read -r what content name_ <<<"$entry"
    names=("$name_")
    [ "$name_" = QZNlongnamed ] && names=("${long_names[@]}")
    for name_ in "${names[@]}"; do
      marked_file "$work/src-$kind/$name_" "$content" "${gone_sizes[$i]}"
    done
    # The long-named ones by a wildcard, which keeps cmd's line short.
    if [ ${#names[@]} = 1 ]; then name_=${names[0]}; else name_=QZNlongnamed*.txt; fi
    copies+="copy /y $(winepath -w "$work/src-$kind" 2>/dev/null)\\$name_ $L:\\ & "
    dels+="del $L:\\$name_ & "
    i=$((i + 1))
  done
  i=0
  mkdir -p "$dir/QZKfolder"
  for entry in "${kept[@]}"; do
    IFS=: read -r what content name_ <<<"$entry"
    marked_file "$work/src-$kind/$name_" "$content" "${kept_sizes[$i]}"
    local target=$L:\\$name_
    [ "$name_" = QZKinner.txt ] && target=$L:\\QZKfolder\\$name_
    copies+="copy /y $(winepath -w "$work/src-$kind/$name_" 2>/dev/null) $target & "
    i=$((i + 1))
  done
  wine_cmd "$work/$name.cmd.log" "${copies% & }"
  sync
  wine_cmd "$work/$name.cmd.log" "${dels% & }"
  sync
  local left
  left=$(cd "$dir" && ls -d QZN* 2>/dev/null)
  [ -z "$left" ] || { echo "FAIL: $kind: cmd's del left $left"; cat "$work/$name.cmd.log"; fail=1; }
  for entry in "${kept[@]}"; do
    IFS=: read -r what content name_ <<<"$entry"
    [ -n "$(find "$dir" -name "$name_")" ] || { echo "FAIL: $kind: cmd's copy did not make $name_"; cat "$work/$name.cmd.log"; fail=1; }
  done
  unmount "$dir"

  folder_id=$([ "$kind" = ntfs ] && echo 5 || echo 2)
  echo "== $kind, before the clean"
  locate "$kind" "$img" before --entries "$folder_id"
  grep '^inuse ' "$work/locate.txt" >"$work/$name.inuse-before"
  # The deleted files must be on the image before the clean, or the scan after proves nothing.
  for i in "${!gone[@]}"; do
    local c=c_$i
    [ "${!c}" != 0 ] || { echo "FAIL: $kind: the scan does not find the content of ${gone[$i]%%:*} before the clean"; fail=1; }
  done

  mount_image "$kind" "$name" || { echo "FAIL: $kind: the image does not mount again"; fail=1; return; }
  local start
  start=$(date +%s.%N)
  "$runner" "$host" --item "$item" --yes "$L:\\" >"$work/host.log" 2>&1
  echo "== $kind: the clean ($size MiB image) took $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
  sed "s/^/   $kind clean: /" "$work/host.log"
  grep -q '^status: The free space has been cleaned\.' "$work/host.log" || { echo "FAIL: $kind: the clean did not end as done"; fail=1; }
  unmount "$dir"

  echo "== $kind, after the clean"
  locate "$kind" "$img" after --entries "$folder_id"
  if [ "$kind" = ext4 ]; then
    # What a fill by another user than root would leave: the reserved pool is a count of free
    # blocks only root may take, not a place of its own, so what is left of it shows as free.
    awk -v who="$(id -un)" '
      $1 == "info" { pool = $9; free = $7 }
      $1 == "where" && / free block: / { hits += $4 }
      END { printf "   ext4 after: %d blocks free, the reserved pool holds %d (only root may take it; the fill ran as %s); %d hits of the deleted files in free blocks\n", free, pool, who, hits }
    ' "$work/locate.txt"
  fi
  grep '^inuse ' "$work/locate.txt" >"$work/$name.inuse-after"
  for i in "${!gone[@]}"; do
    local c=c_$i n=n_$i
    if [ "$judge" = 1 ]; then
      [ "${!c}" = 0 ] || { echo "FAIL: $kind: ${!c} traces of the content of ${gone[$i]%%:*} after the clean"; fail=1; }
      [ "${!n}" = 0 ] || { echo "FAIL: $kind: ${!n} traces of the name of ${gone[$i]%%:*} after the clean"; fail=1; }
    fi
  done
  # The kept files are still found (the scan sees what it should) and nothing the clean made is
  # left: no live entry of the root with a name of one character repeated, no file or record
  # in use that was not in use before.
  for i in "${!kept[@]}"; do
    local c=c_$((i + ${#gone[@]}))
    [ "${!c}" != 0 ] || { echo "FAIL: $kind: the scan no longer finds the content of ${kept[$i]%%:*}"; fail=1; }
  done
  local made
  made=$(sed -n 's/^entry //p' "$work/locate.txt" | grep -E '^(.)\1+$' | grep -vx '\.\.')
  [ -z "$made" ] || { echo "FAIL: $kind: left in the root after the clean: $(echo $made)"; fail=1; }
  made=$(diff "$work/$name.inuse-before" "$work/$name.inuse-after")
  [ -z "$made" ] || { echo "FAIL: $kind: files in use changed by the clean:"; echo "$made" | sed 's/^/   /'; fail=1; }

  # The kept files, byte for byte, through a fresh mount.
  mount_image "$kind" "$name" || { echo "FAIL: $kind: the image does not mount after the clean"; fail=1; return; }
  for entry in "${kept[@]}"; do
    IFS=: read -r what content name_ <<<"$entry"
    local path=$dir/$name_
    [ "$name_" = QZKinner.txt ] && path=$dir/QZKfolder/$name_
    cmp -s "$work/src-$kind/$name_" "$path" || { echo "FAIL: $kind: $what is not as it was"; fail=1; }
  done
  left=$(cd "$dir" && find . -mindepth 1 ! -path './QZK*' ! -name lost+found | head -n 5)
  [ -z "$left" ] || { echo "FAIL: $kind: left after the clean: $left"; fail=1; }
  unmount "$dir"
}

run_clean ntfs clean-ntfs n 64 1
run_clean ext4 clean-ext4 e 32 0

echo "== traces (content: marker copies; name: as bytes and as UTF-16LE; 0 is none)"
printf '   %-5s %-7s %-22s %8s %5s\n' image phase item content name
printf '   %s\n' "${table[@]}"
[ $fail = 0 ] && echo "PASS: no trace of the deleted files on NTFS after the clean; kept files intact"
exit $fail
