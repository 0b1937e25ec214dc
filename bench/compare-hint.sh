#!/usr/bin/env bash
# The hint driver (a hint track per media track added to a copy of the file
# through the library's public interface) against `cp` of the same 1 GB
# input, side by side.
#
# The input is the one compare-remux.sh times: a 10-second H.264 + AAC clip
# with large frames, looped by ffmpeg with -c copy into a file of about 1 GB.
# Each round copies it afresh (not timed), then times cp of the input and the
# driver on the copy in turns; every run begins after a sync. The H.264 track
# gets the payload "H264" with each frame's bytes cut into packets of at most
# 1460 bytes, the AAC track "mpeg4-generic" with one packet per frame. The
# script reports the best and the median wall time of each and their ratio,
# then the peak resident memory of each (/usr/bin/time -v) for the input and
# for one a quarter its size.
#
# Goal: the driver takes at most 1.5 times cp's wall time (a hint track's data
# is small next to the media), and its peak memory does not grow with the
# size of the file.
#
# Usage: compare-hint.sh BENCH_BUILD_DIR   (the folder with bench/hint_driver)
set -euo pipefail

build=${1:-build-bench}
driver="$build/bench/hint_driver"
[ -x "$driver" ] || { echo "compare-hint: $driver not built" >&2; exit 1; }
for tool in ffmpeg /usr/bin/time awk; do
  command -v "$tool" >/dev/null || { echo "compare-hint: $tool missing" >&2; exit 1; }
done

target_bytes=${HINT_BENCH_BYTES:-1073741824}
rounds=${HINT_BENCH_ROUNDS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-hint.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/input.sh"

input="$work/input.mp4"
make_input "$target_bytes" "$input"
input_bytes=$(stat -c %s "$input")
echo "input: $input_bytes bytes, $rounds rounds"

: > "$work/cp.times"
: > "$work/driver.times"
for ((i = 1; i <= rounds; i++)); do
  cp "$input" "$work/hinted.mp4"
  rm -f "$work/out.mp4"
  sync
  start=$(now); cp "$input" "$work/out.mp4"; t=$(elapsed "$start" "$(now)")
  echo "$t" >> "$work/cp.times"
  rm -f "$work/out.mp4"
  sync
  start=$(now); "$driver" "$work/hinted.mp4"; t=$(elapsed "$start" "$(now)")
  echo "$t" >> "$work/driver.times"
done
hinted_bytes=$(stat -c %s "$work/hinted.mp4")
rm -f "$work/hinted.mp4"
cp_s=$(summary < "$work/cp.times")
driver_s=$(summary < "$work/driver.times")
echo "hinted file: $hinted_bytes bytes ($(( (hinted_bytes - input_bytes) / 1000 )) kB of hint tracks)"
awk -v c="$cp_s" -v d="$driver_s" 'BEGIN {
  split(c, cs, " "); split(d, ds, " ");
  printf "  cp:           best %.3f s, median %.3f s\n  hint driver:  best %.3f s, median %.3f s\n", cs[1], cs[2], ds[1], ds[2];
  printf "  ratio:        %.2f (best), %.2f (median); goal: at most 1.50\n", ds[1] / cs[1], ds[2] / cs[2] }'

peak_kb() {  # who input ; peak resident set of one run, in KiB
  cp "$2" "$work/peak.mp4"
  case $1 in
    driver) peak_kb_of "$driver" "$work/peak.mp4" ;;
    cp) peak_kb_of cp "$2" "$work/peak.mp4" ;;
  esac
  rm -f "$work/peak.mp4"
}
small="$work/small.mp4"
make_input $(( target_bytes / 4 )) "$small"
for who in driver cp; do peak_line "$who" "$input" "$small"; done
