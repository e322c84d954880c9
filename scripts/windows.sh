#!/usr/bin/env bash
# The Windows program from the same source: builds the Windows Qt (once, cached), the
# program and its tests with mingw-w64, runs the tests under Wine, makes the installer and
# the zip, and checks that the installer installs a program that starts. Called by
# scripts/setup.sh test; needs the packages that it installs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
root=$PWD
jobs=$(nproc)

qt=$(bash scripts/windows-qt.sh)
werror=OFF; [ -n "${CI:-}" ] && werror=ON
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON \
  -DZIACI_WERROR="$werror" >/dev/null
cmake --build build-windows -j "$jobs"

# The window tests and the installed program need a display; Wine draws on Xvfb.
start_xvfb
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT

# A fresh Wine prefix of the project's own, its services started apart from CTest's pipes
# (each test would otherwise wait for them), with fonts that have the Slovak letters.
wine_environment "$root"
if [ ! -f "$WINEPREFIX/.ready" ]; then
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot --init </dev/null >/dev/null 2>&1
  timeout 300 wineserver -w
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  touch "$WINEPREFIX/.ready"
fi
wineserver -k 2>/dev/null || true  # one left by an earlier run of this prefix
wineserver -p
timeout 300 wine wineboot </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true' EXIT

echo "== Windows tests under Wine"
ctest --test-dir build-windows --output-on-failure --no-tests=error -j "$jobs"
# What Wine cannot show is skipped, each case with its reason.
awk '/^\[  SKIPPED \] [A-Za-z].* ms\)$/ {print "skipped " $4 ": " reason} {reason = $0}
     /^SKIP / {sub(/^SKIP +: /, ""); print "skipped " $0}' build-windows/Testing/Temporary/LastTest.log

echo "== Windows installers"
(cd build-windows && cpack -G "NSIS;ZIP" >/dev/null)
package=build-windows/ziaci-$(built_version build-windows)-win64
installer=$package.exe
msi=$(bash scripts/windows-msi.sh)
ls -l "$installer" "$msi" "$package.zip"
# An older version's installer, the same but for its version, for the check that it does not
# replace this one.
(cd build-windows && cpack -G NSIS -R 0.9.0 -D CPACK_PACKAGE_FILE_NAME=ziaci-0.9.0-win64 \
  -B older >/dev/null)
bash scripts/windows-installer-check.sh "$installer" "$msi" build-windows/older/ziaci-0.9.0-win64.exe

# The README's pictures of the installer's pages are the pages as this build's installer shows
# them: each compared with the picture just taken (a caret's blink, a pixel or two of a font's
# edge, allowed).
echo "== The installer's pictures in docs/installer"
stale=0
for kept in docs/installer/*.png; do
  taken=build-windows/pages/$(basename "$kept")
  if [ ! -f "$taken" ]; then
    echo "$kept: no such page was taken" >&2; stale=1; continue
  fi
  if [ "$(identify -format '%wx%h' "$kept")" != "$(identify -format '%wx%h' "$taken")" ]; then
    echo "$kept: the page is $(identify -format '%wx%h' "$taken") now" >&2; stale=1; continue
  fi
  differing=$(compare -metric AE -fuzz 10% "$kept" "$taken" null: 2>&1 || true)
  pixels=$(identify -format '%[fx:w*h]' "$kept")
  if ! awk -v d="$differing" -v p="$pixels" 'BEGIN { exit !(d + 0 <= p * 0.005) }'; then
    echo "$kept: $differing of $pixels pixels differ from the page shown now" >&2; stale=1
  fi
done
if [ "$stale" != 0 ]; then
  echo "docs/installer is stale: copy the pages from build-windows/pages/" >&2
  exit 1
fi
echo "every picture in docs/installer is the page the installer shows"
