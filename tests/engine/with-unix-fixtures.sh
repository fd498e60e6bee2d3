#!/bin/bash
# Runs an engine test program under Wine with fixtures that only the Unix side can make:
#  - the drive letters Q: and R: mapped through $WINEPREFIX/dosdevices to small tmpfs mounts
#    of their own: a drive answered Yes gets its free space filled, which must never be the
#    machine's own disk. Where mounting is not allowed (not root, no tmpfs) the letters are
#    not mapped and NIMBREL_FIXTURE_DRIVES_MISSING says why, and the drive tests skip;
#  - Unix symbolic links (to a folder, to an empty folder, to a file) pointing out of the
#    folders a test selects.
# NIMBREL_FIXTURE tells the program where the fixtures are (a Unix path, reached through
# Wine's Z: drive). The folder holding the drive folders is made immutable for the run where
# the file system allows it: under Wine, RemoveDirectoryW("Q:\") on a mapped drive removes
# the backing folder itself, which a real drive root never allows. The engine never asks for
# that; the guard keeps a fault from deleting the drive from under the rest of the run.
# A test can also have a file under the fixture folder made immutable (or writable again)
# while the program holds it open, which makes its next write fail for real: it writes
# "+i <name>" or "-i <name>" into chattr-request and waits for chattr-reply ("ok" or
# "failed"; failed where chattr is not allowed). Such files live in the folder "writes".
# The same way, "link <name> <target>" makes name a symbolic link to target (both under the
# fixture folder; the link's target is absolute): a test puts a link where the engine expects
# what it listed. Wine cannot do that itself: MoveFileW on a Unix link moves its target.
# "move <name> <new name>" renames on the Unix side (mv -T), where no share mode of Wine's
# stops it: a folder the engine holds open can be swapped for another under its name.
#   with-unix-fixtures.sh <wine-run.sh> <program.exe> [arguments...]
set -euo pipefail
source "$(dirname "$0")/../../tools/wine/wine-session.sh"
runner=$1
shift
wine_own_prefix_start
base=$(mktemp -d /tmp/nimbrel-fixture.XXXXXX)
drives=$base/drives
links=$base/links
mkdir -p "$drives/q" "$drives/r" "$links/sel" "$links/filesel" \
         "$links/outside/full" "$links/outside/full2" "$links/outside/empty"
echo "outside data" >"$links/outside/full/secret.txt"
echo "outside data" >"$links/outside/full2/secret.txt"
echo "outside file" >"$links/outside/target.txt"
echo "outside file" >"$links/outside/target2.txt"
echo "erase me" >"$links/sel/plain.txt"
ln -s ../outside/full "$links/sel/dirlink"
ln -s ../outside/empty "$links/sel/emptylink"
ln -s outside/full2 "$links/sellink"
ln -s ../outside/target.txt "$links/filesel/filelink"
ln -s outside/target2.txt "$links/filelink2"
# Twin folders: on Linux "sel", "SEL", "sel " and "sel." are four folders, which Windows
# would take for one. Each selected sel holds a file link x into its twin, whose x is outside.
for twin in case:SEL space:"sel " dot:sel.; do
  kind=${twin%%:*}
  name=${twin#*:}
  mkdir -p "$links/twins/$kind/sel" "$links/twins/$kind/$name"
  echo "twin data" >"$links/twins/$kind/$name/x"
  echo "erase me" >"$links/twins/$kind/sel/plain.txt"
  ln -s "../$name/x" "$links/twins/$kind/sel/x"
done
# A folder and files outside every selection, which the swap tests point links at.
mkdir -p "$links/victim/sub"
echo "victim secret" >"$links/victim/secret.txt"
for name in a.bin b.bin sub/a.bin sub/b.bin; do echo "victim $name" >"$links/victim/$name"; done

dosdevices=$WINEPREFIX/dosdevices
rm -f "$dosdevices/q:" "$dosdevices/r:"
mounted=()
for d in q r; do
  if mount -t tmpfs -o size=2m,mode=0777 nimbrel-fixture-drive "$drives/$d" >"$base/mount.log" 2>&1; then
    mounted+=("$drives/$d")
  else
    export NIMBREL_FIXTURE_DRIVES_MISSING="mount -t tmpfs failed: $(head -c 200 "$base/mount.log")"
  fi
done
if [ -z "${NIMBREL_FIXTURE_DRIVES_MISSING:-}" ]; then
  ln -s "$drives/q" "$dosdevices/q:"
  ln -s "$drives/r" "$dosdevices/r:"
fi
protected=0
if chattr +i "$drives" 2>/dev/null; then protected=1; fi

(
  # Serves requests until the run ends; a request that cannot be done is answered "failed".
  set +e
  while [ -d "$base" ]; do
    if [ -e "$base/chattr-request" ]; then
      read -r flag name target <"$base/chattr-request"
      rm -f "$base/chattr-request"
      if [ "$flag" = link ]; then
        ln -s "$base/$target" "$base/$name" 2>/dev/null
      elif [ "$flag" = move ]; then
        mv -T "$base/$name" "$base/$target" 2>/dev/null
      else
        chattr "$flag" "$base/$name" 2>/dev/null
      fi
      if [ $? = 0 ]; then echo ok; else echo failed; fi >"$base/chattr-reply.tmp"
      mv "$base/chattr-reply.tmp" "$base/chattr-reply"
    fi
    sleep 0.02
  done
) &
chattr_service=$!

cleanup() {
  set +e  # all of it, whatever is already gone, and the run's exit code kept
  kill "$chattr_service" 2>/dev/null
  wait "$chattr_service" 2>/dev/null
  [ $protected = 1 ] && chattr -i "$drives"
  [ -d "$base/writes" ] && chattr -R -i "$base/writes" 2>/dev/null
  rm -f "$dosdevices/q:" "$dosdevices/r:"
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || umount -l "$m"; done
  rm -rf "$base"
  wine_own_prefix_end
}
trap cleanup EXIT

export NIMBREL_FIXTURE=$base
"$runner" "$@"
