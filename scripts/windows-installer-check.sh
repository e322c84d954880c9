#!/usr/bin/env bash
# Installs the Windows program under Wine as a teacher or a school does, four ways: the NSIS
# installer for the current user (its default), the same for all users (/AllUsers), the same
# into a folder of the school's choosing (/D=), and the MSI per machine (msiexec /qn). Each time it redirects the user's Documents to a new folder,
# as a school's policy does, starts the program from its Start-menu entry, adds a pupil there
# and checks that ziaci.txt was saved in that folder and that the window carries the
# program's icon, then removes the program and checks that nothing of it is left. Expects
# WINEPREFIX and DISPLAY set and Wine's services running. Every wine call is bounded: a
# failed start under Wine leaves a message box that never closes.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
nsis=$(realpath "$1")
msi=$(realpath "$2")
drive=$WINEPREFIX/drive_c
home=$drive/users/$(basename "$(timeout 30 wine cmd /c 'echo %USERPROFILE%' 2>/dev/null |
  tr -d '\r' | tr '\\' '/')")
temp=$home/Temp
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
fail() { echo "$*" >&2; exit 1; }
w() { timeout "$1" wine "${@:2}" </dev/null >/dev/null 2>&1; }

# Everything of the program that an install may leave: files and folders, and the registry
# keys an install makes (asked of Wine, whose registry files are written later).
keys=('HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\sk.ziaci.Ziaci'
      'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\sk.ziaci.Ziaci'
      'HKLM\Software\sk.ziaci.Ziaci' 'HKLM\Software\The ziaci developers'
      'HKCU\Software\The ziaci developers')
leftovers() {
  find "$drive" \( -path "$drive/skola" -prune \) -o \( -iname '*ziaci*' -o -iname '*úloha*' \
    -o -iname 'Odinštalovať*' -o -iname '~nsu*' \) -print 2>/dev/null | sort
  local key
  for key in "${keys[@]}"; do
    if w 30 reg query "$key"; then echo "$key"; fi
  done
  # The MSI's own registration, by its product name.
  timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s \
    </dev/null 2>/dev/null | tr -d '\r' | grep -i 'Individuálna' || true
}

check() {  # name, install command..., then "--", program folder, Start-menu folder, uninstall
  local name=$1; shift
  local install=()
  while [ "$1" != -- ]; do install+=("$1"); shift; done
  shift
  local programs=$1 menu=$2; shift 2
  echo "== $name"
  local before; before=$(leftovers)
  w 300 "${install[@]}" || fail "$name: the install failed"
  [ -f "$programs/ziaci.exe" ] || fail "$name: no ziaci.exe in $programs"
  local entry="$menu/Individuálna úloha.lnk"
  # Wine's msiexec puts a per-machine package's entries in the installing user's Start menu,
  # where Windows puts them in every user's.
  if [ "$name" = msi ] && [ ! -f "$entry" ] && [ -f "$user_menu/Individuálna úloha.lnk" ]; then
    menu=$user_menu entry="$user_menu/Individuálna úloha.lnk"
    echo "Wine put the per-machine entry in the user's Start menu"
  fi
  [ -f "$entry" ] || fail "$name: no Start-menu entry $entry"
  echo "installed in ${programs#"$drive"/}, entry in ${menu#"$drive"/}"

  local documents="C:\\skola\\$name"
  rm -rf "$drive/skola/$name"
  w 60 reg add "$shell_folders" /v Personal /t REG_EXPAND_SZ /d "$documents" /f
  w 60 start /unix "$entry" &
  local window
  window=$(wait_for_window 'Individuálna úloha') ||
    fail "$name: the program started from its Start-menu entry showed no window"
  sleep 1
  xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (' || fail "$name: the window has no icon"
  # "Pridaj" with age 12 and height 150; without a window manager the client area is the
  # window.
  add_pupil "$window" 0 0 "" "" 12 150
  local saved=$drive/skola/$name/ziaci.txt
  for _ in $(seq 50); do [ -s "$saved" ] && break; sleep 0.2; done
  [ "$(cat "$saved" 2>/dev/null)" = $'\r\n\r\n12\r\n150 cm\r\n\r' ] ||
    fail "$name: \"Pridaj\" from the Start-menu entry saved no ziaci.txt in $documents"
  echo "started from its entry, the window has its icon, \"Pridaj\" saved ziaci.txt in $documents"
  end_window_process "$window"

  w 300 "$@" || fail "$name: the removal failed"
  # An uninstaller runs from a copy of itself and returns at once; that copy ends later.
  local after=
  for _ in $(seq 75); do
    after=$(leftovers)
    [ "$after" = "$before" ] && break
    sleep 0.2
  done
  [ "$after" = "$before" ] || fail "$name: the removal left $(comm -13 <(echo "$before") <(echo "$after"))"
  [ -f "$saved" ] || fail "$name: the removal took the user's pupil file"
  echo "removed; nothing of the program is left, the pupil file stays"
}

user_programs=$home/AppData/Local/Programs/ziaci
user_menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
all_programs="$drive/Program Files/ziaci"
all_menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
uninstaller=Odinštalovať.exe

check per-user "$nsis" /S -- "$user_programs" "$user_menu" "$user_programs/$uninstaller" /S
check all-users "$nsis" /S /AllUsers -- "$all_programs" "$all_menu" "$all_programs/$uninstaller" /S
# /D= names the folder, as NSIS documents it, over the install mode's own.
check own-folder "$nsis" /S '/D=C:\Tools\ziaci' -- "$drive/Tools/ziaci" "$user_menu" \
  "$drive/Tools/ziaci/$uninstaller" /S
check msi msiexec /i "$msi" /qn -- "$all_programs" "$all_menu" msiexec /x "$msi" /qn
