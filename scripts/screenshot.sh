#!/usr/bin/env bash
# Refreshes docs/screenshot.png, or with "windows" docs/screenshot-windows.png: runs the
# program under Xvfb (the Windows build under Wine, in Wine's own desktop, after
# scripts/windows.sh), adds two pupils, clicks each statistic once, and takes a picture of the
# window. Needs xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
system=${1:-linux}

display=:$((80 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
trap 'kill $xvfb $app 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY=$display
sleep 1
if [ "$system" = windows ]; then
  export WINEPREFIX=$root/build-windows/wine WINEDEBUG=-all
  qt=$(bash scripts/windows-qt.sh)
  runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
  export WINEPATH="Z:$qt/bin;Z:$runtime;Z:/usr/x86_64-w64-mingw32/lib"
  # Wine keeps the first letter that xdotool maps onto a spare key for every later one, so
  # only one letter beyond ASCII is typed.
  pupils=("Ján" "Novák" 12 150 "Zuzana" "Hájková" 11 141)
  # Wine centres the window in its 1024x768 desktop: its frame and its inside are here.
  title='ziaci - Wine desktop' left=193 top=129 frame=687x467+185+106
  picture=$root/docs/screenshot-windows.png
  (cd "$work" && exec wine explorer /desktop=ziaci,1024x768 "$root/build-windows/window/ziaci.exe") \
    >/dev/null 2>&1 &
else
  cmake --build build --target ziaci >/dev/null
  title='Individuálna úloha' left=0 top=0 frame=
  picture=$root/docs/screenshot.png
  pupils=("Ján" "Kováč" 12 150 "Zuzana" "Šťastná" 11 141)
  (cd "$work" && exec "$root/build/window/ziaci") &
fi
app=$!
window=
for _ in $(seq 50); do
  window=$(xdotool search --name "^$title\$" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the window did not come up" >&2; exit 1; }
sleep 2

click() { xdotool mousemove --window "$window" $((left + $1)) $((top + $2)) click 1; sleep 0.3; }
type_in() { click "$1" "$2"; xdotool type --delay 40 "$3"; }
add_pupil() {
  type_in 600 26 "$1"
  type_in 600 58 "$2"
  type_in 600 90 "$3"
  type_in 590 122 "$4"
  click 612 212
}
set -- "${pupils[@]}"
while [ $# -gt 0 ]; do
  add_pupil "$1" "$2" "$3" "$4"
  shift 4
done
for y in 272 320 368 416; do click 612 "$y"; done
sleep 0.5
if [ -n "$frame" ]; then
  import -window "$window" -crop "$frame" +repage "$picture"
else
  import -window "$window" "$picture"
fi
[ "$system" = windows ] && wineserver -k
echo "$picture"
