#!/usr/bin/env bash
# Goes through the NSIS installer's and uninstaller's pages under Wine as a teacher does, with
# the keyboard (Enter takes each page's default button), and takes a picture of each page into
# the folder `$2`: install for the current user, start the program from the last page, remove
# it from Windows' own uninstall entry and stay a while on the uninstaller's last page. Then
# checks that the uninstaller's copy of itself (~nsu*.tmp) went with it. Expects WINEPREFIX
# and DISPLAY set and Wine's services running, and no ziaci installed; bounds every wine call.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
nsis=$(realpath "$1")
pages=$2
mkdir -p "$pages"
fail() { echo "$*" >&2; exit 1; }
temp=$(wine_folder TEMP)
temp=$(winepath -u "$temp")

# The installer's window, whatever the page calls it; its pages follow in order.
window_titled() {  # title, then windows that do not count
  wait_for_window "$1" 120 "${2:-}" || fail "no window \"$1\" in two minutes"
}
picture() {  # window, name: the page drawn first, for the picture alone
  sleep 1.5
  import -window "$1" "$pages/$2.png"
}
next() {  # window: Enter, as a user takes the default button, after a click on its header
  click_at "$1" 40 20
  xdotool key Return
}

# Runs the command of the uninstall entry under `$1` (HKCU or HKLM) named `$2`, as Windows'
# settings run it, with any further arguments after it.
uninstall() {
  local root=$1 value=$2 command
  shift 2
  command=$(registry "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\sk.ziaci.Ziaci" |
    sed -n "s/^\"$value\"=\"\\(.*\\)\"\$/\\1/p" | sed 's/\\"/"/g; s/\\\\/\\/g')
  [[ $command =~ ^\"([^\"]+)\"\ (.*)$ ]] || fail "no uninstall entry's command: $command"
  # shellcheck disable=SC2086  # the entry's arguments, one word each
  timeout 300 wine "${BASH_REMATCH[1]}" ${BASH_REMATCH[2]} "$@" </dev/null >/dev/null 2>&1
}

(timeout 300 wine "$nsis" </dev/null >/dev/null 2>&1 &)
installer=$(window_titled 'Inštalácia programu Individuálna úloha.*')
picture "$installer" 1-users
next "$installer"
picture "$installer" 2-licences
next "$installer"
picture "$installer" 3-folder
next "$installer"
# The files, then the last page.
wait_until 300 eval '[ -n "$(find "$WINEPREFIX/drive_c/users" -name ziaci.exe -print -quit)" ]' ||
  fail "the installer put no ziaci.exe in five minutes"
picture "$installer" 4-finish
next "$installer"
program=$(wait_for_window 'Individuálna úloha' 120) ||
  fail "\"Spustiť program Individuálna úloha\" on the last page started no program"
picture "$program" 5-program
end_window_process "$program" || fail "the program started from the last page did not end"

# Removed as Windows' settings remove it: its uninstall entry's command.
(uninstall HKCU UninstallString &)
uninstaller=$(window_titled 'Odinštalovanie programu Individuálna úloha.*')
picture "$uninstaller" 6-removal
next "$uninstaller"
sleep 8  # the user stays on the last page: the copy goes only once the uninstaller has ended
picture "$uninstaller" 7-removed
next "$uninstaller"
wait_until 300 eval '[ -z "$(find "$temp" -maxdepth 1 -name "~nsu*" -print -quit)" ]' ||
  fail "five minutes after it ended, the removal left its copy: $(find "$temp" -maxdepth 1 -name '~nsu*')"
echo "installer and uninstaller pages in $pages; the removal left no copy of itself"

# For all users, chosen by one without an administrator's rights (/AsStandardUser acts so
# under Wine, which gives every process those rights): the installer starts again with them
# (Windows asks first) after its first page, and its last page offers no start, which would
# run the program with the administrator's rights.
(timeout 300 wine "$nsis" /AsStandardUser </dev/null >/dev/null 2>&1 &)
installer=$(window_titled 'Inštalácia programu Individuálna úloha.*')
click_at "$installer" 150 161  # "Nainštalovať pre všetkých používateľov tohto počítača"
picture "$installer" 8-all-users-chosen
next "$installer"
# The installer hides its window and starts again with the rights: the new one's window.
elevated=$(window_titled 'Inštalácia programu Individuálna úloha.*' "$installer")
picture "$elevated" 9-licences-with-rights
next "$elevated"
picture "$elevated" 10-folder-with-rights
next "$elevated"
wait_until 300 test -f "$WINEPREFIX/drive_c/Program Files/ziaci/ziaci.exe" ||
  fail "the installer with an administrator's rights put no ziaci.exe in five minutes"
picture "$elevated" 11-finish-with-rights
next "$elevated"
wait_until 120 eval '! visible_window "Inštalácia programu Individuálna úloha.*" "" >/dev/null' ||
  fail "the installer's last page did not close"
# Nothing may start: a program started from there would have shown by now on any machine.
sleep 3
[ -z "$(xdotool search --onlyvisible --name '^Individuálna úloha$' 2>/dev/null)" ] ||
  fail "the last page with an administrator's rights started the program"
[ -f "$WINEPREFIX/drive_c/Program Files/ziaci/ziaci.exe" ] ||
  fail "all users, chosen without an administrator's rights: not installed"
uninstall HKLM QuietUninstallString /AsStandardUser ||
  fail "the removal for all users without an administrator's rights failed"
wait_until 300 test ! -e "$WINEPREFIX/drive_c/Program Files/ziaci" ||
  fail "five minutes after it, the removal for all users left its folder"
wait_until 300 eval '[ -z "$(find "$temp" -maxdepth 1 -name "~nsu*" -print -quit)" ]' ||
  fail "five minutes after it, the removal for all users left its copy: $(find "$temp" -maxdepth 1 -name '~nsu*')"
echo "for all users without an administrator's rights: started again with them, and removed so"
