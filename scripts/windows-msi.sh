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
# wixl names English in the package's summary whatever the source says, and stores its texts
# as UTF-8 under the code page 1250 it declares: written again through Windows Installer (under
# Wine, whose WINEPREFIX windows.sh has set), in that code page.
timeout 120 wine "$root/build-windows/msi_summary.exe" write "$(winepath -w "$package")" 1250 \
  2 "Inštalačný balík" 3 "Individuálna úloha: register žiakov" 5 "Inštalátor" \
  6 "Inštalačný balík programu Individuálna úloha." 7 "x64;1051" </dev/null >/dev/null 2>&1 ||
  { echo "the MSI's summary could not be written" >&2; exit 1; }
echo "$package"
