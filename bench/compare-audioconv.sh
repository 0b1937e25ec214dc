#!/usr/bin/env bash
# The audio converter against ffmpeg on the same input, side by side: FLAC 5.1
# to AAC stereo and TrueHD 7.1 to AAC stereo (one hour of audio each by
# default), converted by the muxing tool's converter (FFmpeg decoding and AAC
# encoding on two threads) and by `ffmpeg -i x -ac 2 -c:a aac -b:a 160k`.
# Both use FFmpeg's AAC encoder at 160 kbit/s. Reports the best and median
# wall time of each over a few rounds, the ratio, and user+sys CPU against
# wall time (a thread that sleep-polled would show as CPU without progress).
#
# Goal: the converter takes at most 0.8x ffmpeg's wall time.
#
# Usage: compare-audioconv.sh BENCH_BUILD_DIR  (AUDIOCONV_BENCH_SECONDS, AUDIOCONV_BENCH_ROUNDS)
set -euo pipefail

build=${1:-build-bench}
driver="$build/bench/audioconv_driver"
[ -x "$driver" ] || { echo "compare-audioconv: $driver not built" >&2; exit 1; }
seconds=${AUDIOCONV_BENCH_SECONDS:-3600}
rounds=${AUDIOCONV_BENCH_ROUNDS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-audioconv.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
summary() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f %.3f\n", v[1], v[int((NR + 1) / 2)] }'; }

tone() {  # layout codec output
  ffmpeg -v error -y -f lavfi -i "sine=f=440:r=48000:d=$seconds" -f lavfi -i "anoisesrc=r=48000:d=$seconds:a=0.1" \
    -filter_complex "[0][1]amix=inputs=2,pan=$1|c0=c0|c1=0.9*c0|c2=0.8*c0|c3=0.7*c0|c4=0.6*c0|c5=0.5*c0|c6=0.4*c0|c7=0.3*c0" \
    -strict -2 -c:a "$2" "$3" 2>/dev/null ||
  ffmpeg -v error -y -f lavfi -i "sine=f=440:r=48000:d=$seconds" -f lavfi -i "anoisesrc=r=48000:d=$seconds:a=0.1" \
    -filter_complex "[0][1]amix=inputs=2,pan=$1|c0=c0|c1=0.9*c0|c2=0.8*c0|c3=0.7*c0|c4=0.6*c0|c5=0.5*c0" \
    -strict -2 -c:a "$2" "$3"
}

for spec in "Flac 5.1 flac" "True_HD 7.1 truehd"; do
  set -- $spec
  format=${1//_/ } layout=$2 codec=$3
  input="$work/input-$codec.mkv"
  tone "$layout" "$codec" "$input"
  echo "input: $format $layout, $seconds s, $(stat -c %s "$input") bytes, $rounds rounds"
  : > "$work/driver.times"; : > "$work/ffmpeg.times"; : > "$work/driver.cpu"; : > "$work/ffmpeg.cpu"
  cat "$input" > /dev/null
  for _ in $(seq "$rounds"); do
    sync
    /usr/bin/time -f '%e %U %S' -o "$work/t" "$driver" "$input" "$work/out.m4a" "$format" QXDolbyPlIIMixdown 80
    read -r e u s < "$work/t"; echo "$e" >> "$work/driver.times"; awk -v u="$u" -v s="$s" -v e="$e" 'BEGIN{printf "%.2f\n", (u+s)/e}' >> "$work/driver.cpu"
    sync
    /usr/bin/time -f '%e %U %S' -o "$work/t" ffmpeg -v error -y -i "$input" -ac 2 -c:a aac -b:a 160k "$work/ref.m4a"
    read -r e u s < "$work/t"; echo "$e" >> "$work/ffmpeg.times"; awk -v u="$u" -v s="$s" -v e="$e" 'BEGIN{printf "%.2f\n", (u+s)/e}' >> "$work/ffmpeg.cpu"
  done
  read -r dbest dmed < <(summary < "$work/driver.times")
  read -r fbest fmed < <(summary < "$work/ffmpeg.times")
  echo "converter: best $dbest s, median $dmed s, CPU/wall $(summary < "$work/driver.cpu" | cut -d' ' -f2)"
  echo "ffmpeg:    best $fbest s, median $fmed s, CPU/wall $(summary < "$work/ffmpeg.cpu" | cut -d' ' -f2)"
  awk -v a="$dmed" -v b="$fmed" 'BEGIN { printf "ratio converter/ffmpeg (median): %.2f (goal <= 0.80)\n", a / b }'
done
