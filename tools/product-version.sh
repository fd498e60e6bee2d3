#!/bin/bash
# Prints the product's version, N.N.N.N, as CMakeLists.txt's project(... VERSION ...) gives it:
# the one place it is written. The resource scripts get it from CMake (a generated header); the
# scripts that make or test the installers ask this script, which needs no build, so that a
# script may name out/ files before anything is built.
#   product-version.sh [project root]   (the root defaults to this script's parent folder)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || {
  echo "product-version: no four-part version in project() of $root/CMakeLists.txt ('$version')" >&2
  exit 2
}
echo "$version"
