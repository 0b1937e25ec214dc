#!/usr/bin/env bash
# Retagging in place, side by side with AtomicParsley --overWrite.
#
# The library's retag (MP4Modify, fetch, set, store, MP4Close; bench/retag)
# writes a new movie box after the media data and leaves the media alone, so
# its time and the bytes it writes stay flat as the media grows. AtomicParsley
# rewrites a file without padding whole. Two files of about 100 MB and 1 GB
# (H.264 + AAC, looped from a 10 s clip that is made once and kept in the
# bench folder; the large files are removed afterwards) are retagged by each
# tool on a fresh copy; each line gives the wall time, the bytes the tool
# wrote into the page cache ("write_bytes" of /proc/<pid>/io, which also counts
# AtomicParsley's splice copies), the size of the movie box afterwards, and the
# title as ffprobe reads it back. The application's writer (bench/appmeta: a
# TV episode's tags, cover, rating and credits items through MP4Modify and
# MP4Close) runs beside them as "app". RETAG_SIZES_MB names other sizes, for
# example "4000" for the 4 GB file.
#
# Usage: compare-retag.sh BENCH_BUILD_FOLDER
set -euo pipefail
build=${1:-build-bench}
driver="$build/bench/mp4lib_retag"
app="$build/bench/appmeta_driver"
if [ ! -x "$driver" ]; then
  echo "compare-retag: $driver is missing (build with -DKELVANE_BENCH=ON)" >&2
  exit 1
fi
for tool in ffmpeg ffprobe AtomicParsley; do
  command -v "$tool" >/dev/null || { echo "compare-retag: $tool is missing" >&2; exit 1; }
done

data="$build/bench-data/retag"
mkdir -p "$data"
work=$(mktemp -d "$data/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A 10 s clip of noise at a high bit rate (about 10 MB), looped into the large
# files by stream copy, which costs only the copying.
clip="$data/clip.mp4"
if [ ! -s "$clip" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i "nullsrc=size=640x360:rate=25:duration=10,geq=random(1)*255:128:128" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
    -c:v libx264 -preset ultrafast -b:v 8M -maxrate 8M -bufsize 8M -pix_fmt yuv420p \
    -c:a aac -b:a 128k -shortest "$clip"
fi
cover="$data/cover.jpg"
if [ ! -s "$cover" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=600x600:rate=1" -frames:v 1 "$cover"
fi
make_big() {  # target size in MB, output
  local out=$2
  [ -s "$out" ] && return
  local clipBytes loops
  clipBytes=$(stat -c %s "$clip")
  loops=$(( ($1 * 1000000 + clipBytes - 1) / clipBytes - 1 ))
  ffmpeg -nostdin -v error -y -stream_loop "$loops" -i "$clip" -map 0 -c copy "$out"
}

# Runs a command with its output discarded; prints "<milliseconds> <bytes
# written>". A reaped child's I/O counts add up into its parent's, so the
# shell that ran the command reports them.
measure() {
  bash -c 'start=$(date +%s%N); "$@" >/dev/null 2>&1 || { echo "compare-retag: $1 failed" >&2; exit 3; }
           end=$(date +%s%N)
           w=$(awk "/^write_bytes/ {print \$2}" /proc/$$/io)
           echo "$(( (end - start) / 1000000 )) $w"' _ "$@"
}

# The size of the (last) top-level movie box.
moov_size() {
  AtomicParsley "$1" -T 1 | awk '/^Atom moov @/ {n = $7} END {sub(",", "", n); print n}'
}

printf '%-8s %-14s %10s %14s %10s  %s\n' media tool "time (ms)" "bytes written" "moov" "title read back"
for mb in ${RETAG_SIZES_MB:-100 1000}; do
  src="$work/media-${mb}MB.mp4"
  make_big "$mb" "$src"
  size=$(( $(stat -c %s "$src") / 1000000 ))

  for tool in mp4lib app AtomicParsley; do
    [ "$tool" = app ] && [ ! -x "$app" ] && continue
    copy="$work/$tool-${mb}.mp4"
    cp "$src" "$copy"
    sync "$copy" 2>/dev/null || sync
    title="Retagged by $tool"
    if [ "$tool" = mp4lib ]; then
      result=$(measure "$driver" "$copy" "$title" "$cover")
    elif [ "$tool" = app ]; then
      result=$(measure "$app" retag "$copy" "$title" "$cover")
    else
      result=$(measure AtomicParsley "$copy" --overWrite --title "$title" --TVShowName "Kelvane Show" \
                 --TVSeasonNum 2 --TVEpisodeNum 5 --stik "TV Show" --artwork "$cover")
    fi
    read -r ms written <<<"$result"
    readback=$(ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 "$copy")
    printf '%-8s %-14s %10s %14s %10s  %s\n' "${size}MB" "$tool" "$ms" "$written" "$(moov_size "$copy")" \
      "$readback"
    rm -f "$copy"
  done
done
