#!/usr/bin/env bash
# The movies browser's light readers side by side with MediaInfo.
#
# COUNT .m4v files (1000 by default) are made by copying a 2 s clip and
# retagging each copy with its own title and genre and a cover (bench/appmeta).
# Like for like, both sides skip the cover's image: the application's reader
# of name, sort name and genre ("names") runs over all of them on 4 threads;
# MediaInfo reads the same fields ("General;%Title%|%Genre%") in 4 processes of
# 50 files each at a time (MediaInfo never decodes a cover). Each line gives
# the wall time, files per second, and whether every title came back right;
# then the ratio. The readers with the cover decoded too (the first cover of
# each file, a second open of it, as the browser shows it) are timed after,
# beside the same MediaInfo run, for what the cover costs.
#
# Usage: compare-appmeta-light.sh BENCH_BUILD_FOLDER [COUNT]
set -euo pipefail
build=${1:-build-bench}
count=${2:-1000}
driver="$build/bench/appmeta_driver"
if [ ! -x "$driver" ]; then
  echo "compare-appmeta-light: $driver is missing (build with -DKELVANE_BENCH=ON)" >&2
  exit 1
fi
for tool in ffmpeg mediainfo; do
  command -v "$tool" >/dev/null || { echo "compare-appmeta-light: $tool is missing" >&2; exit 1; }
done

data="$build/bench-data/appmeta-light"
mkdir -p "$data"
work=$(mktemp -d "$data/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

clip="$data/clip.m4v"
if [ ! -s "$clip" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 96k -shortest "$data/plain.mp4"
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=300x300:rate=1 -frames:v 1 "$data/cover.png"
  cp "$data/plain.mp4" "$clip"
  "$driver" retag "$clip" "Clip" "$data/cover.png"
fi
"$driver" copies "$clip" "$work" "$count"
files=("$work"/movie*.m4v)

now() { date +%s%N; }
expected() { for ((i = 0; i < count; i++)); do echo "Title $i"; done; }

start=$(now)
"$driver" names 4 "${files[@]}" > "$work/app.txt"
app_ns=$(( $(now) - start ))
start=$(now)
printf '%s\0' "${files[@]}" |
  xargs -0 -n 50 -P 4 mediainfo '--Inform=General;%CompleteName%|%Title%|%Genre%\n' > "$work/mi.txt"
mi_ns=$(( $(now) - start ))
start=$(now)
"$driver" light 4 "${files[@]}" > "$work/app-cover.txt"
cover_ns=$(( $(now) - start ))

app_ok=$(cut -d'|' -f1 "$work/app.txt" | diff -q - <(expected) >/dev/null && echo yes || echo no)
mi_ok=$(grep -v '^$' "$work/mi.txt" | sort | cut -d'|' -f2 | diff -q - <(expected) >/dev/null &&
  echo yes || echo no)
rate() { awk -v n="$count" -v ns="$1" 'BEGIN { printf "%.0f", n / (ns / 1e9) }'; }
printf '%-10s %7s %10s %12s %s\n' reader files "time (ms)" "files/s" "titles right"
printf '%-10s %7s %10s %12s %s\n' app "$count" $((app_ns / 1000000)) "$(rate "$app_ns")" "$app_ok"
printf '%-10s %7s %10s %12s %s\n' mediainfo "$count" $((mi_ns / 1000000)) "$(rate "$mi_ns")" "$mi_ok"
awk -v a="$app_ns" -v m="$mi_ns" 'BEGIN { printf "ratio app/mediainfo (names, genre; no cover on either side): %.2f\n", a / m }'
printf '%-10s %7s %10s %12s\n' "app+cover" "$count" $((cover_ns / 1000000)) "$(rate "$cover_ns")"
awk -v a="$cover_ns" -v m="$mi_ns" 'BEGIN { printf "with the cover decoded by the app alone: %.2f of mediainfo'"'"'s time\n", a / m }'
