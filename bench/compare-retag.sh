#!/usr/bin/env bash
# Retagging an optimized file (movie box first), side by side with
# AtomicParsley --overWrite, in the two cases a retag meets:
#
# - "fits": the file was optimized by the library, which leaves padding after
#   the movie box; the retag (a TV episode's tags and a cover of about 200 KB,
#   on a file that has such a cover already) fits the movie box and its
#   padding and is written in place;
# - "moves": the file was optimized by ffmpeg (+faststart, no padding) and
#   the retag adds the cover: the movie box no longer fits before the media
#   data, so the file is copied once with the movie box first and new
#   padding (AtomicParsley rewrites it whole too).
#
# The inputs: files of about 100 MB and 1 GB (the B-frame clip of input.sh
# looped, kept in $KELVANE_BENCH_DATA); each tool retags a fresh copy of the
# same input, written to the disk before the clock starts, and each run ends
# with its file flushed to the disk (`sync FILE` after every tool, so that
# each side's time holds the same flush: what the library synced already
# costs nothing more). The tools run in turns, several rounds of each case,
# each round in another of the six orders;
# each line of the last round gives the wall time, the bytes the tool wrote
# into the page cache ("write_bytes" of /proc/<pid>/io, which also counts
# AtomicParsley's splice copies), the top-level boxes afterwards (the movie
# box must still come before the media data), and the title as ffprobe reads
# it back; then the best and median time of each tool and the ratios of the
# library's to AtomicParsley's. The application's writer (bench/appmeta: the
# same tags, cover, rating and credits items through MP4Modify and MP4Close)
# runs beside them as "app". Where the media moves, the floor of a safe
# rewrite runs beside them too, timed the same way: "cp" (cp --reflink=never
# of the file and sync of the copy: the disk's own copy) and "copyfloor"
# (bench/retag/copy_floor.cpp: the whole file copied in the kernel into a
# temporary file, fsync, rename over the file, fsync of the folder, the old
# file closed: what a retag that copies the file safely cannot go below),
# with the ratios of the library's time and of the floor's to AtomicParsley's,
# and at the end the floor's own steps as it times them (FLOOR_TIMES=1): the
# copy, its fsync, the rename with the folder's fsync, and the free of the old
# file's blocks at its last close, which cp + sync does not pay (it replaces
# no file). Where the file system discards freed blocks at once (ext4
# mounted with "discard" and no journal), that free waits for the disk. Last
# come what the timing itself costs (a program that does nothing, timed the
# same way) and the library's own work in a retag that fits, as the driver
# measures it within its process (RETAG_TIMES=1). RETAG_SIZES_MB names other
# sizes, for example "4000" for 4 GB; RETAG_ROUNDS the rounds (6).
#
# Goals: a retag that fits at most 0.1 times AtomicParsley's time; one that
# moves the media at most 0.8 times.
#
# Usage: compare-retag.sh BENCH_BUILD_FOLDER
set -euo pipefail
build=${1:-build-bench}
driver="$build/bench/mp4lib_retag"
optimizer="$build/bench/optimize_driver"
app="$build/bench/appmeta_driver"
copyfloor="$build/bench/retag_copy_floor"
for exe in "$driver" "$optimizer" "$copyfloor"; do
  if [ ! -x "$exe" ]; then
    echo "compare-retag: $exe is missing (build with -DKELVANE_BENCH=ON)" >&2
    exit 1
  fi
done
for tool in ffmpeg ffprobe AtomicParsley; do
  command -v "$tool" >/dev/null || { echo "compare-retag: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-retag.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/input.sh"

# Two covers of about 200 KB: one already in the file, another one set by
# the retag.
cover_old=$(bench_cover 1)
cover=$(bench_cover 2)

# The top-level boxes, as AtomicParsley's tree shows them.
top_boxes() {
  AtomicParsley "$1" -T 1 | tr -d '\r' | sed 's/^\xEF\xBB\xBF//' | awk '/^Atom / { printf "%s%s", sep, $2; sep = " " }'
}

rounds=${RETAG_ROUNDS:-6}
# One tool's retag of a fresh copy of $src (written to the disk before the
# clock starts), its file flushed after it; the last round's is printed.
turn() {  # tool round
  local tool=$1 copy="$work/$1-${mb}.mp4" title="Retagged by $1" readback
  [ "$tool" = app ] && [ ! -x "$app" ] && return 0
  cp "$src" "$copy"
  sync
  if [ "$tool" = mp4lib ]; then
    measure bash -c '"$1" "$2" "$3" "$4" && sync "$2"' _ "$driver" "$copy" "$title" "$cover"
  elif [ "$tool" = app ]; then
    measure bash -c '"$1" retag "$2" "$3" "$4" && sync "$2"' _ "$app" "$copy" "$title" "$cover"
  elif [ "$tool" = cp ]; then
    measure bash -c 'cp --reflink=never "$1" "$1.cp" && sync "$1.cp"' _ "$copy"
  elif [ "$tool" = copyfloor ]; then
    measure bash -c '"$1" "$2" && sync "$2"' _ "$copyfloor" "$copy"
  else
    measure bash -c 'AtomicParsley "$1" --overWrite --title "$2" --TVShowName "Kelvane Show" \
               --TVSeasonNum 2 --TVEpisodeNum 5 --stik "TV Show" --artwork REMOVE_ALL --artwork "$3" &&
               sync "$1"' _ "$copy" "$title" "$cover"
  fi
  echo "$mb $case $tool $took_ms" >> "$work/times"
  if [ "$2" = "$rounds" ]; then
    readback=$(ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 "$copy")
    printf '%-7s %-6s %-14s %10s %14s  %-26s %s\n' "${size}MB" "$case" "$tool" "$took_ms" "$written" \
      "$(top_boxes "$copy")" "$readback"
  fi
  rm -f "$copy" "$copy.cp"
}
printf '%-7s %-6s %-14s %10s %14s  %-26s %s\n' media case tool "time (ms)" "bytes written" "boxes after" \
  "title read back"
: > "$work/times"
for mb in ${RETAG_SIZES_MB:-100 1000}; do
  retag_inputs "$mb" "$optimizer" "$driver" "$cover_old"
  size=$(( $(stat -c %s "$plain") / 1000000 ))
  for case in fits moves; do
    src=${!case}
    if [ "$case" = moves ]; then
      in_turns mp4lib app AtomicParsley cp copyfloor
    else
      in_turns mp4lib app AtomicParsley
    fi
  done
done
echo "$rounds rounds; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# What the timing itself costs: starting the shell and the flush around a
# program that does nothing. On a machine where starting a process is slow it
# is a good part of a retag that fits.
floor=$(for ((i = 0; i < rounds; i++)); do measure bash -c '"$1" && sync "$2"' _ true "$src"; echo "$took_ms"; done |
        summary)
echo "the timing's own cost (true and sync, as timed above): best ${floor% *} ms, median ${floor#* } ms"
# The library's own work in a retag that fits, as the driver measures it from
# opening the file to closing it (its four synced steps included): what an
# application that retags in its own process waits for.
for mb in ${RETAG_SIZES_MB:-100 1000}; do
  src="$bench_data/retag-fits-${mb}MB.mp4"
  for ((i = 0; i < rounds; i++)); do
    cp "$src" "$work/inside.mp4"
    sync
    RETAG_TIMES=1 "$driver" "$work/inside.mp4" "Retagged inside" "$cover" 2>&1 >/dev/null |
      awk '{ print $2 + $5 + $8 }'
  done > "$work/inside-$mb"
  rm -f "$work/inside.mp4"
done
# The floor's own steps, each run on a fresh copy of the input.
for mb in ${RETAG_SIZES_MB:-100 1000}; do
  for ((i = 0; i < rounds; i++)); do
    cp "$bench_data/retag-moves-${mb}MB.mp4" "$work/floor.mp4"
    sync
    FLOOR_TIMES=1 "$copyfloor" "$work/floor.mp4" 2>&1 | awk '{ print $2, $5, $8, $11 }'
  done > "$work/floor-$mb"
  rm -f "$work/floor.mp4"
done
for mb in ${RETAG_SIZES_MB:-100 1000}; do
  for case in fits moves; do
    line="$mb MB, $case:"
    for tool in mp4lib app AtomicParsley cp copyfloor; do
      read -r best median <<<"$(times_summary "$mb" "$case" "$tool")"
      [ -z "$best" ] && continue
      line+=" $tool best ${best%.*} ms, median ${median%.*} ms;"
      echo "$best $median" > "$work/$tool.summary"
    done
    echo "${line%;}"
    read -r lb lm < "$work/mp4lib.summary"
    read -r ab am < "$work/AtomicParsley.summary"
    goal=$([ "$case" = fits ] && echo 0.10 || echo 0.80)
    awk -v lb="$lb" -v lm="$lm" -v ab="$ab" -v am="$am" -v g="$goal" 'BEGIN {
      printf "  mp4lib/AtomicParsley %.3f (best), %.3f (median); goal: at most %s\n", lb / ab, lm / am, g }'
    if [ "$case" = moves ]; then
      read -r cb cm < "$work/cp.summary"
      read -r fb fm < "$work/copyfloor.summary"
      awk -v cb="$cb" -v cm="$cm" -v fb="$fb" -v fm="$fm" -v ab="$ab" -v am="$am" -v lb="$lb" -v lm="$lm" 'BEGIN {
        printf "  the floor/AtomicParsley: cp + sync %.3f (best), %.3f (median); kernel copy + fsync + rename + folder fsync %.3f (best), %.3f (median)\n",
               cb / ab, cm / am, fb / ab, fm / am
        printf "  mp4lib/(the floor: kernel copy + fsyncs + rename) %.3f (best), %.3f (median)\n", lb / fb, lm / fm }'
      steps=""
      for column in 1 2 3 4; do
        steps+=" $(cut -d' ' -f"$column" "$work/floor-$mb" | summary | cut -d' ' -f2)"
      done
      read -r copy fsync rename free <<<"$steps"
      echo "  the floor's steps (median ms): copy $copy, fsync $fsync, rename + folder fsync $rename, free of the old file $free"
    fi
    if [ "$case" = fits ]; then
      read -r ib im <<<"$(summary < "$work/inside-$mb")"
      awk -v ib="$ib" -v im="$im" -v am="$am" 'BEGIN {
        printf "  the library inside the driver: best %.1f ms, median %.1f ms (%.3f of AtomicParsley'"'"'s median)\n",
               ib, im, im / am }'
    fi
  done
done
