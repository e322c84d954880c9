# Helpers that the scripts share: a display, the program's window, typing a pupil, the Wine
# environment. Sourced, never run. Every wait is for the event itself, bounded generously: a
# busy machine or a school's old PC may take many times as long as a quiet one.

# Runs the command `$2...` until it succeeds, a fifth of a second apart, for up to `$1`
# seconds however long each run takes; fails when it never did.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# Starts Xvfb on a display that no other server holds (Xvfb picks it) and exports DISPLAY;
# xvfb_pid is its process.
start_xvfb() {
  local ready
  ready=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
  xvfb_pid=$!
  wait_until 60 test -s "$ready" ||
    { rm -f "$ready"; echo "Xvfb told no display within a minute" >&2; return 1; }
  DISPLAY=:$(head -n 1 "$ready")
  export DISPLAY
  rm -f "$ready"
}

# Prints the id of the first visible window titled exactly `$1` other than the windows `$3`,
# waiting up to `$2` seconds (120).
visible_window() {
  local window
  for window in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    [[ " $2 " == *" $window "* ]] && continue
    echo "$window"
    return 0
  done
  return 1
}
wait_for_window() {
  local title=$1 except=${3:-} found
  found=$(mktemp)
  if wait_until "${2:-120}" eval 'visible_window "$title" "$except" >"$found"'; then
    cat "$found"
    rm -f "$found"
    return 0
  fi
  rm -f "$found"
  return 1
}

# Ends the process that shows window `$1`, by the id it gave the window (_NET_WM_PID), and
# waits for it to end: a program still running holds its files, which a removal then leaves.
end_window_process() {
  local pid
  pid=$(xdotool getwindowpid "$1" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null || true
  wait_until 120 eval '! kill -0 "$pid" 2>/dev/null' ||
    { echo "the program of window $1 (process $pid) did not end within two minutes" >&2; return 1; }
}

# Waits up to `$3` seconds (120) until the file `$1` holds exactly `$2`, as "Pridaj" saves it;
# fails saying what it holds.
wait_for_contents() {
  local file=$1 want=$2
  if wait_until "${3:-120}" eval '[ "$(cat "$file" 2>/dev/null)" = "$want" ]'; then return 0; fi
  echo "$file holds: $(od -c "$file" 2>/dev/null | head -n 5 || echo nothing)" >&2
  return 1
}

# Clicks at `$2`,`$3` in window `$1`, as a user does.
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
}

# Types a pupil into the main window `$1`, whose client area starts `$2` right and `$3` down
# of the window's corner, and clicks "Pridaj": first name, surname, age, height follow.
add_pupil() {
  local window=$1 left=$2 top=$3 y
  shift 3
  for y in 26 58 90 122; do
    click_at "$window" $((left + 600)) $((top + y))
    [ -n "$1" ] && xdotool type --delay 40 "$1"
    shift
  done
  click_at "$window" $((left + 612)) $((top + 212))
}

# The Windows build's folder of Qt, and its runtime on Wine's search path; a prefix of the
# project's own under build-windows/. Needs the Windows Qt built (scripts/windows-qt.sh).
wine_environment() {
  local root=$1 qt runtime winpthread
  qt=$(bash "$root/scripts/windows-qt.sh")
  runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
  winpthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
  export WINEPREFIX=$root/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPATH="Z:$qt/bin;Z:$runtime;Z:$winpthread"
}

# The Windows folder that the variable `$1` names (USERPROFILE, TEMP), as Wine's cmd expands it.
# Asked up to five times: now and then Wine fails to start cmd and prints start.exe's message
# in place of the folder, which must not become a path. Needs wine_environment.
wine_folder() {
  local folder path=$'^[A-Za-z]:\\\\[^\n%]*$'
  for _ in 1 2 3 4 5; do
    folder=$(timeout 30 wine cmd /c "echo %$1%" </dev/null 2>/dev/null | tr -d '\r') || true
    if [[ $folder =~ $path ]]; then echo "$folder"; return 0; fi
    sleep 2
  done
  echo "Wine gave no folder for %$1%: $folder" >&2
  return 1
}

# The Windows registry key `$1` with all below it, as UTF-8 text (Wine's "reg query" writes
# its own code page); nothing when it is missing. Needs wine_environment.
registry() {
  local file; file=$(mktemp --suffix=.reg)
  if timeout 60 wine reg export "$1" "$(winepath -w "$file")" /y </dev/null >/dev/null 2>&1; then
    iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r'
  fi
  rm -f "$file"
}

# The project's version, from CMake's project() in the build folder `$1`.
built_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}
