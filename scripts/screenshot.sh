#!/usr/bin/env bash
# Refreshes docs/screenshot.png, or with "windows" docs/screenshot-windows.png: runs the
# program under Xvfb (the Windows build under Wine, in Wine's own desktop, after
# scripts/windows.sh), adds two pupils, clicks each statistic once, and takes a picture of the
# window. Needs xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
root=$PWD
system=${1:-linux}

start_xvfb
work=$(mktemp -d)
app=
trap 'kill $xvfb_pid $app 2>/dev/null || true; rm -rf "$work"' EXIT
if [ "$system" = windows ]; then
  wine_environment "$root"
  # Wine keeps the first letter that xdotool maps onto a spare key for every later one, so
  # only one letter beyond ASCII is typed.
  pupils=("Ján" "Novák" 12 150 "Zuzana" "Hájková" 11 141)
  # Wine centres the window in its 1024x768 desktop: its frame and its inside are here.
  title='ziaci - Wine desktop' left=193 top=129 frame=687x467+185+106
  picture=$root/docs/screenshot-windows.png
  (cd "$work" && exec timeout 300 wine explorer /desktop=ziaci,1024x768 \
    "$root/build-windows/window/ziaci.exe") >/dev/null 2>&1 &
else
  cmake --build build --target ziaci >/dev/null
  title='Individuálna úloha' left=0 top=0 frame=
  picture=$root/docs/screenshot.png
  pupils=("Ján" "Kováč" 12 150 "Zuzana" "Šťastná" 11 141)
  (cd "$work" && exec "$root/build/window/ziaci") &
fi
app=$!
window=$(wait_for_window "$title" 10) || { echo "the window did not come up" >&2; exit 1; }
sleep 2

set -- "${pupils[@]}"
while [ $# -gt 0 ]; do
  add_pupil "$window" "$left" "$top" "$1" "$2" "$3" "$4"
  shift 4
done
for y in 272 320 368 416; do click_at "$window" $((left + 612)) $((top + y)); done
sleep 0.5
if [ -n "$frame" ]; then
  import -window "$window" -crop "$frame" +repage "$picture"
else
  import -window "$window" "$picture"
fi
[ "$system" = windows ] && timeout 60 wineserver -k
echo "$picture"
