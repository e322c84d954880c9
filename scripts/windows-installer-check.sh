#!/usr/bin/env bash
# Installs the Windows installer silently under Wine, checks its Start-menu entry, starts the
# installed program and waits for its window "Individuálna
# úloha", then uninstalls it. Expects WINEPREFIX and DISPLAY set and Wine's services running.
set -euo pipefail
installer=$(realpath "$1")
programs="$WINEPREFIX/drive_c/Program Files/ziaci"

wine "$installer" /S </dev/null >/dev/null 2>&1
[ -f "$programs/ziaci.exe" ] || { echo "the installer put no ziaci.exe in Program Files" >&2; exit 1; }
entry=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Individuálna úloha.lnk' | head -n 1)
[ -n "$entry" ] || { echo "no Start-menu entry \"Individuálna úloha\"" >&2; exit 1; }
echo "installed: $(cd "$programs" && ls | tr '\n' ' ')"

# Started as from its Start-menu entry; each window of Wine's is a window of the X display.
wine "C:\\Program Files\\ziaci\\ziaci.exe" </dev/null >/dev/null 2>&1 &
app=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --name '^Individuálna úloha$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the installed program showed no window" >&2; exit 1; }
echo "Wine: the installed program's window \"Individuálna úloha\" is on the screen"
xdotool windowclose "$window" 2>/dev/null || true
kill $app 2>/dev/null || true
wait $app 2>/dev/null || true
# The uninstaller runs from a copy of itself and returns at once.
wine "$programs/Uninstall.exe" /S </dev/null >/dev/null 2>&1
for _ in $(seq 100); do
  [ -e "$programs/ziaci.exe" ] || break
  sleep 0.2
done
[ ! -e "$programs/ziaci.exe" ] || { echo "the uninstaller left ziaci.exe" >&2; exit 1; }
echo "uninstalled"
