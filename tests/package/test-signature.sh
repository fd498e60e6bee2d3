#!/bin/bash
# The package's signature: osslsigncode verifies it against the certificate that signed it,
# signing left the zip and its block map intact, a manifest changed after signing fails the
# verification for its hash, and the signing certificate is one that can sign code, whose
# private key stays out of the package folder. Exits 77 (skipped) with the reason when the
# build left the package unsigned (no osslsigncode 2.6 or later), or when a release
# certificate signed it and the root of its chain is not given.
#   test-signature.sh SOURCE_ROOT PACKAGE_DIR WORK_DIR
set -uo pipefail
src=$1 out=$2 work=$3
python=${PYTHON3:-python3}
package=$out/NimbrelObliva.msix
tmp=$(mktemp -d /tmp/nimbrel-signature.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
pass() { echo "PASS: $1"; }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

state=$(cat "$work/signing-state" 2>/dev/null)
if [ "$state" != signed ]; then
  echo "SKIPPED: the package is not signed (${state:-no signing state in $work})"
  exit 77
fi
if ! why=$(bash "$src/tools/package/osslsigncode-capable.sh"); then
  echo "SKIPPED: the signature cannot be verified here: $why"
  exit 77
fi
osslsigncode=${OSSLSIGNCODE:-osslsigncode}
# The test certificate is its own root. A release certificate's chain ends at a root that is
# not here unless NIMBREL_SIGNING_CAFILE names it.
cafile=$work/signer.pem
if [ "$(openssl x509 -in "$cafile" -noout -subject)" != "$(openssl x509 -in "$cafile" -noout -issuer | sed 's/^issuer=/subject=/')" ]; then
  if [ -z "${NIMBREL_SIGNING_CAFILE:-}" ]; then
    echo "SKIPPED: signed with a release certificate issued by a CA; set NIMBREL_SIGNING_CAFILE to its root(s) to verify here"
    exit 77
  fi
  cafile=$NIMBREL_SIGNING_CAFILE
fi

if "$osslsigncode" verify -CAfile "$cafile" -in "$package" >"$tmp/verify.log" 2>&1 &&
   grep -q '^Signature verification: ok' "$tmp/verify.log"; then
  pass "osslsigncode verify accepts the package with the signing certificate"
else
  cat "$tmp/verify.log"; fail "osslsigncode verify refuses the signed package"
fi
# The test certificate handed out beside the package is the one that signed it.
if [ -f "$out/NimbrelObliva-test.cer" ]; then
  openssl x509 -inform DER -in "$out/NimbrelObliva-test.cer" -out "$tmp/test.pem" 2>/dev/null
  "$osslsigncode" verify -CAfile "$tmp/test.pem" -in "$package" >"$tmp/verify-cer.log" 2>&1 &&
    pass "NimbrelObliva-test.cer verifies the package" ||
    { cat "$tmp/verify-cer.log"; fail "NimbrelObliva-test.cer does not verify the package"; }
fi
# Signing rewrites [Content_Types].xml and appends the signature: the zip and its block map
# must come out whole.
unzip -tq "$package" >"$tmp/unzip.log" 2>&1 && pass "unzip -t reads the signed package" ||
  { cat "$tmp/unzip.log"; fail "the signed package is not a valid zip"; }
"$python" "$src/tests/package/check_blockmap.py" "$package" >"$tmp/check.log" 2>&1 &&
  pass "the signed package's block map matches its content" ||
  { cat "$tmp/check.log"; fail "the signed package's block map does not match its content"; }
unzip -p "$package" '\[Content_Types\].xml' | grep -q 'PartName="/AppxSignature.p7x"' &&
  pass "[Content_Types].xml gives the signature its type" ||
  fail "[Content_Types].xml names no AppxSignature.p7x"

# A manifest changed after signing, in a zip that is otherwise sound (same length, new CRC).
cp "$package" "$tmp/changed.msix"
"$python" "$src/tests/package/tamper_zip.py" "$tmp/changed.msix" AppxManifest.xml 'ThreadingModel="STA"' 'ThreadingModel="MTA"'
if ! unzip -tq "$tmp/changed.msix" >/dev/null 2>&1; then
  fail "the changed package is not a valid zip: the case shows nothing"
elif "$osslsigncode" verify -CAfile "$cafile" -in "$tmp/changed.msix" >"$tmp/changed.log" 2>&1; then
  fail "osslsigncode verify accepts a manifest changed after signing"
elif grep -q 'MISMATCH' "$tmp/changed.log"; then
  pass "a manifest changed after signing fails verification (hash mismatch)"
else
  cat "$tmp/changed.log"; fail "a changed manifest fails verification, but not for its hash"
fi

# The certificate: a code-signing one, and no private key beside the package.
openssl x509 -in "$work/signer.pem" -noout -ext extendedKeyUsage 2>/dev/null | grep -q 'Code Signing' &&
  pass "the signing certificate allows code signing" ||
  fail "the signing certificate has no code-signing extended key usage"
if grep -rl 'PRIVATE KEY' "$out" >"$tmp/keys" 2>/dev/null; then
  fail "private key material in the package folder: $(cat "$tmp/keys")"
else
  pass "no private key in the package folder"
fi

echo "signature: $failures failed"
[ $failures = 0 ]
