#!/usr/bin/env bash
# Installs the Windows installer silently under Wine, checks its Start-menu entry, starts the
# installed program in Wine's own desktop under Xvfb and waits for its window "Individuálna
# úloha", then uninstalls it. Expects WINEPREFIX set and Wine's services running.
set -euo pipefail
installer=$(realpath "$1")
programs="$WINEPREFIX/drive_c/Program Files/ziaci"

wine "$installer" /S </dev/null >/dev/null 2>&1
wineserver -w
[ -f "$programs/ziaci.exe" ] || { echo "the installer put no ziaci.exe in Program Files" >&2; exit 1; }
entry=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Individuálna úloha.lnk' | head -n 1)
[ -n "$entry" ] || { echo "no Start-menu entry \"Individuálna úloha\"" >&2; exit 1; }
echo "installed: $(cd "$programs" && ls | tr '\n' ' ')"

display=:$((70 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1
wine explorer /desktop=ziaci,1024x768 "C:\\Program Files\\ziaci\\ziaci.exe" </dev/null >/dev/null 2>&1 &
app=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --name '^Individuálna úloha$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the installed program showed no window" >&2; exit 1; }
echo "Wine: the installed program's window \"Individuálna úloha\" is on the screen"
if [ -n "${ZIACI_SCREENSHOT:-}" ]; then
  sleep 1
  import -window root "$ZIACI_SCREENSHOT"
fi
kill $app 2>/dev/null || true
wineserver -k || true
wineserver -p
wine "$programs/Uninstall.exe" /S </dev/null >/dev/null 2>&1
wineserver -w
sleep 1
[ ! -e "$programs/ziaci.exe" ] || { echo "the uninstaller left ziaci.exe" >&2; exit 1; }
echo "uninstalled"
