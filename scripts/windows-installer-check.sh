#!/usr/bin/env bash
# Installs the Windows installer silently under Wine, starts the installed program from its
# Start-menu entry and waits for its window "Individuálna úloha", then uninstalls it. Expects
# WINEPREFIX and DISPLAY set and Wine's services running.
set -euo pipefail
installer=$(realpath "$1")
programs="$WINEPREFIX/drive_c/Program Files/ziaci"

timeout 300 wine "$installer" /S </dev/null >/dev/null 2>&1
[ -f "$programs/ziaci.exe" ] || { echo "the installer put no ziaci.exe in Program Files" >&2; exit 1; }
entry=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Individuálna úloha.lnk' | head -n 1)
[ -n "$entry" ] || { echo "no Start-menu entry \"Individuálna úloha\"" >&2; exit 1; }
echo "installed: $(cd "$programs" && ls | tr '\n' ' ')"

# The user's Documents moved after the install, as a school's policy redirects it: the
# program started from its Start-menu entry finds it when it starts (and makes it, missing).
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
timeout 60 wine reg add "$shell_folders" /v Personal /t REG_EXPAND_SZ /d 'C:\skola\dokumenty' /f \
  </dev/null >/dev/null 2>&1
documents="$WINEPREFIX/drive_c/skola/dokumenty"
rm -rf "$WINEPREFIX/drive_c/skola"

# Started from its Start-menu entry, as a user starts it; each window of Wine's is a window of
# the X display.
timeout 60 wine start /unix "$entry" </dev/null >/dev/null 2>&1 &
app=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --name '^Individuálna úloha$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the program started from its Start-menu entry showed no window" >&2; exit 1; }
echo "Wine: started from \"Individuálna úloha.lnk\", its window \"Individuálna úloha\" is on the screen"
[ -d "$documents" ] || { echo "the program did not work in the redirected Documents folder" >&2; exit 1; }
echo "Wine: the program works in the redirected Documents folder C:\\skola\\dokumenty"
xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (' ||
  { echo "the window carries no icon of its own" >&2; exit 1; }
echo "Wine: the window carries the program's icon"
# Without a window manager nothing closes the window as a user would; the program is ended.
pkill -f 'ziaci\.exe --documents' || true
wait $app 2>/dev/null || true
for _ in $(seq 100); do
  pgrep -f 'ziaci\.exe --documents' >/dev/null || break
  sleep 0.2
done
# The uninstaller runs from a copy of itself and returns at once.
timeout 120 wine "$programs/Uninstall.exe" /S </dev/null >/dev/null 2>&1
for _ in $(seq 100); do
  [ -e "$programs/ziaci.exe" ] || break
  sleep 0.2
done
[ ! -e "$programs/ziaci.exe" ] || { echo "the uninstaller left ziaci.exe" >&2; exit 1; }
echo "uninstalled"
