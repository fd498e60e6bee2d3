#!/bin/bash
# A drive's free-space clean forces what it writes to the device before its files go: each
# whole block of a fill file, each fill file's last pieces, each record file's data. A file
# deleted with dirty pages in the cache need never write them. Wine turns FlushFileBuffers
# into fsync, so strace counts the fsync and fdatasync calls made on the small disk's files
# while they have the clean's own names inside its folder of 24 characters in the root (24
# characters for a fill file, 8 for a record file), against the count clean_one_drive.exe reports from its own writes (a whole block
# taken, a fill file made, a record file that took data); none may come under any other
# name. On a tmpfs and on an NTFS image (ntfs-3g), where the record files take MFT records.
# Needs strace and root (for the disks); skipped without them (exit 77).
#   flush-fill.sh <wine-run.sh> <clean_one_drive.exe>
set -euo pipefail
runner=$1 program=$2
command -v strace >/dev/null || { echo "SKIPPED: strace is not installed"; exit 77; }
support=$(cd "$(dirname "$0")/../support" && pwd)
work=$(mktemp -d /tmp/nimbrel-flush-fill.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Run inside with-small-disk.sh: notes where the disk is mounted, then traces the program.
cat >"$work/traced.sh" <<TRACED
#!/bin/bash
if [ -z "\$NIMBREL_SMALL_DISK" ]; then echo "\$NIMBREL_SMALL_DISK_MISSING" >"$work/missing"; exit 77; fi
readlink -f "\$WINEPREFIX/dosdevices/s:" >"$work/disk"
exec strace -f -y -qq -e trace=fsync,fdatasync -o "$work/strace.log" "$runner" "\$@"
TRACED
chmod +x "$work/traced.sh"
fail=0 ran=0
# file system | size in MiB
for c in "tmpfs|40" "ntfs|64"; do
  fs=${c%|*} mib=${c#*|}
  rm -f "$work/missing" "$work/disk" "$work/strace.log"
  rc=0
  NIMBREL_SMALL_DISK_FS=$fs NIMBREL_SMALL_DISK_MIB=$mib \
    bash "$support/with-small-disk.sh" "$work/traced.sh" "$program" 'S:\' >"$work/run.log" 2>&1 || rc=$?
  if [ -e "$work/missing" ]; then
    echo "SKIPPED: $fs: $(cat "$work/missing")"
    continue
  fi
  ran=1
  fill='' record=''
  read -r _ _ fill _ record < <(grep '^flushes' "$work/run.log" | tr -d '\r') || true
  disk=$(cat "$work/disk" 2>/dev/null || echo /nonexistent)
  ours=$(grep -F "<$disk/" "$work/strace.log" 2>/dev/null || true)
  fills=0 records=0 other=0
  if [ -n "$ours" ]; then
    fills=$(grep -cE "<$disk/[^/>]{24}/[^/>]{24}>" <<<"$ours" || true)
    records=$(grep -cE "<$disk/[^/>]{24}/[^/>]{8}>" <<<"$ours" || true)
    other=$(grep -cvE "<$disk/[^/>]{24}/([^/>]{24}|[^/>]{8})>" <<<"$ours" || true)
  fi
  if [ $rc != 0 ] || [ -z "$fill" ]; then
    echo "FAIL: $fs: the clean did not finish (exit code $rc)"; cat "$work/run.log"; fail=1
  elif [ "$fills" != "$fill" ] || [ "$records" != "$record" ] || [ "$other" != 0 ]; then
    echo "FAIL: $fs: flushes of fill files $fills (want $fill), of record files $records (want $record), under other names $other"
    sed 's/^/    /' <<<"$ours" | head -40; fail=1
  else
    echo "PASS: $fs: $fills flushes of fill files, $records of record files, each before its file went"
  fi
done
[ $ran = 1 ] || exit 77
exit $fail
