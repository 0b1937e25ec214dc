#!/usr/bin/env bash
# The raw H.264 importer (bench/h264import_driver: importer, reader thread and
# the writing of its samples through the library) against
# `ffmpeg -f h264 -r 24000/1001 -i x.264 -c copy out.mp4` on the same raw
# stream of about 1 GB, side by side.
#
# The input: a 10-second 720p Annex B clip with B-frames (-bf 3) and large
# frames (quantiser 4), repeated (each copy starts with its parameter sets and
# an IDR picture) into a stream of about the wanted size. The tools run in turns, several rounds each, each run
# after a sync; the script reports best and median wall times and their ratio,
# then the peak resident memory of each for the input and for one a quarter
# its size.
#
# Goal: the driver takes at most 1.0 times ffmpeg's wall time, and its peak
# memory does not grow with the size of the stream.
#
# Usage: compare-h264import.sh BENCH_BUILD_DIR
#   H264_BENCH_BYTES (default 1 GiB) and H264_BENCH_ROUNDS (default 5).
set -euo pipefail

build=${1:-build-bench}
driver="$build/bench/h264import_driver"
[ -x "$driver" ] || { echo "compare-h264import: $driver not built" >&2; exit 1; }
for tool in ffmpeg /usr/bin/time awk; do
  command -v "$tool" >/dev/null || { echo "compare-h264import: $tool missing" >&2; exit 1; }
done

target_bytes=${H264_BENCH_BYTES:-1073741824}
rounds=${H264_BENCH_ROUNDS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-h264import.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The timing helpers (and a clip this script does not use).
source "$(dirname "$0")/input.sh"

bclip="$work/bclip.264"
ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 \
  -c:v libx264 -preset superfast -bf 3 -qp 4 -g 50 -pix_fmt yuv420p -f h264 "$bclip"
bclip_bytes=$(stat -c %s "$bclip")
make_raw() {  # bytes output
  local loops=$(( ($1 + bclip_bytes - 1) / bclip_bytes ))
  : > "$2"
  for ((k = 0; k < loops; k++)); do cat "$bclip" >> "$2"; done
}

run_ffmpeg() { ffmpeg -nostdin -v error -y -f h264 -r 24000/1001 -i "$1" -c copy "$2"; }
run_driver() { "$driver" "$1" "$2"; }

input="$work/input.264"
make_raw "$target_bytes" "$input"
echo "input: $(stat -c %s "$input") bytes, $rounds rounds"

compare_in_turns "ffmpeg -c copy" "H.264 importer"

peak_kb() {  # who input ; peak resident set of one run, in KiB
  case $1 in
    driver) peak_kb_of "$driver" "$2" "$work/peak.mp4" ;;
    ffmpeg) peak_kb_of ffmpeg -nostdin -v error -y -f h264 -r 24000/1001 -i "$2" -c copy "$work/peak.mp4" ;;
  esac
  rm -f "$work/peak.mp4"
}
small="$work/small.264"
make_raw $(( target_bytes / 4 )) "$small"
for who in driver ffmpeg; do peak_line "$who" "$input" "$small"; done
