#!/usr/bin/env bash
# The Windows program from the same source: builds the Windows Qt (once, cached), the
# program and its tests with mingw-w64, runs the tests under Wine, makes the installer and
# the zip, and checks that the installer installs a program that starts. Called by
# scripts/setup.sh test; needs the packages that it installs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

qt=$(bash scripts/windows-qt.sh)
werror=OFF; [ -n "${CI:-}" ] && werror=ON
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=OFF \
  -DZIACI_WERROR="$werror" >/dev/null
cmake --build build-windows -j "$jobs"

# The window tests and the installed program need a display; Wine draws on Xvfb.
display=:$((70 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1

# A fresh Wine prefix of the project's own, its services started apart from CTest's pipes
# (each test would otherwise wait for them), with fonts that have the Slovak letters.
export WINEPREFIX=$root/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot --init </dev/null >/dev/null 2>&1
  wineserver -w
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  touch "$WINEPREFIX/.ready"
fi
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
winpthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
export WINEPATH="Z:$qt/bin;Z:$runtime;Z:$winpthread"
wineserver -k 2>/dev/null || true  # one left by an earlier run of this prefix
wineserver -p
wine wineboot </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT

echo "== Windows tests under Wine"
ctest --test-dir build-windows --output-on-failure -j "$jobs"
# What Wine cannot show is skipped, each case with its reason.
awk '/^\[  SKIPPED \] [A-Za-z].* ms\)$/ {print "skipped " $4 ": " reason} {reason = $0}
     /^SKIP / {sub(/^SKIP +: /, ""); print "skipped " $0}' build-windows/Testing/Temporary/LastTest.log

echo "== Windows installers"
(cd build-windows && cpack -G "NSIS;ZIP" >/dev/null)
installer=build-windows/ziaci-1.0.0-win64.exe
msi=$(bash scripts/windows-msi.sh)
ls -l "$installer" "$msi" build-windows/ziaci-1.0.0-win64.zip
bash scripts/windows-installer-check.sh "$installer" "$msi"
