#!/usr/bin/env bash
# The muxing tool as the application runs it (-dest -source -video -optimize)
# against the same job done by ffmpeg:
#   ffmpeg -i src -i t.m4v -map 0:v:0 -map 1 -map -1:v -c copy -movflags +faststart out.mp4; sync out.mp4
# on the same inputs, side by side: the source is the large H.264 + AAC file of
# input.sh (about 1 GB, movie box last); the "transcoded" file is a small
# 320x180 H.264 + AAC clip looped to the same length. The two run in turns,
# several rounds each, after a sync, writing to the same folder. Reported:
# best and median wall time and user+sys CPU of each with their ratios, then
# the peak resident memory of each for the inputs and for ones a quarter
# their size.
#
# Goals: wall time at most 1.0 times ffmpeg's, user+sys CPU at most ffmpeg's,
# peak memory under 100 MB and independent of the input's size.
#
# The tool flushes its output to the disk before it takes the destination's
# name; ffmpeg's output is flushed too (`sync FILE`, timed with ffmpeg), so
# both sides do the same work. The inputs are kept in $KELVANE_BENCH_DATA
# (input.sh): the source has B-frames.
#
# Usage: compare-muxer.sh BENCH_BUILD_DIR   (MUXER_BENCH_BYTES, MUXER_BENCH_ROUNDS)
set -euo pipefail

build=${1:-build-bench}
tool="$build/muxer/Kelvane_Zorv_Muxer"
[ -x "$tool" ] || { echo "compare-muxer: $tool not built" >&2; exit 1; }
for t in ffmpeg /usr/bin/time awk; do
  command -v "$t" >/dev/null || { echo "compare-muxer: $t missing" >&2; exit 1; }
done

target_bytes=${MUXER_BENCH_BYTES:-1073741824}
rounds=${MUXER_BENCH_ROUNDS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-muxer.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/input.sh"

# The transcoded companion of a source: the same length, small video and AAC.
small_clip="$work/small_clip.mp4"
ffmpeg -v error -y -f lavfi -i testsrc=size=320x180:rate=25:duration=10 \
  -f lavfi -i sine=frequency=330:sample_rate=48000:duration=10 \
  -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac -b:a 96k -shortest "$small_clip"
make_pair() {  # bytes source transcoded
  make_input "$1" "$2"
  local loops=$(( ($1 + clip_bytes - 1) / clip_bytes - 1 ))
  ffmpeg -v error -y -stream_loop "$loops" -i "$small_clip" -map 0 -c copy -f mp4 "$3"
}

video="$work/src.mp4"
source_file="$work/t.m4v"
make_pair "$target_bytes" "$video" "$source_file"
echo "inputs: $(stat -c %s "$video") + $(stat -c %s "$source_file") bytes, $rounds rounds"

# One timed run of WHO on video, source and output: "wall user+sys peak_kib".
timed() {
  local who=$1 measure=(/usr/bin/time -f '%e %U %S %M' -o "$work/time.txt")
  case $who in
    ffmpeg) "${measure[@]}" bash -c 'ffmpeg -nostdin -v error -y -i "$1" -i "$2" -map 0:v:0 -map 1 -map -1:v \
              -c copy -movflags +faststart -f mp4 "$3" && sync "$3"' _ "$2" "$3" "$4" ;;
    tool) "${measure[@]}" "$tool" -dest "$4" -source "$3" -video "$2" -optimize > /dev/null 2>&1 ;;
  esac
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt"
}

: > "$work/ffmpeg.times"
: > "$work/tool.times"
for ((i = 1; i <= rounds; i++)); do
  for who in ffmpeg tool; do
    rm -f "$work/out.mp4"
    sync
    timed "$who" "$video" "$source_file" "$work/out.mp4" >> "$work/$who.times"
  done
done
rm -f "$work/out.mp4"
col() { awk -v c="$1" '{ print $c }' "$2" | summary; }
awk -v fw="$(col 1 "$work/ffmpeg.times")" -v tw="$(col 1 "$work/tool.times")" \
    -v fc="$(col 2 "$work/ffmpeg.times")" -v tc="$(col 2 "$work/tool.times")" 'BEGIN {
  split(fw, a, " "); split(tw, b, " "); split(fc, c, " "); split(tc, d, " ");
  printf "  ffmpeg +faststart, fsync:  wall best %.2f s, median %.2f s; user+sys best %.2f s, median %.2f s\n", a[1], a[2], c[1], c[2];
  printf "  Kelvane_Zorv_Muxer:        wall best %.2f s, median %.2f s; user+sys best %.2f s, median %.2f s\n", b[1], b[2], d[1], d[2];
  printf "  ratios: wall %.2f (best), %.2f (median); user+sys %.2f (best), %.2f (median); goal: at most 1.00\n",
         b[1] / a[1], b[2] / a[2], d[1] / c[1], d[2] / c[2] }'

peak_kb() {  # who video ; the peak resident set of one run, in KiB
  local src="${2%.mp4}.m4v"
  timed "$1" "$2" "$src" "$work/peak.mp4" | awk '{ print $3 }'
  rm -f "$work/peak.mp4"
}
quarter="$work/quarter.mp4"
make_pair $(( target_bytes / 4 )) "$quarter" "$work/quarter.m4v"
mv "$source_file" "$work/src.m4v"
for who in tool ffmpeg; do peak_line "$who" "$video" "$quarter"; done
