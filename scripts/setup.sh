#!/usr/bin/env bash
# Sets a Debian 12 machine up for ziaci, builds it, then starts it ("run") or runs every test
# ("test"). Installs only what is missing; uses sudo when not root.
set -euo pipefail

mode=${1:-run}
case "$mode" in run | test) ;; *) echo "usage: $0 run|test" >&2; exit 2 ;; esac
cd "$(dirname "$0")/.."
jobs=$(nproc)

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev fonts-liberation2 fonts-dejavu-core)
if [ "$mode" = test ]; then
  packages+=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev desktop-file-utils appstream
             dpkg-dev file)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" </dev/null
fi

werror=OFF; [ -n "${CI:-}" ] && werror=ON
build() {  # folder, then extra CMake options
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DZIACI_WERROR="$werror" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

if [ "$mode" = run ]; then
  build build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
  exec build/window/ziaci
fi

build build -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
build build-asan -DCMAKE_BUILD_TYPE=Debug -DZIACI_SANITIZE=ON -DBUILD_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
