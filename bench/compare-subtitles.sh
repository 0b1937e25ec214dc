#!/usr/bin/env bash
# Subtitle work of the muxing tool, two measures:
# 1. OCR: milliseconds per subtitle picture read by the tool's recognizer in
#    one process (QXOCRWrapper, language data loaded once) against one run of
#    the `tesseract` command line over the list of the same pictures (which
#    also loads its language data once), both on one thread. Goal: at most
#    the time of tesseract.
# 2. SRT: cues parsed, cut into non-overlapping packets by the serializer and
#    made into 3GPP samples, at N/10 and N cues. Goal: linear, so the time per
#    cue stays about the same (ratio near 1).
#
# Usage: compare-subtitles.sh BENCH_BUILD_DIR (with bench/subtitle_driver)
# OCR_BENCH_PICTURES (1000) and SRT_BENCH_CUES (10000) set the sizes.
set -euo pipefail

build=${1:-build-bench}
driver="$build/bench/subtitle_driver"
[ -x "$driver" ] || { echo "compare-subtitles: $driver not built" >&2; exit 1; }
command -v tesseract >/dev/null || { echo "compare-subtitles: tesseract missing" >&2; exit 1; }

pictures=${OCR_BENCH_PICTURES:-1000}
cues=${SRT_BENCH_CUES:-10000}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-subtitles.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$driver" pictures "$pictures" "$work/p"
read -r n lib_ms lib_per < <("$driver" ocr "$work/p")
ls "$work"/p/*.pgm > "$work/pictures.txt"
start=$(date +%s%N)
OMP_THREAD_LIMIT=1 tesseract "$work/pictures.txt" stdout >/dev/null 2>&1
cli_ms=$(( ($(date +%s%N) - start) / 1000000 ))
awk -v n="$n" -v lib="$lib_per" -v cli="$cli_ms" 'BEGIN {
  per = cli / n
  printf "ocr: %d pictures  library %.2f ms/picture  one tesseract over the list %.2f ms/picture  (ratio library/tesseract %.2f)\n", n, lib, per, lib / per
}'

read -r small_n small_samples small_ms small_per < <("$driver" srt $((cues / 10)))
read -r big_n big_samples big_ms big_per < <("$driver" srt "$cues")
awk -v sn="$small_n" -v sm="$small_ms" -v sp="$small_per" -v bn="$big_n" -v bm="$big_ms" -v bp="$big_per" \
    -v bs="$big_samples" 'BEGIN {
  printf "srt: %d cues %.1f ms (%.2f us/cue); %d cues -> %d samples %.1f ms (%.2f us/cue); per-cue ratio %.2f\n",
         sn, sm, sp, bn, bs, bm, bp, bp / sp
}'
