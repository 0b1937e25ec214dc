#!/usr/bin/env bash
# The movies browser with COUNT tagged movies (5000 by default), then its light
# readers side by side with MediaInfo on the same files, one reader at a time:
#
#   names         our basic-data reader (name, sort name, genre) against
#                 mediainfo --Inform "General;%Title%|%Genre%"
#   names+covers  the same plus our cover reader (the image decoded) against
#                 mediainfo --Cover_Data=base64 --Inform "General;%Title%|%Genre%|%Cover_Data%"
#                 (MediaInfo hands the cover's bytes out without decoding them)
#
# MediaInfo reads 500 files per process, one process at a time; our readers run on
# one thread. Each line: wall time, files per second, whether every title came back.
#
# Usage: compare-movies.sh BENCH_BUILD_FOLDER [COUNT]
set -euo pipefail
build=${1:-build-bench}
count=${2:-5000}
bench="$build/bench/movies_bench"
if [ ! -x "$bench" ]; then
  echo "compare-movies: $bench is missing (build with -DKELVANE_BENCH=ON)" >&2
  exit 1
fi
for tool in ffmpeg mediainfo; do
  command -v "$tool" >/dev/null || { echo "compare-movies: $tool is missing" >&2; exit 1; }
done
data="$build/bench-data/movies"
mkdir -p "$data"
QT_QPA_PLATFORM=offscreen "$bench" "$data" "$count" | tee "$data/report.txt" | grep -v '^light-readers'

now() { date +%s%N; }
rate() { awk -v n="$count" -v ns="$1" 'BEGIN { printf "%.0f", n / (ns / 1e9) }'; }
app_names=$(awk '/^light-readers names / { print $3 }' "$data/report.txt")
app_names_ok=$(awk '/^light-readers names / { print ($5 == n) ? "yes" : "no" }' n="$count" "$data/report.txt")
app_covers=$(awk '/^light-readers names\+covers / { print $3 }' "$data/report.txt")
app_covers_ok=$(awk '/^light-readers names\+covers / { print ($5 == n) ? "yes" : "no" }' n="$count" "$data/report.txt")

start=$(now)
xargs -d '\n' -n 500 mediainfo '--Inform=General;%Title%|%Genre%\n' < "$data/files.txt" > "$data/mi-names.txt"
mi_names=$(( $(now) - start ))
start=$(now)
xargs -d '\n' -n 500 mediainfo --Cover_Data=base64 '--Inform=General;%Title%|%Genre%|%Cover_Data%\n' \
  < "$data/files.txt" > "$data/mi-covers.txt"
mi_covers=$(( $(now) - start ))
mi_names_ok=$( [ "$(grep -c '^Movie ' "$data/mi-names.txt")" = "$count" ] && echo yes || echo no)
mi_covers_ok=$( [ "$(grep -c '^Movie [0-9]*|Drama|/9j/' "$data/mi-covers.txt")" = "$count" ] && echo yes || echo no)

echo "light readers and mediainfo on the same $count files, one reader at a time"
printf '  %-24s %10s %10s %s\n' reader "time (ms)" "files/s" "all right"
printf '  %-24s %10s %10s %s\n' "ours, names" "$app_names" "$(rate $((app_names * 1000000)))" "$app_names_ok"
printf '  %-24s %10s %10s %s\n' "mediainfo, names" $((mi_names / 1000000)) "$(rate "$mi_names")" "$mi_names_ok"
printf '  %-24s %10s %10s %s\n' "ours, names+covers" "$app_covers" "$(rate $((app_covers * 1000000)))" "$app_covers_ok"
printf '  %-24s %10s %10s %s\n' "mediainfo, names+covers" $((mi_covers / 1000000)) "$(rate "$mi_covers")" "$mi_covers_ok"
