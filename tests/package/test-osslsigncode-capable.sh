#!/bin/bash
# Which osslsigncode may sign a package (2.6 or later, where APPX signing came): a table of
# stand-in programs that print a version, and one that is not there. The build signs, and the
# signature's test runs, only where the answer is yes; elsewhere both say why they do not.
#   test-osslsigncode-capable.sh SOURCE_ROOT
set -uo pipefail
capable=$1/tools/package/osslsigncode-capable.sh
tmp=$(mktemp -d /tmp/nimbrel-capable.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
# first line of --version | expected answer
cases=(
  'osslsigncode 2.9, using:|yes'
  'osslsigncode 2.6, using:|yes'
  'osslsigncode 2.10, using:|yes'
  'osslsigncode 3.0, using:|yes'
  'osslsigncode 2.5, using:|no'
  'osslsigncode 1.7.1|no'
  'Unknown option --version|no'
)
for row in "${cases[@]}"; do
  IFS='|' read -r line expected <<<"$row"
  printf '#!/bin/sh\necho "%s"\n' "$line" >"$tmp/osslsigncode"
  chmod +x "$tmp/osslsigncode"
  if why=$(OSSLSIGNCODE=$tmp/osslsigncode bash "$capable"); then got=yes; else got=no; fi
  if [ "$got" = "$expected" ] && { [ $got = yes ] || [ -n "$why" ]; }; then
    echo "PASS: '$line' -> $got${why:+ ($why)}"
  else
    echo "FAIL: '$line' -> $got, expected $expected"; failures=$((failures + 1))
  fi
done
if why=$(OSSLSIGNCODE=$tmp/absent bash "$capable"); then
  echo "FAIL: a missing osslsigncode counts as capable"; failures=$((failures + 1))
else
  echo "PASS: no osslsigncode -> no ($why)"
fi
echo "osslsigncode capability: $failures failed"
[ $failures = 0 ]
