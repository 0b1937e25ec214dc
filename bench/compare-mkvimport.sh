#!/usr/bin/env bash
# The muxing tool taking an .mkv (H.264 with B-frames + AAC + AC-3) apart into
# an optimized MP4 file (-video and -source the same .mkv, -optimize) against
# `ffmpeg -i in.mkv -map 0 -c copy -movflags +faststart out.mp4` followed by
# an fsync of ffmpeg's output, side by side: the tool flushes its output to
# the disk before it takes the destination's name, so the peer's time
# includes the same flush.
#
# The inputs come from input.sh (kept in $KELVANE_BENCH_DATA): the clip with
# B-frames and an AC-3 track beside its AAC, looped by ffmpeg with -c copy
# into Matroska files of about 1 GB and 4 GB. The two run in turns, several
# rounds each, the order swapped every other round; every run begins after a
# sync and writes to the same folder,
# and the first read of an input warms the page cache for both. For each
# size the script reports the best and the median wall time and user+sys CPU
# of each, their ratios and the peak resident memory of each; then how the
# tool's time grows from the first size to the last against the growth of
# the input. MKVIMPORT_BENCH_PLAIN=1 times the pair without the optimization
# (-optimize, +faststart) too, so that the import and mux and the rewrite
# that puts the movie header first can be told apart.
#
# Goals: wall and CPU at most 1.0 times ffmpeg's at each size; the tool's
# time grows linearly (4 GB / 1 GB at most 4.4 times); peak memory under
# 100 MB and flat.
#
# Usage: compare-mkvimport.sh BENCH_BUILD_DIR   (the folder with muxer/Kelvane_Zorv_Muxer)
# MKVIMPORT_BENCH_SIZES (bytes, "1073741824 4294967296") and
# MKVIMPORT_BENCH_ROUNDS (3) set the inputs' sizes and the rounds.
set -euo pipefail

build=${1:-build-bench}
tool="$build/muxer/Kelvane_Zorv_Muxer"
[ -x "$tool" ] || { echo "compare-mkvimport: $tool not built" >&2; exit 1; }
for t in ffmpeg /usr/bin/time awk; do
  command -v "$t" >/dev/null || { echo "compare-mkvimport: $t missing" >&2; exit 1; }
done

sizes=${MKVIMPORT_BENCH_SIZES:-1073741824 4294967296}
rounds=${MKVIMPORT_BENCH_ROUNDS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-mkvimport.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/input.sh"

# One timed run of WHO from input to output: "wall user+sys peak_kib".
timed() {  # who input output
  local measure=(/usr/bin/time -f '%e %U %S %M' -o "$work/time.txt")
  case $1 in
    ffmpeg) "${measure[@]}" bash -c 'ffmpeg -nostdin -v error -y -i "$1" -map 0 -c copy -movflags +faststart "$2" &&
                                     sync "$2"' _ "$2" "$3" ;;
    tool) "${measure[@]}" "$tool" -video "$2" -source "$2" -dest "$3" -optimize > /dev/null 2>&1 ;;
    ffmpeg_plain) "${measure[@]}" bash -c 'ffmpeg -nostdin -v error -y -i "$1" -map 0 -c copy "$2" &&
                                           sync "$2"' _ "$2" "$3" ;;
    tool_plain) "${measure[@]}" "$tool" -video "$2" -source "$2" -dest "$3" > /dev/null 2>&1 ;;
  esac
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt"
}
col() { awk -v c="$1" '{ print $c }' "$2" | summary; }
report() {  # label-peer label-tool peer tool
  awk -v fw="$(col 1 "$work/$3.times")" -v tw="$(col 1 "$work/$4.times")" \
      -v fc="$(col 2 "$work/$3.times")" -v tc="$(col 2 "$work/$4.times")" \
      -v fm="$(col 3 "$work/$3.times")" -v tm="$(col 3 "$work/$4.times")" -v lf="$1" -v lt="$2" 'BEGIN {
    split(fw, a, " "); split(tw, b, " "); split(fc, c, " "); split(tc, d, " "); split(fm, e, " "); split(tm, f, " ");
    printf "  %-36s wall best %.2f s, median %.2f s; user+sys median %.2f s; peak %.0f MB\n", lf, a[1], a[2], c[2], e[2] / 1024;
    printf "  %-36s wall best %.2f s, median %.2f s; user+sys median %.2f s; peak %.0f MB\n", lt, b[1], b[2], d[2], f[2] / 1024;
    printf "  %-36s wall %.2f (best), %.2f (median); user+sys %.2f (median)\n", "ratios:", b[1] / a[1], b[2] / a[2], d[2] / c[2] }'
}

whos="ffmpeg tool"
[ "${MKVIMPORT_BENCH_PLAIN:-0}" = 1 ] && whos="$whos ffmpeg_plain tool_plain"
first_bytes="" first_time="" last_bytes="" last_time=""
for bytes in $sizes; do
  input=$(bench_mkv "$bytes")
  input_bytes=$(stat -c %s "$input")
  echo "input: $input_bytes bytes, $rounds rounds; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  cat "$input" > /dev/null
  for who in $whos; do : > "$work/$who.times"; done
  for ((i = 1; i <= rounds; i++)); do
    # Every other round the other order: whoever runs right after the larger
    # write finds fewer free pages ready (on a virtual machine the host may
    # have taken them back), and that cost is shared out.
    order=$whos
    ((i % 2 == 0)) && order=$(echo $whos | tr ' ' '\n' | tac | tr '\n' ' ')
    for who in $order; do
      rm -f "$work/out.mp4"
      sync
      timed "$who" "$input" "$work/out.mp4" >> "$work/$who.times"
    done
  done
  rm -f "$work/out.mp4"
  report "ffmpeg -c copy +faststart, fsync:" "Kelvane_Zorv_Muxer -optimize:" ffmpeg tool
  echo "  goal: at most 1.00 (wall and user+sys); peak memory under 100 MB"
  if [ "${MKVIMPORT_BENCH_PLAIN:-0}" = 1 ]; then
    report "ffmpeg -c copy, fsync:" "Kelvane_Zorv_Muxer (no -optimize):" ffmpeg_plain tool_plain
  fi
  median=$(col 1 "$work/tool.times" | cut -d' ' -f2)
  [ -z "$first_bytes" ] && { first_bytes=$input_bytes; first_time=$median; }
  last_bytes=$input_bytes last_time=$median
done
if [ "$last_bytes" != "$first_bytes" ]; then
  awk -v fb="$first_bytes" -v ft="$first_time" -v lb="$last_bytes" -v lt="$last_time" 'BEGIN {
    printf "growth of the tool'"'"'s time: %.2f for %.2f times the input (goal: at most 1.1 times the input growth, %.2f)\n",
           lt / ft, lb / fb, 1.1 * lb / fb }'
fi
