#!/usr/bin/env bash
# Builds the .deb, installs it, starts the installed program from its launcher as a desktop
# does (under Xvfb, for a user whose documents folder has a Slovak name and does not exist
# yet), adds a pupil with the mouse and the keyboard, checks that the window carries its icon
# and that the pupil file landed in the documents folder, then removes the package.
# Needs root; CI runs it after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
app=sk.ziaci.Ziaci

desktop-file-validate data/$app.desktop
# Strict: anything but a pedantic hint fails (the one hint, an upper-case letter in the
# component's id, stays with the id that installed copies have).
appstreamcli validate --strict --pedantic --no-net data/$app.metainfo.xml

(cd build && cpack -G DEB)
deb=build/ziaci_$(built_version build)_$(dpkg --print-architecture).deb
# Debian's own check of the package: a warning or an error fails; what it tells as information
# alone (the hardening flags of Debian's own packaging, a .comment section) does not.
lintian --fail-on error,warning --allow-root "$deb"
env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" </dev/null
user=$(mktemp -d) xvfb_pid=
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq ziaci </dev/null
  rm -rf "$user"
}
trap cleanup EXIT
dpkg -L ziaci

launcher=/usr/share/applications/$app.desktop
desktop-file-validate "$launcher"

# A user of their own: a home, and a documents folder named as a Slovak desktop names it.
export HOME=$user/home XDG_CONFIG_HOME=$user/home/.config
mkdir -p "$XDG_CONFIG_HOME"
echo 'XDG_DOCUMENTS_DIR="$HOME/Dokumenty"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
mkdir "$user/started-in" && cd "$user/started-in"

start_xvfb
QT_QPA_PLATFORM=xcb gio launch "$launcher"
window=$(wait_for_window 'Individuálna úloha') ||
  { echo "the main window did not come up from the launcher" >&2; exit 1; }
echo "Xvfb: the launcher started the program, its main window is on the screen"
# Title bars and task switchers show the window's own icon, whatever the icon theme.
xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (' || { echo "the window carries no icon" >&2; exit 1; }
echo "Xvfb: the window carries the program's icon"

# The X server hands the clicks and keys to the window in order, however busy the machine.
add_pupil "$window" 0 0 Jan Novak 12 150
saved=$HOME/Dokumenty/ziaci.txt
wait_for_contents "$saved" $'Jan\r\nNovak\r\n12\r\n150 cm\r\n\r' ||
  { echo "\"Pridaj\" from the launcher saved no ziaci.txt in $HOME/Dokumenty" >&2; exit 1; }
[ -z "$(ls -A)" ] || { echo "the program left files where the desktop started it: $(ls -A)" >&2; exit 1; }
echo "\"Pridaj\" from the launcher saved ziaci.txt in the documents folder ~/Dokumenty"
end_window_process "$window" || exit 1
