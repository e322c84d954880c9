#!/usr/bin/env bash
# What a statistic answers while another program writes the pupil file: for each writer that
# teachers and schools meet, on a list of each size, through the register and through the
# window, started a moment after the statistic or a moment before it, the answer must be the
# version the writer leaves, or the version before it where the reading last looked at the file
# before it changed; a writer that never stops gives the error that the file kept changing.
# Takes about half an hour on a quiet machine; prints one line a click and how many were wrong.
#   bash scripts/writers-check.sh [BUILD [SIZES_MB...]]     (BUILD: build; sizes: 10 200 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 200 1000)
work=$(mktemp -d -p "$build" writers-XXXXXX)
trap 'rm -rf "$work"' EXIT
register="$build/bench/register_bench"
window="$build/bench/window_bench"

# A list of about `$2` MB of pupils whose heights start at `$3`, ages at `$4`.
make_list() {
  python3 - "$1" "$2" "$3" "$4" <<'PY'
import sys
path, mb, height, age = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
record = lambda i: b"Meno%d\r\nPriezvisko\r\n%d\r\n%d cm\r\n\r\n" % (i % 10, age + i % 7, height + i * 37 % 50)
chunk = b"".join(record(i) for i in range(10000))
with open(path, "wb") as out:
    for _ in range(max(1, mb * 1000000 // len(chunk))):
        out.write(chunk)
PY
}

# Prints "ready", then, once the file at `$1` differs from how it stands now (its identity, size
# or times), the moment it was seen so, in nanoseconds since 1970.
watch_file() {
  python3 -u - "$1" <<'PY'
import os, sys, time
path = sys.argv[1]
def seen():
    try:
        s = os.stat(path)
        return (s.st_ino, s.st_size, s.st_mtime_ns, s.st_ctime_ns)
    except FileNotFoundError:
        return None
first = seen()
print("ready")
while seen() == first:
    pass
print(time.time_ns())
PY
}

declare -A writers=(
  [cp]='cp "$new" "$file"'
  [cat]='cat "$new" >"$file"'
  [beside]='mv "$file.tmp" "$file"'
  [dd-longer]='dd if="$new" of="$file" conv=notrunc bs=1M status=none'
  [dd-same]='dd if="$same" of="$file" conv=notrunc bs=1M status=none'
  [cut-append]='truncate -s 0 "$file" && cat "$new" >>"$file"'
  [editor]='sed -i "s/^Meno1\r\$/Menu1\r/" "$file"'
)
statistics=(Count:Button2 Averages:Button3 Tallest:Button4 Shortest:Button5)

start_click() {  # side, operation, button
  if [ "$1" = register ]; then
    "$register" --answer-once "$2" "$file" >"$work/answer" &
  else
    QT_QPA_PLATFORM=offscreen "$window" --answer-once "$3" "$file" >"$work/answer" 2>/dev/null &
  fi
  reader=$!
}

failures=0
for mb in "${sizes[@]}"; do
  old=$work/old.txt new=$work/new.txt same=$work/same.txt file=$work/ziaci.txt
  make_list "$old" "$mb" 130 10
  make_list "$new" $((mb * 11 / 10)) 135 11
  make_list "$same" "$mb" 140 12
  truncate -s "$(stat -c %s "$old")" "$same"
  for writer in cp cat beside dd-longer dd-same cut-append editor; do
    for entry in "${statistics[@]}"; do
      operation=${entry%%:*} button=${entry##*:}
      for side in register window; do
        for order in "statistic first" "writer first"; do
          cp "$old" "$file"
          [ "$writer" = beside ] && cp "$new" "$file.tmp"
          cat "$file" >/dev/null
          watch_file "$file" >"$work/changed" &
          watcher=$!
          until grep -q ready "$work/changed"; do sleep 0.01; done
          if [ "$order" = "statistic first" ]; then
            start_click "$side" "$operation" "$button"
            sleep 0.02
            eval "${writers[$writer]}"
          else
            eval "${writers[$writer]}" &
            writing=$!
            sleep 0.01
            start_click "$side" "$operation" "$button"
            wait "$writing"
          fi
          wait "$reader"
          wait "$watcher"
          changed=$(tail -n 1 "$work/changed")
          # The answers of the version left and of the one before, read when nobody writes.
          "$register" --answer-once "$operation" "$file" | grep -v '^times' >"$work/left"
          "$register" --answer-once "$operation" "$old" | grep -v '^times' >"$work/before"
          read -r _ _ _ looked < <(grep '^times' "$work/answer")
          grep -v '^times' "$work/answer" >"$work/given"
          if cmp -s "$work/given" "$work/left"; then
            verdict="the writer's"
          elif cmp -s "$work/given" "$work/before" && ((looked < changed)); then
            verdict="before the writer"
          else
            verdict="WRONG: $(head -c 200 "$work/given" | tr '\r\n' '  ')"
            failures=$((failures + 1))
          fi
          echo "$mb MB $writer $operation $side, $order: $verdict"
        done
      done
    done
  done
  # A writer that never stops for longer than the bound.
  cp "$old" "$file"
  "$register" --answer-once Averages "$file" >"$work/answer" &
  reader=$!
  sleep 0.02
  until ! kill -0 "$reader" 2>/dev/null; do cp "$new" "$file"; cp "$old" "$file"; done
  wait "$reader"
  if grep -q "kept changing" "$work/answer"; then
    echo "$mb MB endless writer: kept changing"
  else
    echo "$mb MB endless writer: WRONG: $(head -c 200 "$work/answer" | tr '\r\n' '  ')"
    failures=$((failures + 1))
  fi
done
echo "$failures wrong"
((failures == 0))
