#!/bin/bash
# Makes an MSI package from the two builds with wixl (Debian's wixl and msitools).
#   build-msi.sh [--target x64|x86] [--version N.N.N.N] <i686 bin folder> <x86_64 bin folder> <output .msi>
# x64 (the default) is the package for 64-bit Windows (both builds: the x86_64 Erase.dll in the
# 64-bit system directory, the i686 one in the 32-bit one), x86 the one for 32-bit Windows. The
# version is the project's (CMake's project()) unless given. The registry rows are written from
# the registry scripts and each DLL's type library (registry_rows.py).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
target=x64 version=
while [ $# -gt 0 ]; do
  case "$1" in
    --target) target=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    *) break ;;
  esac
done
case "$target" in
  x64|x86) ;;
  *) echo "build-msi: unknown target '$target' (x64 or x86)" >&2; exit 2 ;;
esac
[ $# = 3 ] || { echo "usage: build-msi.sh [--target x64|x86] [--version V] <i686 bin> <x86_64 bin> <out.msi>" >&2; exit 2; }
[ -n "$version" ] || version=$(bash "$root/tools/product-version.sh" "$root")
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+(\.[0-9]+)?$ ]] || { echo "build-msi: '$version' is no version" >&2; exit 2; }
i686=$(cd "$1" && pwd) x86_64=$(cd "$2" && pwd)
mkdir -p "$(dirname "$3")"
out=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
work=$(mktemp -d /tmp/nimbrel-msi.XXXXXX)
trap 'rm -rf "$work"' EXIT

rows() {  # dll module-reference folder-reference output
  python3 "$here/registry_rows.py" --dll "$1" --guids "$root/resources/ProductGuids.h" \
    --script "$root/resources/Erase.rgs=kEraseContextMenuClassId" \
    --script "$root/resources/ExplorerCommand.rgs=kEraseExplorerCommandClassId" \
    --module "$2" --module-dir "$3" --out "$4"
}
if [ "$target" = x64 ]; then
  rows "$x86_64/Erase.dll" '[#EraseDll64]' '[System64Folder]' "$work/rows-64.wxi"
fi
rows "$i686/Erase.dll" '[#EraseDll32]' '[SystemFolder]' "$work/rows-32.wxi"

# wixl finds files by relative paths only, from the current folder.
mkdir -p "$work/i686" "$work/x86_64"
for f in Erase.dll iconhost.exe; do
  ln -s "$i686/$f" "$work/i686/$f"
  ln -s "$x86_64/$f" "$work/x86_64/$f"
done
rm -f "$out"
(cd "$work" && wixl -a "$target" -D Arch="$target" -D Version="$version" -I "$work" -o "$out" "$here/NimbrelObliva.wxs")

# What wixl 0.101 has no element or attribute for, added to the tables:
sql() { msibuild "$out" -q "$1"; }
# - config.cfg, which the settings dialog writes at run time and no installation put there,
#   removed with its folder (a RemoveFile row names a file by name, not by File table key).
#   The settings folders' rows are added here as well (not as RemoveFolder elements), deepest
#   first: the file, its folder, the folder above. Wine's installer takes the rows in the
#   table's order and removes a folder only when it is empty by then.
sql "INSERT INTO RemoveFile (FileKey, Component_, FileName, DirProperty, InstallMode) VALUES ('RemoveSettingsFile', 'Settings', 'config.cfg', 'SettingsDir', 2)"
sql "INSERT INTO RemoveFile (FileKey, Component_, DirProperty, InstallMode) VALUES ('RemoveSettingsDir', 'Settings', 'SettingsDir', 2)"
sql "INSERT INTO RemoveFile (FileKey, Component_, DirProperty, InstallMode) VALUES ('RemoveSettingsParentDir', 'SettingsParent', 'SettingsParentDir', 2)"
# - the removal of an earlier version after InstallExecute instead of before InstallInitialize
#   (WiX's Schedule="afterInstallExecute"): the components both versions share (same
#   component codes) then still have a client when the earlier product goes, so their files,
#   rows and the settings file (RemoveFile of a shared component) stay; removed first, the
#   earlier product would take the settings file with it. A RemoveExistingProducts after
#   InstallExecute runs in the same transaction, so a failure rolls both back (Windows
#   Installer, "RemoveExistingProducts Action").
sql "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('InstallExecute', 6500)"
sql "UPDATE InstallExecuteSequence SET Sequence = 6550 WHERE Action = 'RemoveExistingProducts'"
echo "build-msi: $out ($target, version $version)"
