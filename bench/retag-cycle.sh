#!/usr/bin/env bash
# Ten retags in a row of an optimised file of about 100 MB keep its movie box
# first and its size flat: each retag (bench/retag: MP4Modify, fetch, set,
# store, MP4Close) sets a new title and a cover of about 200 KB, one of two in
# turn. The first one outgrows the padding the optimisation left after the
# movie box, so the file is copied once with the movie box first and new
# padding; every later one fits and is written in place, so the file keeps
# the size it had after the first. The media must stay as it was: ffmpeg's
# stream hash is compared at the end. Prints one line per retag: size, growth
# over the size after the first retag, top-level boxes. Exit status 1 when a
# condition fails.
#
# Usage: retag-cycle.sh BENCH_BUILD_FOLDER
set -euo pipefail
build=${1:-build-bench}
retag="$build/bench/mp4lib_retag"
optimize="$build/bench/optimize_driver"
for x in "$retag" "$optimize"; do
  [ -x "$x" ] || { echo "retag-cycle: $x is missing (build with -DKELVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "retag-cycle: $tool is missing" >&2; exit 1; }
done

mkdir -p "$build/bench-data"
work=$(mktemp -d "$build/bench-data/retag-cycle.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/input.sh"

file="$work/movie.mp4"
make_input 100000000 "$file"
"$retag" "$file" "Title 00"
"$optimize" "$file"
covers=("$(bench_cover 1)" "$(bench_cover 2)")

# The top-level boxes, and the size of the 'moov'.
boxes() {
  python3 - "$1" <<'EOF'
import struct, sys
f = open(sys.argv[1], 'rb'); f.seek(0, 2); end = f.tell(); at = 0; out = []
while at + 8 <= end:
    f.seek(at); size, kind = struct.unpack('>I4s', f.read(8))
    if size == 1: size = struct.unpack('>Q', f.read(8))[0]
    if size == 0: size = end - at
    out.append(kind.decode('latin-1'))
    if kind == b'moov': moov = size
    at += size
print(moov, ' '.join(out))
EOF
}
# The media streams only: the cover shows as a stream of its own.
hash() { ffmpeg -nostdin -v error -i "$1" -map 0:V -map 0:a -c copy -f streamhash -hash md5 -; }

original=$(stat -c %s "$file")
read -r moov layout < <(boxes "$file")
before=$(hash "$file")
echo "original: $original bytes, moov $moov bytes: $layout"
failed=0
settled=""
for i in 01 02 03 04 05 06 07 08 09 10; do
  "$retag" "$file" "Title $i" "${covers[$((10#$i % 2))]}"
  size=$(stat -c %s "$file")
  read -r m layout < <(boxes "$file")
  [ -z "$settled" ] && settled=$size
  growth=$((size - settled))
  verdict=ok
  [ "$growth" -eq 0 ] && [[ "$layout" == "ftyp moov free mdat" ]] || verdict=FAILED
  [ "$verdict" = ok ] || failed=1
  echo "retag $i: $size bytes (+$growth), moov $m bytes: $layout: $verdict"
done
if [ "$(hash "$file")" = "$before" ]; then
  echo "stream hash unchanged"
else
  echo "stream hash CHANGED"
  failed=1
fi
exit $failed
