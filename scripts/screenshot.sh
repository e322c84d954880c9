#!/usr/bin/env bash
# Refreshes docs/screenshot.png: runs the program under Xvfb, adds two pupils, clicks each
# statistic once, and takes a picture of the window. Needs xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cmake --build build --target ziaci >/dev/null

display=:$((80 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
trap 'kill $xvfb $app 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY=$display
sleep 1
(cd "$work" && exec "$root/build/window/ziaci") &
app=$!
window=
for _ in $(seq 50); do
  window=$(xdotool search --name 'Individuálna úloha' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the window did not come up" >&2; exit 1; }
sleep 0.5

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
type_in() { click "$1" "$2"; xdotool type --delay 40 "$3"; }
add_pupil() {
  type_in 600 26 "$1"
  type_in 600 58 "$2"
  type_in 600 90 "$3"
  type_in 590 122 "$4"
  click 612 212
}
add_pupil "Ján" "Kováč" 12 150
add_pupil "Zuzana" "Šťastná" 11 141
for y in 272 320 368 416; do click 612 "$y"; done
sleep 0.5
import -window "$window" "$root/docs/screenshot.png"
echo "docs/screenshot.png"
