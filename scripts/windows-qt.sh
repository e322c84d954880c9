#!/usr/bin/env bash
# Builds Qt's base module for 64-bit Windows (mingw-w64, posix threads) from Debian's own
# source package, once, into a cache folder outside the clone keyed by the Qt version and the
# options below; later runs find it there, and a run that finds another building it waits for
# it. Prints the folder. Needs root or sudo for apt: where apt has no deb-src entry, it adds
# one for the download and removes it again.
set -euo pipefail

version=$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/[-+~].*//')
options=(
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DCMAKE_SYSTEM_NAME=Windows
  -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix
  -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix
  -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres
  -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32 -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_icu=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF -DFEATURE_sql_sqlite=OFF -DFEATURE_vulkan=OFF
)
key=$(printf '%s\n' "$version" "${options[@]}" | sha256sum | cut -c1-12)
cache=${ZIACI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ziaci}
prefix=$cache/qt-$version-mingw64-$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# One build at a time in the cache, however many runs share it; the first build takes up to
# twenty minutes on two cores.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock -w 7200 9 || { echo "another build of the Windows Qt held $cache for two hours" >&2; exit 1; }
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
added=()
remove_added() {
  [ ${#added[@]} -eq 0 ] && return 0
  "${sudo[@]}" rm -f "${added[@]}"
  "${sudo[@]}" apt-get update -qq || true
}
trap remove_added EXIT
# A deb-src entry for each Debian bookworm entry this machine already uses.
if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
  for f in /etc/apt/sources.list.d/*.sources; do
    [ "$f" = /etc/apt/sources.list.d/ziaci-deb-src.sources ] && continue
    awk '/^Types:/ {t=$0} /^URIs:/ {u=$2} /^Suites:/ {s=$0} /^Components:/ {c=$0}
         /^Signed-By:/ {k=$0}
         function flush() {
           if (t ~ /deb/ && s ~ /bookworm/) print "Types: deb-src\nURIs: " u "\n" s "\n" c "\n" k "\n"
           t = u = s = c = k = ""
         }
         /^$/ {flush()} END {flush()}' "$f"
  done | "${sudo[@]}" tee /etc/apt/sources.list.d/ziaci-deb-src.sources >/dev/null
  added+=(/etc/apt/sources.list.d/ziaci-deb-src.sources)
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*bookworm.*\)$/deb-src \1/p' /etc/apt/sources.list |
      "${sudo[@]}" tee /etc/apt/sources.list.d/ziaci-deb-src.list >/dev/null
    added+=(/etc/apt/sources.list.d/ziaci-deb-src.list)
  fi
  "${sudo[@]}" apt-get update -qq
fi

work=$cache/qt-src-$version
mkdir -p "$work"
(cd "$work" && [ -n "$(ls qt6-base_*.orig.tar.* 2>/dev/null)" ] || apt-get source --download-only qt6-base >/dev/null)
remove_added
added=()
src=$work/qtbase
if [ ! -f "$src/CMakeLists.txt" ]; then
  rm -rf "$src" && mkdir -p "$src"
  tar -xf "$(ls "$work"/qt6-base_*.orig.tar.* | head -n 1)" -C "$src" --strip-components=1
fi
build=$work/build-$key
cmake -S "$src" -B "$build" -G Ninja "${options[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log" >&2; exit 1; }
cmake --install "$build" >/dev/null
touch "$prefix/.complete"
echo "$prefix"
