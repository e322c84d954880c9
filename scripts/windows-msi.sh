#!/usr/bin/env bash
# Makes the Windows Installer package build-windows/ziaci-<version>-win64.msi from the
# program's installed folder, with wixl (msitools) and data/windows/ziaci.wxs. Run after the
# Windows build (scripts/windows.sh). Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
root=$PWD
version=$(built_version build-windows)
work=build-windows/msi
rm -rf "$work" && mkdir -p "$work"
cmake --install build-windows --prefix "$work/program" --strip >/dev/null
cp build-windows/window/ziaci.ico "$work/"
cd "$work"
# wixl takes its sources' files by paths relative to where it runs.
find program -type f | LC_ALL=C sort |
  wixl-heat --prefix program/ --directory-ref INSTALLDIR --component-group ProgramFiles \
    --var var.SourceDir --win64 >files.wxs
package=$root/build-windows/ziaci-$version-win64.msi
wixl -a x64 -D SourceDir=program -D Win64=yes -D Version="$version" -D Icon=ziaci.ico \
  -o "$package" "$root/data/windows/ziaci.wxs" files.wxs
# wixl names English in the package's summary whatever the source says: Slovak it is.
revision=$(msiinfo suminfo "$package" | sed -n 's/^Revision number (UUID): //p')
msibuild "$package" -s "Individuálna úloha: register žiakov" "The ziaci developers" "x64;1051" \
  "$revision"
echo "$package"
