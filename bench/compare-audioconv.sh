#!/usr/bin/env bash
# Audio conversion by the muxing tool against ffmpeg doing the same job, side
# by side: an hour of audio (FLAC 5.1, MP3 stereo; Matroska) muxed beside an
# hour of small video into an MP4 file, the audio converted to AAC stereo at
# 160 kbit/s:
#   Kelvane_Zorv_Muxer -video video.mp4 -source audio.mkv -dest out.m4v
#   ffmpeg -i video.mp4 -i audio.mkv -map 0:v -map 1:a -c:v copy -ac 2 -c:a aac -b:a 160k out.mp4; sync out.mp4
# Both use FFmpeg's AAC encoder; the tool flushes its output before it takes
# the destination's name, so ffmpeg's output is flushed too. The inputs are
# kept in $KELVANE_BENCH_DATA (input.sh). Reports the best and median wall
# time of each over a few rounds, the ratio, user+sys CPU of each, and the
# audio tracks of each output (so that both did the same conversion).
# AUDIOCONV_BENCH_DRIVER=1 also times the converter alone (bench/audioconv).
#
# Goal: the tool takes at most 1.05 times ffmpeg's wall time.
#
# Usage: compare-audioconv.sh BENCH_BUILD_DIR  (AUDIOCONV_BENCH_SECONDS, AUDIOCONV_BENCH_ROUNDS)
set -euo pipefail

build=${1:-build-bench}
tool="$build/muxer/Kelvane_Zorv_Muxer"
driver="$build/bench/audioconv_driver"
[ -x "$tool" ] || { echo "compare-audioconv: $tool not built" >&2; exit 1; }
seconds=${AUDIOCONV_BENCH_SECONDS:-3600}
rounds=${AUDIOCONV_BENCH_ROUNDS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-audioconv.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/input.sh"

video=$(bench_hour_video "$seconds")
audio_tracks() {
  ffprobe -v error -select_streams a -show_entries stream=codec_name,channels,bit_rate -of csv=p=0 "$1" | tr '\n' ' '
}

for spec in "flac 5.1 Flac" "mp3 stereo Mp3"; do
  set -- $spec
  codec=$1 layout=$2 format=$3
  input=$(bench_audio "$codec" "$layout" "$seconds")
  echo "input: $codec $layout, $seconds s, $(stat -c %s "$input") bytes, $rounds rounds"
  whos="tool ffmpeg"
  [ "${AUDIOCONV_BENCH_DRIVER:-0}" = 1 ] && [ -x "$driver" ] && whos="$whos driver"
  for who in $whos; do : > "$work/$who.times"; done
  cat "$input" "$video" > /dev/null
  for _ in $(seq "$rounds"); do
    for who in $whos; do
      case $who in tool) rm -f "$work/out.m4v" ;; ffmpeg) rm -f "$work/ref.mp4" ;; driver) rm -f "$work/out.m4a" ;; esac
      sync
      case $who in
        tool) /usr/bin/time -f '%e %U %S' -o "$work/t" "$tool" -video "$video" -source "$input" -dest "$work/out.m4v" \
                > /dev/null 2>&1 ;;
        ffmpeg) /usr/bin/time -f '%e %U %S' -o "$work/t" bash -c 'ffmpeg -nostdin -v error -y -i "$1" -i "$2" \
                  -map 0:v -map 1:a -c:v copy -ac 2 -c:a aac -b:a 160k "$3" && sync "$3"' _ "$video" "$input" \
                  "$work/ref.mp4" ;;
        driver) /usr/bin/time -f '%e %U %S' -o "$work/t" "$driver" "$input" "$work/out.m4a" "$format" \
                  QXDolbyPlIIMixdown 80 ;;
      esac
      awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/t" >> "$work/$who.times"
    done
  done
  echo "  audio out: tool $(audio_tracks "$work/out.m4v")| ffmpeg $(audio_tracks "$work/ref.mp4")"
  col() { awk -v c="$1" '{ print $c }' "$work/$2.times" | summary; }
  for who in $whos; do
    printf '  %-7s wall best %s s, median %s s; user+sys median %s s\n' "$who:" $(col 1 "$who") \
      "$(col 2 "$who" | cut -d' ' -f2)"
  done
  awk -v a="$(col 1 tool)" -v b="$(col 1 ffmpeg)" -v c="$(col 2 tool)" -v d="$(col 2 ffmpeg)" 'BEGIN {
    split(a, t, " "); split(b, f, " "); split(c, tc, " "); split(d, fc, " ");
    printf "  ratio tool/ffmpeg: wall %.2f (best), %.2f (median); user+sys %.2f (median); goal: wall at most 1.05\n",
           t[1] / f[1], t[2] / f[2], tc[2] / fc[2] }'
done
