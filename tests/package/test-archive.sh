#!/bin/bash
# The package as a zip: the built one holds what the manifest needs and nothing else, unzip
# reads it, and its block map matches its bytes (check_blockmap.py, independent of the
# packer). A fixture package shows the packer's blocks at the 64 KiB boundaries (an empty
# file, one of exactly one block, one a byte over, one of three blocks, a name without
# extension) and that the checker itself refuses a package whose content no longer matches
# its block map. The packer refuses names a package cannot hold.
#   test-archive.sh SOURCE_ROOT PACKAGE.msix SIGNING_STATE
set -uo pipefail
src=$1 package=$2 state_file=$3
python=${PYTHON3:-python3}
here=$src/tests/package
pack=$src/tools/package/pack_msix.py
tmp=$(mktemp -d /tmp/nimbrel-archive.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
pass() { echo "PASS: $1"; }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

if unzip -t "$package" >"$tmp/unzip.log" 2>&1; then
  pass "unzip -t reads the built package"
else
  cat "$tmp/unzip.log"; fail "unzip -t refuses the built package"
fi
expected='AppxBlockMap.xml
AppxManifest.xml
Assets/Square150x150Logo.png
Assets/Square44x44Logo.png
Assets/StoreLogo.png
[Content_Types].xml'
grep -qx signed "$state_file" && expected=$(printf '%s\nAppxSignature.p7x' "$expected")
got=$(zipinfo -1 "$package" | LC_ALL=C sort)
[ "$got" = "$(echo "$expected" | LC_ALL=C sort)" ] && pass "the package holds the manifest, its logos and the footprint files" ||
  fail "the package holds: $(echo $got)"
# Every logo the manifest names is in the package (names in the manifest use backslashes).
unzip -p "$package" AppxManifest.xml >"$tmp/manifest.xml"
missing=
for logo in $(grep -o 'Assets\\[A-Za-z0-9]*\.png' "$tmp/manifest.xml" | sort -u); do
  zipinfo -1 "$package" "${logo//\\//}" >/dev/null 2>&1 || missing="$missing $logo"
done
[ -z "$missing" ] && pass "every logo the manifest names is in the package" || fail "logos missing:$missing"
if "$python" "$here/check_blockmap.py" "$package" >"$tmp/check.log" 2>&1; then
  pass "the built package's block map: $(cat "$tmp/check.log")"
else
  cat "$tmp/check.log"; fail "the built package's block map does not match its content"
fi

# The fixture: block boundaries the built package (small files only) never reaches.
mkdir -p "$tmp/in/Assets"
: >"$tmp/in/empty.dat"
head -c 65536 /dev/urandom >"$tmp/in/one-block.bin"
head -c 65537 /dev/urandom >"$tmp/in/one-byte-over.bin"
head -c 150000 /dev/urandom >"$tmp/in/Assets/three-blocks.bin"
printf 'no extension\n' >"$tmp/in/LICENSE"
cp "$tmp/manifest.xml" "$tmp/in/AppxManifest.xml"
"$python" "$pack" --manifest "$tmp/in/AppxManifest.xml" --out "$tmp/fixture.msix" \
  --file "empty.dat=$tmp/in/empty.dat" --file "one-block.bin=$tmp/in/one-block.bin" \
  --file "one-byte-over.bin=$tmp/in/one-byte-over.bin" \
  --file "Assets\\three-blocks.bin=$tmp/in/Assets/three-blocks.bin" --file "LICENSE=$tmp/in/LICENSE" \
  >"$tmp/pack.log" 2>&1 || { cat "$tmp/pack.log"; fail "the packer fails on the fixture"; }
if unzip -t "$tmp/fixture.msix" >"$tmp/unzip.log" 2>&1 &&
   "$python" "$here/check_blockmap.py" "$tmp/fixture.msix" >"$tmp/check.log" 2>&1 &&
   grep -q '^block map: 6 files, 8 blocks' "$tmp/check.log"; then
  pass "fixture (0 bytes, 64 KiB, 64 KiB + 1, 150,000 bytes, no extension): $(cat "$tmp/check.log")"
else
  cat "$tmp/unzip.log" "$tmp/check.log"; fail "the fixture package's block map does not match its content"
fi
# The three-block file's blocks, from the file itself, in order.
unzip -p "$tmp/fixture.msix" AppxBlockMap.xml | tr -d '\r' |
  sed -n '/three-blocks.bin/,/<\/File>/s/.*Hash="\([^"]*\)".*/\1/p' >"$tmp/listed"
for offset in 0 1 2; do
  dd if="$tmp/in/Assets/three-blocks.bin" bs=65536 skip=$offset count=1 2>/dev/null |
    openssl dgst -sha256 -binary | base64
done >"$tmp/computed"
cmp -s "$tmp/listed" "$tmp/computed" && pass "three 64 KiB blocks in order, the last one 18,928 bytes" ||
  fail "the block map lists $(wc -l <"$tmp/listed") blocks for the 150,000-byte file, not the three computed"

# The checker must be able to fail: a payload byte changed after packing (the zip stays valid),
# and a file added behind the block map's back.
cp "$tmp/fixture.msix" "$tmp/changed.msix"
"$python" "$here/tamper_zip.py" "$tmp/changed.msix" LICENSE "no" "NO"
if unzip -tq "$tmp/changed.msix" >/dev/null 2>&1 &&
   ! "$python" "$here/check_blockmap.py" "$tmp/changed.msix" >"$tmp/check.log" 2>&1 &&
   grep -q 'LICENSE: block 0 hash' "$tmp/check.log"; then
  pass "a changed file is caught by its block hash"
else
  cat "$tmp/check.log"; fail "a changed file is not caught by the block map check"
fi
cp "$tmp/fixture.msix" "$tmp/added.msix"
"$python" -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "a").writestr("extra.txt", "x")' "$tmp/added.msix"
if ! "$python" "$here/check_blockmap.py" "$tmp/added.msix" >"$tmp/check.log" 2>&1 &&
   grep -q 'extra.txt is in the package but not in the block map' "$tmp/check.log"; then
  pass "a file outside the block map is caught"
else
  cat "$tmp/check.log"; fail "a file outside the block map is not caught"
fi

# Names a package cannot hold.
refused=('AppxSignature.p7x' '[Content_Types].xml' 'appxmanifest.xml' 'AppxMetadata\x.cat'
         '..\outside.txt' 'C:\abs.txt' 'a\\b.txt' "$(printf 'caf\xc3\xa9.txt')")
for name in "${refused[@]}"; do
  if "$python" "$pack" --manifest "$tmp/in/AppxManifest.xml" --out "$tmp/refused.msix" \
       --file "$name=$tmp/in/LICENSE" >"$tmp/refused.log" 2>&1; then
    fail "the packer accepts the name '$name'"
  else
    pass "the packer refuses the name '$name': $(cat "$tmp/refused.log")"
  fi
done
if "$python" "$pack" --manifest "$tmp/in/AppxManifest.xml" --out "$tmp/refused.msix" \
     --file "Assets\\Logo.png=$tmp/in/LICENSE" --file "assets/logo.PNG=$tmp/in/LICENSE" >"$tmp/refused.log" 2>&1; then
  fail "the packer accepts two names that differ only in case"
else
  pass "the packer refuses two names that differ only in case"
fi

echo "archive: $failures failed"
[ $failures = 0 ]
