#!/usr/bin/env bash
# Installs the Windows program under Wine as a teacher or a school does, four ways: the NSIS
# installer for the current user (its default), the same for all users (/AllUsers), the same
# into a folder of the school's choosing (/D=), and the MSI per machine (msiexec /qn). Each
# time it checks that the uninstall entry names the folder, redirects the user's Documents to
# a new folder, as a school's policy does, starts the program from its Start-menu entry, adds
# a pupil there and checks that ziaci.txt was saved in that folder and that the window carries
# the program's icon, then removes the program and checks that nothing of it is left. Then it
# reads the MSI's summary back, and goes through the NSIS pages as a person does
# (windows-installer-pages.sh). It checks too that an older version's installer does not
# replace this one unless told to. Expects WINEPREFIX and DISPLAY set and Wine's services
# running. Every wine call is bounded: a failed start under Wine leaves a message box that
# never closes.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
nsis=$(realpath "$1")
msi=$(realpath "$2")
older=$(realpath "$3")  # an installer of an earlier version
drive=$WINEPREFIX/drive_c
profile=$(wine_folder USERPROFILE)
home=$drive/users/${profile##*\\}
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
fail() { echo "$*" >&2; exit 1; }
w() { timeout "$1" wine "${@:2}" </dev/null >/dev/null 2>&1; }
# Whether the registry holds the key `$1`: asked again where Wine's answer does not come in time.
key_exists() {
  local status
  for _ in 1 2 3; do
    status=0; w 120 reg query "$1" || status=$?
    case $status in 0) return 0 ;; 124) continue ;; *) return 1 ;; esac
  done
  fail "Wine's reg query of $1 did not answer in six minutes"
}

# Everything of the program that an install may leave: files and folders, and the registry
# keys an install makes (asked of Wine, whose registry files are written later).
keys=('HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\sk.ziaci.Ziaci'
      'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\sk.ziaci.Ziaci'
      'HKLM\Software\sk.ziaci.Ziaci' 'HKLM\Software\The ziaci developers'
      'HKCU\Software\The ziaci developers')
leftovers() {
  find "$drive" \( -path "$drive/skola" -prune \) -o \( -iname '*ziaci*' -o -iname '*úloha*' \
    -o -iname 'Odinstalovat*' -o -iname 'Odinštalovať*' -o -iname '~nsu*' \) -print 2>/dev/null |
    sort
  local key
  for key in "${keys[@]}"; do
    if key_exists "$key"; then echo "$key"; fi
  done
  # The MSI's own registration, by its product name.
  registry 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' | grep -i 'Individuálna' ||
    true
}

# The folder that the uninstall entry named "Individuálna úloha" gives, without a last "\".
install_location() {
  { registry 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
    registry 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'; } |
    awk '/^\[/ {named = 0; place = ""}
      /^"DisplayName"="Individuálna úloha"$/ {named = 1; if (place != "") print place}
      /^"InstallLocation"=/ {sub(/^"InstallLocation"="/, ""); sub(/"$/, ""); gsub(/\\\\/, "\\")
                             place = $0; if (named) print place}' | head -n 1 | sed 's/\\$//'
}

# Waits until nothing is left that was not there before the install (`$before`): an
# uninstaller runs from a copy of itself and returns at once; that copy ends later, and removes
# itself once it can. `$1` names the case.
gone() {
  local added=
  wait_until 300 eval 'added=$(comm -13 <(sort <<<"$before") <(leftovers | sort)); [ -z "$added" ]' &&
    return 0
  fail "$1: five minutes after the removal, these are there that were not before it:" \
    "$(echo "$added" | tr '\n' ' ')"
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
  local location; location=$(install_location)
  # Wine's Windows Installer leaves the entry's folder empty, where Windows writes the package's
  # ARPINSTALLLOCATION: that property is read from the install's log.
  if [ "$name" = msi ] && [ -z "$location" ]; then
    location=$(sed -n 's/^Property(S): ARPINSTALLLOCATION = //p' "$msi_log" | tr -d '\r' | tail -n 1)
    location=${location%\\}
    echo "Wine leaves the uninstall entry's folder empty; the package sets it to $location"
  fi
  [ "$location" = "$(winepath -w "$programs" 2>/dev/null)" ] ||
    fail "$name: the uninstall entry gives the folder \"$location\""
  echo "installed in ${programs#"$drive"/}, entry in ${menu#"$drive"/}, named by the uninstall entry"

  local documents="C:\\skola\\$name"
  rm -rf "$drive/skola/$name"
  w 60 reg add "$shell_folders" /v Personal /t REG_EXPAND_SZ /d "$documents" /f
  w 60 start /unix "$entry" &
  local window
  window=$(wait_for_window 'Individuálna úloha') ||
    fail "$name: the program started from its Start-menu entry showed no window in two minutes"
  wait_until 60 eval 'xprop -id "$window" _NET_WM_ICON | grep -q "Icon ("' ||
    fail "$name: the window has no icon"
  # "Pridaj" with age 12 and height 150; without a window manager the client area is the
  # window.
  add_pupil "$window" 0 0 "" "" 12 150
  local saved=$drive/skola/$name/ziaci.txt
  wait_for_contents "$saved" $'\r\n\r\n12\r\n150 cm\r\n\r' ||
    fail "$name: \"Pridaj\" from the Start-menu entry saved no ziaci.txt in $documents"
  echo "started from its entry, the window has its icon, \"Pridaj\" saved ziaci.txt in $documents"
  end_window_process "$window" || fail "$name: the program did not end"

  w 300 "$@" || fail "$name: the removal failed"
  gone "$name"
  [ -f "$saved" ] || fail "$name: the removal took the user's pupil file"
  echo "removed; nothing of the program is left, the pupil file stays"
}

user_programs=$home/AppData/Local/Programs/ziaci
user_menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
all_programs="$drive/Program Files/ziaci"
all_menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
uninstaller=Odinstalovat.exe

check per-user "$nsis" /S -- "$user_programs" "$user_menu" "$user_programs/$uninstaller" /S
check all-users "$nsis" /S /AllUsers -- "$all_programs" "$all_menu" "$all_programs/$uninstaller" /S
# /D= names the folder, as NSIS documents it, over the install mode's own.
check own-folder "$nsis" /S '/D=C:\Tools\ziaci' -- "$drive/Tools/ziaci" "$user_menu" \
  "$drive/Tools/ziaci/$uninstaller" /S
msi_log=$(dirname "$msi")/msi-install.log  # beside the package, not in the temporary folder
check msi msiexec /i "$msi" /qn /l*v "$(winepath -w "$msi_log")" -- "$all_programs" "$all_menu" msiexec /x "$msi" /qn

# The MSI's summary, as Windows Installer reads it by the code page it declares.
summary=$(timeout 60 wine "$(dirname "$msi")/msi_summary.exe" read "$(winepath -w "$msi")" 2 3 \
  </dev/null 2>/dev/null | tr -d '\r')
[ "$summary" = $'Inštalačný balík\nIndividuálna úloha: register žiakov' ] ||
  fail "the MSI's summary reads: $summary"
echo "the MSI's summary reads in Slovak: ${summary//$'\n'/ / }"

# One machine, one program: an install of the other kind is replaced or refused, never doubled.
nsis_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\sk.ziaci.Ziaci'
msi_installed() {  # an uninstall entry of the program under a product code
  registry 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' |
    awk '/^\[/ {msi = /\{/} msi && /^"DisplayName"="Individuálna úloha"$/ {found = 1}
         END {exit !found}'
}

echo "== per-user, then all-users"
before=$(leftovers)
w 300 "$nsis" /S || fail "the per-user install failed"
w 300 "$nsis" /S /AllUsers || fail "the all-users install over a per-user one failed"
[ ! -e "$user_programs" ] && ! key_exists "HKCU\\$nsis_key" ||
  fail "the all-users install left the per-user one"
[ -f "$all_programs/ziaci.exe" ] && key_exists "HKLM\\$nsis_key" ||
  fail "the all-users install did not replace the per-user one"
echo "the all-users install replaced the per-user one"
# For oneself where it is installed for all users: refused, and the install left as it was.
status=0; w 300 "$nsis" /S || status=$?
[ "$status" = 2 ] || fail "/S where the program is installed for all users ended with $status"
[ ! -e "$user_programs" ] && key_exists "HKLM\\$nsis_key" && ! key_exists "HKCU\\$nsis_key" ||
  fail "/S where the program is installed for all users changed the install"
echo "/S for oneself where it is installed for all users: refused with 2, the install left alone"
w 300 "$all_programs/$uninstaller" /S && gone "per-user, then all-users"

echo "== an older version over this one"
# Refused with exit code 3 and nothing changed, for one user as for all; /AllowDowngrade
# installs it on purpose.
this_version=$(built_version "$(dirname "$nsis")")
version_in() {  # the DisplayVersion that the uninstall key `$1` holds
  registry "$1\\$nsis_key" | sed -n 's/^"DisplayVersion"="\(.*\)"$/\1/p'
}
before=$(leftovers)
for mode in "" /AllUsers; do
  place=$user_programs root=HKCU
  [ -n "$mode" ] && place=$all_programs root=HKLM
  # shellcheck disable=SC2086  # no mode is no argument
  w 300 "$nsis" /S $mode || fail "the install ${mode:-for one user} failed"
  program=$(md5sum "$place/ziaci.exe")
  # shellcheck disable=SC2086
  status=0; w 300 "$older" /S $mode || status=$?
  [ "$status" = 3 ] || fail "the older installer ${mode:-for one user} over this one ended with $status"
  [ "$(version_in $root)" = "$this_version" ] && [ "$(md5sum "$place/ziaci.exe")" = "$program" ] ||
    fail "the older installer ${mode:-for one user} changed the install (DisplayVersion $(version_in $root))"
  # shellcheck disable=SC2086
  w 300 "$older" /S $mode /AllowDowngrade || fail "the older installer with /AllowDowngrade failed"
  [ "$(version_in $root)" = 0.9.0 ] ||
    fail "with /AllowDowngrade the install's DisplayVersion is $(version_in $root)"
  w 300 "$place/$uninstaller" /S || fail "the older version's $uninstaller failed"
  gone "an older version over this one ${mode:-for one user}"
done
echo "an older version over this one: refused with 3, nothing changed; installed with /AllowDowngrade"

echo "== for all users, as a standard user"
# Wine gives every process an administrator's rights: /AsStandardUser has the installer and the
# uninstaller act as without them, so that they start again with them (Windows asks: UAC).
before=$(leftovers)
w 300 "$nsis" /S /AllUsers /AsStandardUser ||
  fail "the all-users install without an administrator's rights failed"
[ -f "$all_programs/ziaci.exe" ] && key_exists "HKLM\\$nsis_key" ||
  fail "the all-users install without an administrator's rights installed nothing"
w 300 "$all_programs/$uninstaller" /AllUsers /S /AsStandardUser ||
  fail "the all-users removal without an administrator's rights failed"
gone "for all users, as a standard user"
echo "installed and removed for all users, each after starting again with an administrator's rights"

echo "== MSI, then NSIS"
w 300 msiexec /i "$msi" /qn || fail "the MSI did not install"
for mode in /AllUsers /CurrentUser "/AllUsers /AsStandardUser"; do
  # shellcheck disable=SC2086  # a mode may be two switches
  status=0; w 300 "$nsis" /S $mode || status=$?
  [ "$status" = 2 ] || fail "the NSIS installer $mode beside the MSI ended with $status"
done
msi_installed && [ ! -e "$user_programs" ] || fail "the NSIS installer changed the MSI's install"
echo "the NSIS installer refused, for all users and for one, and left the MSI's install alone"
w 300 msiexec /x "$msi" /qn && gone "MSI, then NSIS"

echo "== NSIS, then MSI"
w 300 "$nsis" /S || fail "the per-user install failed"
status=0; w 300 msiexec /i "$msi" /qn || status=$?
[ "$status" != 0 ] || fail "the MSI beside the NSIS install ended as done"
msi_installed && fail "the MSI installed beside the NSIS install"
echo "the MSI refused beside the NSIS install"
w 300 "$user_programs/$uninstaller" /S && gone "NSIS, then MSI"

# Documents that cannot be used (`$2`, a Windows path), as when a school's server is down or its
# share made read-only: the program says so at start and keeps the pupil file in the user's
# home folder, never in its own folder. `$1` names the case; `$3`, the picture of the box.
documents_refused() {
  local name=$1 documents=$2 picture=${3:-}
  echo "== $name"
  before=$(leftovers)
  w 300 "$nsis" /S || fail "$name: the per-user install failed"
  w 60 reg add "$shell_folders" /v Personal /t REG_EXPAND_SZ /d "$documents" /f
  w 60 start /unix "$user_menu/Individuálna úloha.lnk" &
  # The box is titled by the program's file name, as its every message box is.
  local box main
  box=$(wait_for_window ziaci) || fail "$name: no message at start"
  main=$(wait_for_window 'Individuálna úloha') || fail "$name: no window"
  if [ -n "$picture" ]; then
    mkdir -p "$(dirname "$nsis")/pages"
    sleep 1  # for the picture only: the box's text drawn
    import -window "$box" "$(dirname "$nsis")/pages/$picture.png"
  fi
  click_at "$box" 20 20
  xdotool key Return
  wait_until 60 eval '! visible_window ziaci "" >/dev/null' || fail "$name: the message did not close"
  add_pupil "$main" 0 0 "" "" 12 150
  wait_for_contents "$home/ziaci.txt" $'\r\n\r\n12\r\n150 cm\r\n\r' ||
    fail "$name: \"Pridaj\" saved no ziaci.txt in the home folder"
  [ ! -e "$user_programs/ziaci.txt" ] || fail "$name: ziaci.txt was saved in the program's folder"
  echo "a message at start; \"Pridaj\" saved ziaci.txt in the home folder, not the program's"
  end_window_process "$main" || fail "$name: the program did not end"
  rm "$home/ziaci.txt"  # the test's own pupil, which the removal rightly leaves
  w 60 reg add "$shell_folders" /v Personal /t REG_EXPAND_SZ /d '%USERPROFILE%\Documents' /f
  w 300 "$user_programs/$uninstaller" /S && gone "$name"
}

documents_refused "documents on a missing drive" 'X:\Dokumenty' documents-missing
# Wine, run as root here, writes any folder but an immutable one.
read_only=$drive/skola/read-only
mkdir -p "$read_only"
chattr +i "$read_only" || fail "no folder here refuses a new file"
trap 'chattr -i "$read_only" 2>/dev/null || true' EXIT
documents_refused "documents that cannot be written" 'C:\skola\read-only'
chattr -i "$read_only"

# The pages as a person goes through them, and the uninstaller gone with its window.
bash "$(dirname "$0")/windows-installer-pages.sh" "$nsis" "$(dirname "$nsis")/pages"
