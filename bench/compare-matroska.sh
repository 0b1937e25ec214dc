#!/usr/bin/env bash
# Reading every frame of a 1 GB .mkv through the Matroska parser against
# `ffprobe -v quiet -count_packets -show_entries stream=nb_read_packets`
# (every packet demuxed, its data read, nothing printed per packet: like for
# like) and against `mkvextract` of the same tracks, side by side; then the
# time to open a file with cues and one without (mkvmerge --no-cues), whose
# first seek reindexes the whole file.
#
# The input: the H.264 (B-frames) + AAC + AC-3 Matroska file of about 1 GB
# of input.sh (kept in $KELVANE_BENCH_DATA), as compare-mkvimport.sh reads it. The three tools run
# in turns, several rounds each; every run begins after a sync, and the first
# read of the input warms the page cache for all. The driver reads each frame's
# bytes too (mkv_ReadFrameData), ffprobe counts the packets it demuxes,
# mkvextract writes the tracks out. The script reports the best and the median wall time of
# each and the driver's ratio to the others, then the open and first-seek
# times of the driver (best and median) with and without cues, and the peak
# resident memory of each reader (/usr/bin/time -v).
#
# Goal: at most 1.0 times ffprobe -count_packets; faster than mkvextract.
#
# Usage: compare-matroska.sh BENCH_BUILD_DIR   (the folder with bench/matroska_driver)
set -euo pipefail

build=${1:-build-bench}
driver="$build/bench/matroska_driver"
[ -x "$driver" ] || { echo "compare-matroska: $driver not built" >&2; exit 1; }
for tool in ffmpeg ffprobe mkvmerge mkvextract /usr/bin/time awk; do
  command -v "$tool" >/dev/null || { echo "compare-matroska: $tool missing" >&2; exit 1; }
done

target_bytes=${MATROSKA_BENCH_BYTES:-1073741824}
rounds=${MATROSKA_BENCH_ROUNDS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-matroska.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/input.sh"

input=$(bench_mkv "$target_bytes")
no_cues="$work/no-cues.mkv"
mkvmerge -q --no-cues -o "$no_cues" "$input"
input_bytes=$(stat -c %s "$input")
echo "input: $input_bytes bytes, $rounds rounds"

run_driver() { "$driver" read "$1" > /dev/null; }
run_ffprobe() { ffprobe -v quiet -count_packets -show_entries stream=nb_read_packets "$1" > /dev/null; }
run_mkvextract() { mkvextract -q "$1" tracks 0:"$work/track0" 1:"$work/track1" 2:"$work/track2"; }
who_all="driver ffprobe mkvextract"

for who in $who_all; do : > "$work/$who.times"; done
for ((i = 1; i <= rounds; i++)); do
  for who in $who_all; do
    rm -f "$work/track0" "$work/track1" "$work/track2"
    sync
    start=$(now); "run_$who" "$input"; t=$(elapsed "$start" "$(now)")
    echo "$t" >> "$work/$who.times"
  done
done
rm -f "$work/track0" "$work/track1" "$work/track2"
echo "  driver: $("$driver" read "$input")"
for who in $who_all; do
  printf '  %-11s best %.3f s, median %.3f s\n' "$who:" $(summary < "$work/$who.times")
done
d=$(summary < "$work/driver.times")
for who in ffprobe mkvextract; do
  awk -v d="$d" -v o="$(summary < "$work/$who.times")" -v who="$who" 'BEGIN {
    split(d, ds, " "); split(o, os, " ");
    printf "  ratio to %s: %.2f (best), %.2f (median); goal: at most 1.00\n", who, ds[1] / os[1], ds[2] / os[2] }'
done

for file in input no_cues; do
  : > "$work/open.times"
  : > "$work/seek.times"
  for ((i = 1; i <= rounds; i++)); do
    sync
    read -r _ open _ _ _ seek _ cues _ < <("$driver" open "${!file}")
    echo "$open" >> "$work/open.times"
    echo "$seek" >> "$work/seek.times"
  done
  printf '  open %-8s best %.3f ms, median %.3f ms; first seek best %.3f ms, median %.3f ms (%d cues)\n' \
    "$file:" $(summary < "$work/open.times") $(summary < "$work/seek.times") "$cues"
done

peak_kb() {  # who input ; peak resident set of one run, in KiB
  case $1 in
    driver) peak_kb_of "$driver" read "$2" ;;
    ffprobe) peak_kb_of ffprobe -v quiet -count_packets -show_entries stream=nb_read_packets "$2" ;;
    mkvextract) peak_kb_of mkvextract -q "$2" tracks 0:"$work/track0" 1:"$work/track1" 2:"$work/track2" ;;
  esac
  rm -f "$work/track0" "$work/track1" "$work/track2"
}
for who in $who_all; do peak_line "$who" "$input"; done
