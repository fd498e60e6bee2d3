#!/bin/bash
# Answers whether the osslsigncode at hand can sign a package (.msix): APPX signing came with
# osslsigncode 2.6; Debian 12's own package is 2.5. Exit 0 when it can; otherwise exit 1 with
# the reason on stdout. $OSSLSIGNCODE names another program than the one on the PATH.
#   tools/package/osslsigncode-capable.sh
set -uo pipefail
tool=${OSSLSIGNCODE:-osslsigncode}
if ! command -v "$tool" >/dev/null 2>&1; then
  echo "no osslsigncode ($tool) is installed; signing a package needs osslsigncode 2.6 or later"
  exit 1
fi
line=$("$tool" --version 2>&1 | head -n 1)
if [[ ! $line =~ ^osslsigncode\ ([0-9]+)\.([0-9]+) ]]; then
  echo "cannot read the version of $tool (\"$line\"); signing a package needs osslsigncode 2.6 or later"
  exit 1
fi
major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
if [ "$major" -lt 2 ] || { [ "$major" -eq 2 ] && [ "$minor" -lt 6 ]; }; then
  echo "$tool is version $major.$minor; signing a package needs osslsigncode 2.6 or later"
  exit 1
fi
exit 0
