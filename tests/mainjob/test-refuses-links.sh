#!/bin/bash
# tools/main-job.sh PATH... must refuse a selection that is or holds a symbolic link before
# anything runs, naming the links and touching nothing. cmake is replaced by a stub, so a
# guard that lets a selection through stops at the build instead of erasing.
#   test-refuses-links.sh <project root>
set -euo pipefail
root=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/nimbrel-links.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/stub" "$work/tree/sel/inner" "$work/tree/outside"
printf '#!/bin/sh\necho "cmake reached"\nexit 1\n' >"$work/stub/cmake"
chmod +x "$work/stub/cmake"
echo secret >"$work/tree/outside/secret.txt"
echo plain >"$work/tree/sel/plain.txt"
echo plain >"$work/tree/plain2.txt"
ln -s ../../outside/secret.txt "$work/tree/sel/inner/file-link.txt"
ln -s outside "$work/tree/folder-link"
ln -s outside/secret.txt "$work/tree/selected-file-link.txt"
snapshot() { (cd "$work/tree" && find . -printf '%p %y %s %l\n' | sort && cat outside/secret.txt sel/plain.txt plain2.txt); }
before=$(snapshot)

fail=0
# selection (relative to the tree) | the link the refusal must name
cases=(
  "sel|sel/inner/file-link.txt"
  "plain2.txt folder-link|folder-link"
  "selected-file-link.txt|selected-file-link.txt"
)
for c in "${cases[@]}"; do
  selection=${c%%|*} link=${c#*|}
  args=()
  for s in $selection; do args+=("$work/tree/$s"); done
  rc=0
  PATH="$work/stub:$PATH" bash "$root/tools/main-job.sh" --shots "$work/shots" "${args[@]}" >"$work/out.log" 2>&1 || rc=$?
  if [ $rc = 0 ] || grep -q 'cmake reached' "$work/out.log" || ! grep -q "symbolic links" "$work/out.log" \
     || ! grep -qF "$work/tree/$link" "$work/out.log"; then
    echo "FAIL: selection '$selection' (exit code $rc):"; sed 's/^/    /' "$work/out.log"; fail=1
  else
    echo "PASS: selection '$selection' refused, naming $link"
  fi
done
[ "$(snapshot)" = "$before" ] || { echo "FAIL: the tree changed"; fail=1; }
exit $fail
