#!/usr/bin/env bash
# Builds the .deb, installs it, starts the installed program from its launcher's Exec line
# (offscreen, then under Xvfb until its main window, with its icon, is on the screen) and
# removes it again.
# Needs root; CI runs it after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
app=sk.ziaci.Ziaci

desktop-file-validate data/$app.desktop
appstreamcli validate --no-net data/$app.metainfo.xml

(cd build && cpack -G DEB)
deb=$(ls build/ziaci_*_"$(dpkg --print-architecture)".deb)
env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" </dev/null
trap 'env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq ziaci </dev/null' EXIT
dpkg -L ziaci

launcher=/usr/share/applications/$app.desktop
desktop-file-validate "$launcher"
read -r -a exec_line <<<"$(sed -n 's/^Exec=//p' "$launcher")"
[ "$(command -v "${exec_line[0]}")" = /usr/bin/ziaci ]
work=$(mktemp -d)
cd "$work"

QT_QPA_PLATFORM=offscreen "${exec_line[@]}" &
pid=$!
sleep 3
kill -0 "$pid"  # still running its event loop
kill "$pid"
wait "$pid" || true
echo "offscreen: the installed program started and ran"

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "${exec_line[@]}" &
pid=$!
for _ in $(seq 50); do
  if DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q 'Individuálna úloha'; then
    echo "Xvfb: the main window is on the screen"
    # Title bars and task switchers show the window's own icon, whatever the icon theme.
    window=$(DISPLAY=$display xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Individuálna úloha".*/\1/p' | head -n 1)
    DISPLAY=$display xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (' ||
      { kill "$pid" "$xvfb"; echo "the window carries no icon" >&2; exit 1; }
    echo "Xvfb: the window carries the program's icon"
    kill "$pid" "$xvfb"
    exit 0
  fi
  sleep 0.2
done
kill "$pid" "$xvfb" || true
echo "the main window did not come up" >&2
exit 1
