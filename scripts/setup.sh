#!/usr/bin/env bash
# Sets a Debian 12 machine up for ziaci, builds it, then starts it ("run") or runs every test
# ("test"). Installs only what is missing; uses sudo when not root.
set -euo pipefail

mode=${1:-run}
case "$mode" in run | test) ;; *) echo "usage: $0 run|test" >&2; exit 2 ;; esac
cd "$(dirname "$0")/.."
jobs=$(nproc)

packages=(cmake ninja-build g++ qt6-base-dev libxxhash-dev librsvg2-bin fonts-liberation2
          fonts-dejavu-core)
if [ "$mode" = test ]; then
  # The tests, the sanitizers, the fuzzers, and the package check: a .deb installed and its
  # launcher started on a display as a desktop starts it.
  packages+=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev desktop-file-utils appstream
             dpkg-dev file xvfb xdotool x11-utils libglib2.0-bin lintian
             fuse3 fusefat exfat-fuse exfatprogs ntfs-3g dosfstools)
  if [ "${ZIACI_WINDOWS:-1}" != 0 ]; then
    # The Windows build, its tests under Wine, its installers (msitools edits the MSI's
    # summary) and their check.
    packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools googletest
               wine wine64 fonts-wine nsis wixl msitools imagemagick xz-utils)
  fi
fi
sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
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
  # A build folder that the test command made keeps its tests; a new one has none, whose
  # packages this command does not install.
  if [ -f build/CMakeCache.txt ]; then
    cmake --build build -j "$jobs" --target ziaci
  else
    build build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
  fi
  # As the launchers start it: the pupil file is kept in the user's documents folder.
  echo "ziaci keeps the pupil file (ziaci.txt) in $(qtpaths6 --writable-path DocumentsLocation)"
  exec build/window/ziaci --documents
fi

# A ziaci package installed on this machine would be replaced and removed by the package check.
if [ "${ZIACI_PACKAGE_CHECK:-1}" != 0 ] &&
   dpkg-query -W -f='${db:Status-Status}' ziaci 2>/dev/null | grep -qx installed; then
  echo "ziaci $(dpkg-query -W -f='${Version}' ziaci) is installed on this machine; the package check" \
    "installs and removes its own build. Remove it first (sudo apt-get remove ziaci), or leave" \
    "that stage out with ZIACI_PACKAGE_CHECK=0." >&2
  exit 1
fi

# What the tests, the sanitizers, Wine and the package tools put in the temporary folder (the
# MSI's log, Wine's server folder, lintian's databases, Qt's runtime folder) stays in the
# clone, in build-tmp/, made anew by every run.
tmp=$PWD/build-tmp
rm -rf "$tmp"
mkdir -p "$tmp/runtime"
chmod 700 "$tmp/runtime"
export TMPDIR=$tmp XDG_RUNTIME_DIR=$tmp/runtime
stages=()

# Every test and benchmark, whatever an earlier "run" left in the folder's cache.
build build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
stages+=("tests")

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
build build-asan -DCMAKE_BUILD_TYPE=Debug -DZIACI_SANITIZE=ON -DBUILD_TESTING=ON \
  -DBUILD_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure --no-tests=error \
  -j "$jobs"
stages+=("AddressSanitizer and UndefinedBehaviorSanitizer")

echo "== ThreadSanitizer"
# The reading's threads wake each other and spin, and file work runs off the window's thread:
# the tests, and a short run of the benchmarks on a file large enough to be read in parts.
build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZIACI_THREAD_SANITIZE=ON -DBUILD_TESTING=ON \
  -DBUILD_BENCHMARKS=ON
export TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp"
ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs"
awk 'BEGIN { for (i = 0; i < 300000; ++i)
  printf "Meno%d\r\nPriezvisko\r\n%d\r\n%d cm\r\n\r\n", i % 10, 10 + i % 7, 130 + i * 37 % 50 }' \
  >build-tsan/pupils.txt
PUPIL_BENCH_FILE=build-tsan/pupils.txt build-tsan/bench/register_bench --benchmark_min_time=0.05 \
  --benchmark_filter='^((Fresh|Cold)?(Count|Averages|Tallest|Shortest)/file(/cores:2)?|Save/file)$'
unset TSAN_OPTIONS
stages+=("ThreadSanitizer")

echo "== Fuzzing, ${ZIACI_FUZZ_SECONDS:=30} seconds a target"
CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_FUZZERS=ON \
  -DZIACI_SANITIZE=ON -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
for target in integer_text reader statistics; do
  found=build-fuzz/new-inputs-$target
  rm -rf "$found" && mkdir -p "$found"
  # A crash stops the run; libFuzzer prints the input, and the file stays in build-fuzz.
  if ! build-fuzz/fuzz/fuzz_$target -max_total_time="$ZIACI_FUZZ_SECONDS" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
      "$found" fuzz/corpus/$target 2>build-fuzz/fuzz_$target.log; then
    tail -n 60 build-fuzz/fuzz_$target.log
    for f in build-fuzz/crash-* build-fuzz/leak-* build-fuzz/timeout-* build-fuzz/oom-*; do
      [ -e "$f" ] && { echo "reproducer $f:"; od -A d -t x1z "$f" | head -n 40; }
    done
    echo "fuzz_$target found a fault" >&2
    exit 1
  fi
  grep -E 'stat::number_of_executed_units' build-fuzz/fuzz_$target.log | sed "s/^/fuzz_$target: /"
  rm -rf "$found"
done
stages+=("fuzzing")

if [ "${ZIACI_WINDOWS:-1}" != 0 ]; then
  echo "== Windows: the program, its tests under Wine, the installer"
  bash scripts/windows.sh
  stages+=("Windows")
fi

if [ "${ZIACI_PACKAGE_CHECK:-1}" != 0 ]; then
  echo "== Package: built, installed, started from its launcher, removed"
  "${sudo[@]}" env TMPDIR="$TMPDIR" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" bash scripts/package-check.sh
  stages+=("package")
fi

rm -rf "$tmp"
joined=$(printf '%s, ' "${stages[@]}")
echo "All stages passed: ${joined%, }."
