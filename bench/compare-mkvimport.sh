#!/usr/bin/env bash
# The muxing tool taking an .mkv (H.264 with B-frames + AAC + AC-3) apart into
# an optimized MP4 file (-video and -source the same .mkv, -optimize) against
# `ffmpeg -i in.mkv -map 0 -c copy -movflags +faststart out.mp4`, side by side.
#
# The input is made here: the H.264 + AAC clip of input.sh with an AC-3
# track added (the clip's sound encoded once), looped by ffmpeg with -c copy
# into a Matroska file of about 1 GB. The two run in turns, several rounds
# each; every run begins after a sync and writes to the same folder, and the
# first read of the input warms the page cache for both. The script reports
# the best and the median wall time of each and their ratio, then the peak
# resident memory of each (/usr/bin/time -v) for the input and for one a
# quarter its size. The same pair without the optimization (-optimize,
# +faststart) is timed too, so that the import and mux and the rewrite that
# puts the movie header first can be told apart.
#
# Goal: the tool takes at most 1.0 times ffmpeg's wall time, and its peak
# memory does not grow with the size of the file.
#
# Usage: compare-mkvimport.sh BENCH_BUILD_DIR   (the folder with muxer/Kelvane_Zorv_Muxer)
# MKVIMPORT_BENCH_BYTES and MKVIMPORT_BENCH_ROUNDS set the input's size and
# the rounds (1 GB, 5).
set -euo pipefail

build=${1:-build-bench}
tool="$build/muxer/Kelvane_Zorv_Muxer"
[ -x "$tool" ] || { echo "compare-mkvimport: $tool not built" >&2; exit 1; }
for t in ffmpeg /usr/bin/time awk; do
  command -v "$t" >/dev/null || { echo "compare-mkvimport: $t missing" >&2; exit 1; }
done

target_bytes=${MKVIMPORT_BENCH_BYTES:-1073741824}
rounds=${MKVIMPORT_BENCH_ROUNDS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-mkvimport.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/input.sh"

# The clip with an AC-3 track beside its AAC, as Matroska.
ffmpeg -v error -y -i "$clip" -map 0:v -map 0:a -map 0:a -c copy -c:a:1 ac3 -b:a:1 448k -f matroska "$work/clip.mkv"
mkv_clip_bytes=$(stat -c %s "$work/clip.mkv")
make_mkv() {  # bytes output
  local loops=$(( ($1 + mkv_clip_bytes - 1) / mkv_clip_bytes - 1 ))
  ffmpeg -v error -y -stream_loop "$loops" -i "$work/clip.mkv" -map 0 -c copy -f matroska "$2"
}

run_ffmpeg() { ffmpeg -nostdin -v error -y -i "$1" -map 0 -c copy -movflags +faststart "$2"; }
run_tool() { "$tool" -video "$1" -source "$1" -dest "$2" -optimize 2> /dev/null; }
run_ffmpeg_plain() { ffmpeg -nostdin -v error -y -i "$1" -map 0 -c copy "$2"; }
run_tool_plain() { "$tool" -video "$1" -source "$1" -dest "$2" 2> /dev/null; }

input="$work/input.mkv"
make_mkv "$target_bytes" "$input"
input_bytes=$(stat -c %s "$input")
echo "input: $input_bytes bytes, $rounds rounds"

whos="ffmpeg tool ffmpeg_plain tool_plain"
for who in $whos; do : > "$work/$who.times"; done
for ((i = 1; i <= rounds; i++)); do
  for who in $whos; do
    rm -f "$work/out.mp4"
    sync
    start=$(now); "run_$who" "$input" "$work/out.mp4"; t=$(elapsed "$start" "$(now)")
    echo "$t" >> "$work/$who.times"
  done
done
rm -f "$work/out.mp4"
compare() {  # label-ffmpeg label-tool ffmpeg-times tool-times
  awk -v f="$(summary < "$work/$3.times")" -v d="$(summary < "$work/$4.times")" -v lf="$1" -v lt="$2" 'BEGIN {
    split(f, fs, " "); split(d, ds, " ");
    printf "  %-34s best %.3f s, median %.3f s\n  %-34s best %.3f s, median %.3f s\n", lf, fs[1], fs[2], lt, ds[1], ds[2];
    printf "  %-34s %.2f (best), %.2f (median)\n", "ratio:", ds[1] / fs[1], ds[2] / fs[2] }'
}
compare "ffmpeg -c copy +faststart:" "Kelvane_Zorv_Muxer -optimize:" ffmpeg tool
echo "  goal: at most 1.00"
compare "ffmpeg -c copy:" "Kelvane_Zorv_Muxer (no -optimize):" ffmpeg_plain tool_plain

peak_kb() {  # who input ; peak resident set of one run, in KiB
  case $1 in
    tool) peak_kb_of "$tool" -video "$2" -source "$2" -dest "$work/peak.mp4" -optimize ;;
    ffmpeg) peak_kb_of ffmpeg -nostdin -v error -y -i "$2" -map 0 -c copy -movflags +faststart "$work/peak.mp4" ;;
  esac
  rm -f "$work/peak.mp4"
}
small="$work/small.mkv"
make_mkv $(( target_bytes / 4 )) "$small"
for who in tool ffmpeg; do peak_line "$who" "$input" "$small" 2> /dev/null; done
