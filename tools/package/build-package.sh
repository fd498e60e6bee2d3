#!/bin/bash
# Makes the sparse package that gives the first-menu command its identity:
#   OUT/NimbrelObliva.msix        signed where a capable osslsigncode is present
#   OUT/AppxManifest.xml          the manifest it holds
#   OUT/NimbrelObliva-test.cer    the public part of the test certificate (DER), when the test
#                                 certificate signs
# WORK keeps the rest: the test certificate and its private key (never in OUT), the logos, the
# unsigned package, signer.pem (the certificate that signed, for the checks) and
# signing-state ("signed", or "unsigned: <reason>").
#
# A release certificate comes in through the environment, never from the repository:
#   NIMBREL_SIGNING_CERT       its certificate (PEM or DER)
#   NIMBREL_SIGNING_KEY        its private key (PEM)
#   NIMBREL_SIGNING_PASSFILE   optional: a file holding the key's password
# Without them the build makes (once) a self-signed code-signing test certificate. Either way
# the manifest's Publisher is the signing certificate's subject, as Windows requires.
#   build-package.sh SOURCE_ROOT OUT WORK VERSION ICON
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: $0 SOURCE_ROOT OUT WORK VERSION ICON" >&2; exit 2; }
src=$1 out=$2 work=$3 version=$4 icon=$5
here=$src/tools/package
python=${PYTHON3:-python3}
mkdir -p "$out" "$work/Assets"
rm -f "$out/NimbrelObliva.msix" "$work/signing-state"

if [ -n "${NIMBREL_SIGNING_CERT:-}${NIMBREL_SIGNING_KEY:-}" ]; then
  if [ -z "${NIMBREL_SIGNING_CERT:-}" ] || [ -z "${NIMBREL_SIGNING_KEY:-}" ]; then
    echo "build-package: NIMBREL_SIGNING_CERT and NIMBREL_SIGNING_KEY go together" >&2
    exit 1
  fi
  key=$NIMBREL_SIGNING_KEY
  # signer.pem is the signing certificate alone (the first of a PEM file); a PEM file may go on
  # with its intermediate certificates, which the signature then carries.
  if openssl x509 -in "$NIMBREL_SIGNING_CERT" -out "$work/signer.pem" 2>/dev/null; then
    chain=$NIMBREL_SIGNING_CERT
  else
    openssl x509 -inform DER -in "$NIMBREL_SIGNING_CERT" -out "$work/signer.pem"
    chain=$work/signer.pem
  fi
  rm -f "$out/NimbrelObliva-test.cer"
  echo "build-package: signing with the release certificate $NIMBREL_SIGNING_CERT"
else
  # A code-signing certificate as package signing asks for it: the codeSigning extended key
  # usage, digital signature, not a CA. It is made once per build folder and renewed a day
  # before it runs out.
  cert=$work/test-signing.pem key=$work/test-signing.key
  if [ ! -s "$cert" ] || [ ! -s "$key" ] || ! openssl x509 -in "$cert" -noout -checkend 86400 >/dev/null; then
    (umask 077 && openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 730 \
      -subj "/CN=Nimbrel Obliva Test" \
      -addext "basicConstraints=critical,CA:FALSE" \
      -addext "keyUsage=critical,digitalSignature" \
      -addext "extendedKeyUsage=codeSigning" \
      -keyout "$key" -out "$cert" 2>"$work/openssl.log") ||
      { cat "$work/openssl.log" >&2; exit 1; }
  fi
  cp "$cert" "$work/signer.pem"
  chain=$work/signer.pem
  openssl x509 -in "$cert" -outform DER -out "$out/NimbrelObliva-test.cer"
fi

"$python" "$here/make_manifest.py" --template "$here/AppxManifest.xml.in" \
  --guids "$src/resources/ProductGuids.h" --version "$version" --cert "$work/signer.pem" \
  --out "$out/AppxManifest.xml"

# The logos the manifest names, from the product's icon. No dates in the files, so the same
# icon gives the same bytes.
logo() {  # name, size
  convert "$icon[0]" -background none -resize "$2x$2" -gravity center -extent "$2x$2" \
    -strip -define png:exclude-chunks=date,time "PNG32:$work/Assets/$1"
}
logo StoreLogo.png 50
logo Square150x150Logo.png 150
logo Square44x44Logo.png 44

"$python" "$here/pack_msix.py" --manifest "$out/AppxManifest.xml" \
  --file "Assets\\StoreLogo.png=$work/Assets/StoreLogo.png" \
  --file "Assets\\Square150x150Logo.png=$work/Assets/Square150x150Logo.png" \
  --file "Assets\\Square44x44Logo.png=$work/Assets/Square44x44Logo.png" \
  --out "$work/NimbrelObliva-unsigned.msix"

if why=$(bash "$here/osslsigncode-capable.sh"); then
  pass=()
  [ -n "${NIMBREL_SIGNING_PASSFILE:-}" ] && pass=(-readpass "$NIMBREL_SIGNING_PASSFILE")
  rm -f "$work/NimbrelObliva-signed.msix"
  # osslsigncode takes the hash from the block map's HashMethod (SHA-256). No timestamp: the
  # build has no network.
  if ! "${OSSLSIGNCODE:-osslsigncode}" sign -certs "$chain" -key "$key" "${pass[@]}" \
       -in "$work/NimbrelObliva-unsigned.msix" \
       -out "$work/NimbrelObliva-signed.msix" >"$work/sign.log" 2>&1; then
    cat "$work/sign.log" >&2
    echo "build-package: signing failed" >&2
    exit 1
  fi
  mv "$work/NimbrelObliva-signed.msix" "$out/NimbrelObliva.msix"
  echo signed >"$work/signing-state"
else
  cp "$work/NimbrelObliva-unsigned.msix" "$out/NimbrelObliva.msix"
  echo "unsigned: $why" >"$work/signing-state"
  echo "build-package: WARNING: the package is not signed: $why"
fi
