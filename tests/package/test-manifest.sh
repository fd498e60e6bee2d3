#!/bin/bash
# The generated AppxManifest.xml: valid against the package schemas (the copy in appx-schemas/,
# so the check runs on every machine), naming the command's class, the project's version and
# the signing certificate's subject; and a table of broken manifests the schemas must refuse,
# each for the fault it holds.
#   test-manifest.sh SCHEMAS MANIFEST SIGNER.pem VERSION
set -uo pipefail
schemas=$1 manifest=$2 signer=$3 version=$4
# The class id of EraseExplorerCommand, written out here so that a wrong one in
# resources/ProductGuids.h or in the generator is caught.
class_id=2EB439A5-4E77-410A-A30A-AEE2E6E0A0FC
tmp=$(mktemp -d /tmp/nimbrel-manifest.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
pass() { echo "PASS: $1"; }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
validate() { xmllint --noout --schema "$schemas/driver.xsd" "$1" >"$2" 2>&1; }

if validate "$manifest" "$tmp/good.log"; then
  pass "the manifest is valid against the package schemas"
else
  cat "$tmp/good.log"; fail "the manifest is not valid against the package schemas"
fi

# What the schemas cannot know: the three places that name the class agree with the header,
# the version is the project's, the Publisher is the certificate's subject (Windows refuses a
# package whose Publisher differs from its signer's subject).
attr() { xmllint --xpath "string($1)" "$manifest" 2>/dev/null; }
ids=$(xmllint --xpath '//*[local-name()="Verb"]/@Clsid | //*[local-name()="Class"]/@Id' "$manifest" 2>/dev/null |
      sed 's/ *[A-Za-z]*="\([^"]*\)"/\1\n/g' | sed '/^$/d')
if [ "$(echo "$ids" | wc -l)" = 3 ] && [ "$(echo "$ids" | sort -u)" = "$class_id" ]; then
  pass "both verbs and the COM class name $class_id"
else
  fail "the class ids in the manifest are: $(echo $ids) (expected three times $class_id)"
fi
got=$(attr '//*[local-name()="Identity"]/@Version')
[ "$got" = "$version" ] && pass "Identity Version is the project's $version" ||
  fail "Identity Version is '$got', the project's version is $version"
subject=$(openssl x509 -in "$signer" -noout -subject -nameopt RFC2253 | sed 's/^subject=//')
got=$(attr '//*[local-name()="Identity"]/@Publisher')
# Compared without the quoting, which differs between the two forms (RFC 2253 escapes a comma
# with a backslash, Windows quotes the value), and with Windows' short names.
plain() { sed -e 's/^ST=/S=/; s/,ST=/,S=/g; s/^emailAddress=/E=/; s/,emailAddress=/,E=/g' \
              -e 's/[\\"]//g; s/, /,/g'; }
[ -n "$subject" ] && [ "$(echo "$got" | plain)" = "$(echo "$subject" | plain)" ] &&
  pass "Identity Publisher is the signer's subject ($got)" ||
  fail "Identity Publisher is '$got', the signing certificate's subject is '$subject'"

# Broken manifests: name | sed expression | the attribute the refusal must name.
broken=(
  'a malformed GUID (a digit short)|s/Clsid="2EB439A5-4E77-410A-A30A-AEE2E6E0A0FC"/Clsid="2EB439A5-4E77-410A-A30A-AEE2E6E0A0F"/|Clsid'
  'a GUID in braces, as the registry writes it|s/Id="2EB439A5-4E77-410A-A30A-AEE2E6E0A0FC"/Id="{2EB439A5-4E77-410A-A30A-AEE2E6E0A0FC}"/|Id'
  'a drive item type|s/ItemType Type="Directory"/ItemType Type="Drive"/|Type'
  'the registry threading word Apartment|s/ThreadingModel="STA"/ThreadingModel="Apartment"/|ThreadingModel'
  'a Verb without Id|0,/<desktop5:Verb Id="Erase" /s//<desktop5:Verb /|Id'
  'a three-part version|s/ Version="[0-9.]*"/ Version="2.0.0"/|Version'
)
for row in "${broken[@]}"; do
  IFS='|' read -r what expr word <<<"$row"
  sed "$expr" "$manifest" >"$tmp/broken.xml"
  if cmp -s "$manifest" "$tmp/broken.xml"; then
    fail "$what: the change did not apply to the manifest"; continue
  fi
  if validate "$tmp/broken.xml" "$tmp/broken.log"; then
    fail "$what: the schemas accept it"
  elif grep -q "Schemas validity error.*'$word'" "$tmp/broken.log"; then
    pass "$what: refused"
  else
    cat "$tmp/broken.log"; fail "$what: refused, but not for $word"
  fi
done

echo "manifest: $failures failed"
[ $failures = 0 ]
