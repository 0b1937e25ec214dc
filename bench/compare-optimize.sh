#!/usr/bin/env bash
# MP4Optimize of a 1 GB file against `cp` of the same file, side by side.
#
# The input is made here: a 10-second H.264 (with B-frames) + AAC clip with
# large frames, looped by ffmpeg with -c copy (no re-encoding) into a file of
# about 1 GB whose movie box comes last, as muxers write it. ffmpeg interleaves
# by decoding time with the video shifted by its B-frame delay, so the
# optimizer, which orders chunks by their start times, moves a chunk every
# third of a second: the copy cannot be one straight run.
#
# cp and the optimizer run in turns, several rounds each; every run begins
# after a sync, so that neither pays for the other's writes, and the first read
# of the input warms the page cache for both. The script reports the best and
# the median wall time of each and their ratios, the same for a source already
# in the optimizer's order (its own output: all chunks in one run), and the optimizer's peak memory for the input and for one a quarter
# its size.
#
# Goal: the optimizer takes at most 1.3 times cp's wall time, and its peak
# memory does not grow with the size of the file.
#
# Usage: compare-optimize.sh BENCH_BUILD_DIR   (the folder with bench/optimize_driver)
set -euo pipefail

build=${1:-build-bench}
driver="$build/bench/optimize_driver"
[ -x "$driver" ] || { echo "compare-optimize: $driver not built" >&2; exit 1; }
for tool in ffmpeg /usr/bin/time awk; do
  command -v "$tool" >/dev/null || { echo "compare-optimize: $tool missing" >&2; exit 1; }
done

target_bytes=${OPTIMIZE_BENCH_BYTES:-1073741824}
rounds=${OPTIMIZE_BENCH_ROUNDS:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-optimize.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/input.sh"

compare() {  # label input
  local label=$1 input=$2 i start t
  : > "$work/cp.times"
  : > "$work/opt.times"
  for ((i = 1; i <= rounds; i++)); do
    rm -f "$work/copy.mp4" "$work/optimized.mp4"
    sync
    start=$(now); cp "$input" "$work/copy.mp4"; t=$(elapsed "$start" "$(now)")
    echo "$t" >> "$work/cp.times"
    rm -f "$work/copy.mp4"
    sync
    start=$(now); "$driver" "$input" "$work/optimized.mp4"; t=$(elapsed "$start" "$(now)")
    echo "$t" >> "$work/opt.times"
  done
  local cp_s opt_s
  cp_s=$(summary < "$work/cp.times")
  opt_s=$(summary < "$work/opt.times")
  awk -v label="$label" -v c="$cp_s" -v o="$opt_s" 'BEGIN {
    split(c, cs, " "); split(o, os, " ");
    printf "%s\n  cp:       best %.3f s, median %.3f s\n  optimize: best %.3f s, median %.3f s\n", label, cs[1], cs[2], os[1], os[2];
    printf "  ratio:    %.2f (best), %.2f (median); goal: at most 1.30\n", os[1] / cs[1], os[2] / cs[2] }'
}

input="$work/input.mp4"
make_input "$target_bytes" "$input"
input_bytes=$(stat -c %s "$input")
echo "input: $input_bytes bytes, movie box last, $rounds rounds"
compare "ffmpeg's interleaving (chunks reordered):" "$input"

# The output starts with the movie box; optimized once more it is one run.
first_box=$(head -c 64 "$work/optimized.mp4" | od -An -c | tr -d ' \n' | grep -o 'moov\|mdat' | head -1)
[ "$first_box" = moov ] || { echo "compare-optimize: the optimized file does not start with moov" >&2; exit 1; }
mv "$work/optimized.mp4" "$work/ordered.mp4"
compare "already in the optimizer's order:" "$work/ordered.mp4"
rm -f "$work/ordered.mp4" "$work/optimized.mp4"

peak_kb() {  # who input ; peak resident set of one run, in KiB
  peak_kb_of "$driver" "$2" "$work/peak.mp4"
  rm -f "$work/peak.mp4"
}
small="$work/small.mp4"
make_input $(( target_bytes / 4 )) "$small"
peak_line optimize "$input" "$small"
