#!/bin/bash
# The free-space clean reaches the free MFT records: on an NTFS image (ntfs-3g, 64 MiB) with
# kept files, small files deleted the ordinary way leave their content (300 bytes, kept in
# the file's record) and their names in free records. After clean_one_drive.exe, the image
# is unmounted and its raw bytes are searched for each deleted file's content and name (as
# bytes and as UTF-16): none may be left, and the kept files must read as they were. Needs
# root, mkntfs and ntfs-3g; skipped without them (exit 77).
#   ntfs-records.sh <wine-run.sh> <clean_one_drive.exe>
set -euo pipefail
runner=$1 program=$2
support=$(cd "$(dirname "$0")/../support" && pwd)
work=$(mktemp -d /tmp/nimbrel-ntfs-records.XXXXXX)
trap 'rm -rf "$work"' EXIT
deleted=12
# Run inside with-small-disk.sh: the files, the clean, then the image unmounted and searched.
cat >"$work/inside.sh" <<INSIDE
#!/bin/bash
set -uo pipefail
if [ -z "\$NIMBREL_SMALL_DISK" ]; then echo "\$NIMBREL_SMALL_DISK_MISSING" >"$work/missing"; exit 77; fi
image=\$NIMBREL_SMALL_DISK_IMAGE
disk=\$(dirname "\$image")/disk
for i in \$(seq 1 40); do echo "kept file \$i" >"\$disk/kept-\$i.txt"; done
for i in \$(seq 1 $deleted); do
  head -c 300 < <(yes "nimbrel-deleted-\$i-" | tr -d '\n') >"\$disk/gone-small-\$i.txt"
done
sync
rm "\$disk"/gone-small-*.txt
sync
"$runner" "\$@" >"$work/run.log" 2>&1 || echo "exit code \$?" >>"$work/run.log"
bad=0
for i in \$(seq 1 40); do [ "\$(cat "\$disk/kept-\$i.txt")" = "kept file \$i" ] || bad=1; done
[ \$bad = 0 ] || echo "a kept file changed" >>"$work/run.log"
ls -A "\$disk" | grep -v '^kept-' >"$work/left" || true
umount "\$disk"
for _ in \$(seq 1 100); do fuser -s "\$image" 2>/dev/null || break; sleep 0.2; done
cp "\$image" "$work/after.img"
INSIDE
chmod +x "$work/inside.sh"
rc=0
NIMBREL_SMALL_DISK_FS=ntfs NIMBREL_SMALL_DISK_MIB=64 \
  bash "$support/with-small-disk.sh" "$work/inside.sh" "$program" 'S:\' >"$work/wrapper.log" 2>&1 || rc=$?
if [ -e "$work/missing" ]; then echo "SKIPPED: $(cat "$work/missing")"; exit 77; fi
cat "$work/run.log" 2>/dev/null || true
if ! grep -q '^outcome 1 ' "$work/run.log" 2>/dev/null || grep -q 'changed\|exit code' "$work/run.log" || [ ! -e "$work/after.img" ]; then
  echo "FAIL: the clean did not finish, or a kept file changed (wrapper exit code $rc)"; cat "$work/wrapper.log"; exit 1
fi
if [ -s "$work/left" ]; then echo "FAIL: left on the drive: $(tr '\n' ' ' <"$work/left")"; exit 1; fi
utf16() { printf '%s' "$1" | sed 's/./&\\x00/g'; }
traces=0
for i in $(seq 1 $deleted); do
  content=$(LC_ALL=C grep -c -a -F "nimbrel-deleted-$i-nimbrel" "$work/after.img" || true)
  name=$(LC_ALL=C grep -c -a -P "$(utf16 "gone-small-$i.txt")" "$work/after.img" || true)
  if [ "$content" != 0 ] || [ "$name" != 0 ]; then
    echo "  gone-small-$i.txt: content in $content places, name in $name"
    traces=$((traces + 1))
  fi
done
if [ $traces != 0 ]; then echo "FAIL: $traces of $deleted deleted files left traces in the image"; exit 1; fi
echo "PASS: no content and no name of $deleted deleted small files left in the image"
