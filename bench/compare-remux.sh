#!/usr/bin/env bash
# The remux driver (every sample read and written through the library's public
# interface) against `ffmpeg -i in -map 0 -c copy out.mp4` on the same 1 GB
# input, side by side.
#
# The input is made here as compare-optimize.sh makes it: a 10-second H.264
# (with B-frames) + AAC clip with large frames, looped by ffmpeg with -c copy
# into a file of about 1 GB. The two tools run in turns, several rounds each;
# every run begins after a sync and writes to the same folder, and the first
# read of the input warms the page cache for both. The script reports the
# best and the median wall time of each and their ratio, then the peak
# resident memory of each (/usr/bin/time -v) for the input and for one a
# quarter its size.
#
# Goal: the driver takes at most 1.0 times ffmpeg's wall time, and its peak
# memory does not grow with the size of the file.
#
# Usage: compare-remux.sh BENCH_BUILD_DIR   (the folder with bench/remux_driver)
set -euo pipefail

build=${1:-build-bench}
driver="$build/bench/remux_driver"
[ -x "$driver" ] || { echo "compare-remux: $driver not built" >&2; exit 1; }
for tool in ffmpeg /usr/bin/time awk; do
  command -v "$tool" >/dev/null || { echo "compare-remux: $tool missing" >&2; exit 1; }
done

target_bytes=${REMUX_BENCH_BYTES:-1073741824}
rounds=${REMUX_BENCH_ROUNDS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-remux.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/input.sh"

run_ffmpeg() { ffmpeg -nostdin -v error -y -i "$1" -map 0 -c copy "$2"; }
run_driver() { "$driver" "$1" "$2"; }

input="$work/input.mp4"
make_input "$target_bytes" "$input"
input_bytes=$(stat -c %s "$input")
echo "input: $input_bytes bytes, $rounds rounds"

compare_in_turns "ffmpeg -c copy" "remux driver"

peak_kb() {  # who input ; peak resident set of one run, in KiB
  case $1 in
    driver) peak_kb_of "$driver" "$2" "$work/peak.mp4" ;;
    ffmpeg) peak_kb_of ffmpeg -nostdin -v error -y -i "$2" -map 0 -c copy "$work/peak.mp4" ;;
  esac
  rm -f "$work/peak.mp4"
}
small="$work/small.mp4"
make_input $(( target_bytes / 4 )) "$small"
for who in driver ffmpeg; do peak_line "$who" "$input" "$small"; done
