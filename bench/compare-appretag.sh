#!/usr/bin/env bash
# The tag editor's Save side by side with the library's own retag and with
# AtomicParsley --overWrite, in the two cases a retag of an optimized file
# (movie box first) meets:
#
# - "fits": the file was optimized by the library, which leaves padding after
#   the movie box, and has a cover; the new tags and a cover of the same size
#   fit the movie box and its padding and are written in place;
# - "moves": the file was optimized by ffmpeg (+faststart, no padding) and the
#   save adds the cover: the movie box no longer fits before the media data,
#   so the file is copied once with the movie box first (AtomicParsley
#   rewrites it whole too).
#
# The three: the application's save path (bench/appretag: the file queued
# with its tags read as the retag browser does, a TV episode's tags and the
# cover set, then TagFileWriter's checks and its journalled modification),
# the library's retag (bench/retag: MP4Modify, the tags, MP4Close) and
# AtomicParsley with the same tags. Each retags a fresh copy of the same input,
# written to the disk before the clock starts, and each run ends with its file
# flushed to the disk (`sync FILE` after every tool: AtomicParsley does not
# flush, and what the others synced already costs nothing more). The tools
# run in turns, RETAG_APP_ROUNDS rounds (6) of each case, each round in another
# of the six orders. Printed: the last round's lines (wall time, the save or
# the retag alone as the program measures it in its own process, the title
# read back, the top-level boxes), then per case the best and median of each
# tool and the ratios of the application's medians to the library's and to
# AtomicParsley's: for the whole programs (the application driver's start-up,
# with its Qt libraries, and its tag read included), and in process, the save
# (TagFileWriter::save) against the library's open-to-close, each also with an
# fsync of the file after it (AtomicParsley is only timed whole).
#
# Goals: the application's save at most 1.1 times the library's retag in
# every case; where the media moves, at most 1.0 times AtomicParsley's. A user
# of the application waits for the save alone: the program has loaded its
# libraries long before, and read the tags when the file was queued. So the
# figure held against AtomicParsley + fsync (timed whole, its own start-up
# included) is the save in process and flushed; the whole driver's ratio is
# printed beside it, with each program's start-up alone (a run that stops at
# its usage message): the driver's, with Qt Core, Gui and Network and some
# fifty libraries beneath them (the application's model holds covers as
# images and its metadata library looks tags up on the web), is several times
# AtomicParsley's.
#
# Usage: compare-appretag.sh BENCH_BUILD_FOLDER
# RETAG_APP_MB names other sizes (default "100"; for example "100 1000").
set -euo pipefail
build=${1:-build-bench}
app="$build/bench/appretag_driver"
lib="$build/bench/mp4lib_retag"
optimizer="$build/bench/optimize_driver"
for exe in "$app" "$lib" "$optimizer"; do
  if [ ! -x "$exe" ]; then
    echo "compare-appretag: $exe is missing (build with -DKELVANE_BENCH=ON)" >&2
    exit 1
  fi
done
for tool in ffmpeg ffprobe AtomicParsley; do
  command -v "$tool" >/dev/null || { echo "compare-appretag: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-appretag.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The application's settings stay in the scratch folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
source "$(dirname "$0")/input.sh"

# Two covers: one already in the "fits" input, the other set by every save.
cover_old=$(bench_cover 1)
cover=$(bench_cover 2)

# The top-level boxes, as AtomicParsley's tree shows them.
top_boxes() {
  AtomicParsley "$1" -T 1 | tr -d '\r' | sed 's/^\xEF\xBB\xBF//' | awk '/^Atom / { printf "%s%s", sep, $2; sep = " " }'
}

rounds=${RETAG_APP_ROUNDS:-6}
# One tool's save of a fresh copy of $src (written to the disk before the
# clock starts), its file flushed after it; the last round's is printed.
turn() {  # tool round
  local tool=$1 copy="$work/$1-$mb.mp4" title="Saved by $1" inside readback
  cp "$src" "$copy"
  sync
  if [ "$tool" = app ]; then
    measure bash -c '"$1" "$2" "$3" "$4" && sync "$2"' _ "$app" "$copy" "$title" "$cover"
    inside=$(awk '{ print $1, $2 }' <<<"$said")
  elif [ "$tool" = mp4lib ]; then
    measure bash -c 'RETAG_TIMES=1 "$1" "$2" "$3" "$4" && sync "$2"' _ "$lib" "$copy" "$title" "$cover"
    inside=$(awk '{ print $2 + $5 + $8, $2 + $5 + $8 + $11 }' <<<"$said")
  else
    measure bash -c 'AtomicParsley "$1" --overWrite --title "$2" --TVShowName "Kelvane Show" \
               --TVSeasonNum 2 --TVEpisodeNum 5 --genre Drama --stik "TV Show" --artwork REMOVE_ALL \
               --artwork "$3" >/dev/null && sync "$1"' _ "$copy" "$title" "$cover"
    inside="- -"
  fi
  echo "$mb $case $tool $took_ms $inside" >> "$work/times"
  if [ "$2" = "$rounds" ]; then
    readback=$(ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 "$copy")
    printf '%-7s %-6s %-14s %10s %10s  %-26s %s\n' "${size}MB" "$case" "$tool" "$took_ms" "${inside%% *}" \
      "$(top_boxes "$copy")" "$readback"
  fi
  rm -f "$copy"
}
printf '%-7s %-6s %-14s %10s %10s  %-26s %s\n' media case tool "time (ms)" "save (ms)" "boxes after" "title read back"
: > "$work/times"
for mb in ${RETAG_APP_MB:-100}; do
  # The inputs of compare-retag.sh, made the same way and shared with it.
  retag_inputs "$mb" "$optimizer" "$lib" "$cover_old"
  size=$(( $(stat -c %s "$plain") / 1000000 ))
  for case in fits moves; do
    src=${!case}
    in_turns app mp4lib AtomicParsley
  done
done
echo "$rounds rounds; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# What each program's start-up costs (for the application driver its Qt and
# media libraries, which the running application has loaded long before a
# save): a run that stops at its usage message, timed as the tools are.
line="start-up alone (best, median):"
for tool in app mp4lib AtomicParsley; do
  exe=$tool
  [ "$tool" = app ] && exe=$app
  [ "$tool" = mp4lib ] && exe=$lib
  floor=$(for ((i = 0; i < rounds; i++)); do measure bash -c '"$1" >/dev/null 2>&1; true' _ "$exe"; echo "$took_ms"; done |
          summary)
  best=${floor% *} median=${floor#* }
  line+=" $tool ${best%.*}, ${median%.*} ms;"
done
echo "${line%;}"
for mb in ${RETAG_APP_MB:-100}; do
  for case in fits moves; do
    echo "$mb MB, $case:"
    for tool in app mp4lib AtomicParsley; do
      for col in 4 5 6; do
        times_summary "$mb" "$case" "$tool" "$col" > "$work/$tool.$col"
      done
    done
    awk -v app="$(cat "$work/app.4")" -v lib="$(cat "$work/mp4lib.4")" -v ap="$(cat "$work/AtomicParsley.4")" \
        -v appin="$(cat "$work/app.5")" -v libin="$(cat "$work/mp4lib.5")" -v appfl="$(cat "$work/app.6")" \
        -v libfl="$(cat "$work/mp4lib.6")" -v c="$case" 'BEGIN {
      split(app, a, " "); split(lib, l, " "); split(ap, p, " "); split(appin, ai, " "); split(libin, li, " ");
      split(appfl, af, " "); split(libfl, lf, " ");
      printf "  whole programs, flushed: app best %d ms, median %d ms; mp4lib %d, %d; AtomicParsley %d, %d\n",
             a[1], a[2], l[1], l[2], p[1], p[2];
      printf "  in process: the save best %.1f ms, median %.1f ms; the library'"'"'s retag %.1f, %.1f\n",
             ai[1], ai[2], li[1], li[2];
      printf "  in process and flushed (fsync after): the save %.1f, %.1f ms; the library'"'"'s retag %.1f, %.1f\n",
             af[1], af[2], lf[1], lf[2];
      printf "  app/mp4lib (medians): whole %.2f, in process %.2f, in process flushed %.2f; goal at most 1.10\n",
             a[2] / l[2], ai[2] / li[2], af[2] / lf[2];
      printf "  app/AtomicParsley (medians): the save as the user meets it (in process, flushed) against "
      printf "AtomicParsley + fsync %.2f%s; the whole driver %.2f\n", af[2] / p[2], c == "moves" ? " (goal at most 1.00)" : "",
             a[2] / p[2] }'
  done
done
