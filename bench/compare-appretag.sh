#!/usr/bin/env bash
# The tag editor's Save of a 1 GB file, side by side with AtomicParsley --overWrite.
#
# The application's save path (bench/appretag: the file queued with its tags read,
# a TV episode's tags and a cover set, TagFileWriter's checks and its journalled
# in-place modification) and AtomicParsley with the same tags each retag a fresh
# copy of one file of about 1 GB (H.264 + AAC looped from a short clip, movie box
# last as muxers write it), in turns, three rounds, each after a sync. Each line
# gives the wall time of the whole program (start to exit), and for the
# application also the save alone; then the median ratio of the application's
# time to AtomicParsley's (target: at most 2). RETAG_APP_MB names another size.
#
# Usage: compare-appretag.sh BENCH_BUILD_FOLDER
set -euo pipefail
build=${1:-build-bench}
driver="$build/bench/appretag_driver"
if [ ! -x "$driver" ]; then
  echo "compare-appretag: $driver is missing (build with -DKELVANE_BENCH=ON)" >&2
  exit 1
fi
for tool in ffmpeg AtomicParsley; do
  command -v "$tool" >/dev/null || { echo "compare-appretag: $tool is missing" >&2; exit 1; }
done
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/bench-data"
work=$(mktemp -d "$build/bench-data/appretag.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The application's settings stay in the scratch folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"

source "$here/input.sh"
input="$work/input.mp4"
make_input $(( ${RETAG_APP_MB:-1000} * 1000000 )) "$input"
cover="$work/cover.jpg"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=600x600:rate=1" -frames:v 1 "$cover"
size_mb=$(( $(stat -c %s "$input") / 1000000 ))
rounds=3

: > "$work/app.times"
: > "$work/ap.times"
printf '%-6s %-14s %10s %10s  %s\n' round tool "time (s)" "save (ms)" "title read back"
for ((i = 1; i <= rounds; i++)); do
  for who in app AtomicParsley; do
    copy="$work/$who.mp4"
    cp "$input" "$copy"
    sync
    title="Saved by $who"
    start=$(now)
    if [ "$who" = app ]; then
      save_ms=$("$driver" "$copy" "$title" "$cover")
    else
      save_ms=-
      AtomicParsley "$copy" --overWrite --title "$title" --TVShowName "Kelvane Show" --TVSeasonNum 2 \
        --TVEpisodeNum 5 --genre Drama --stik "TV Show" --artwork "$cover" >/dev/null
    fi
    t=$(elapsed "$start" "$(now)")
    [ "$who" = app ] && echo "$t" >> "$work/app.times" || echo "$t" >> "$work/ap.times"
    readback=$(AtomicParsley "$copy" -t | awk -F'contains: ' '/©nam/ {print $2}')
    printf '%-6s %-14s %10s %10s  %s\n' "$i" "$who" "$t" "$save_ms" "$readback"
    rm -f "$copy"
  done
done
read -r app_min app_med <<<"$(summary < "$work/app.times")"
read -r ap_min ap_med <<<"$(summary < "$work/ap.times")"
echo "${size_mb} MB: the application's save $app_med s (best $app_min), AtomicParsley --overWrite $ap_med s (best $ap_min)"
awk -v a="$app_med" -v b="$ap_med" 'BEGIN { printf "ratio application / AtomicParsley (medians): %.3f (target at most 2)\n", a / b }'
