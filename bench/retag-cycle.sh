#!/usr/bin/env bash
# Ten retags in a row of an optimised file of about 100 MB must not grow it:
# each retag (bench/retag: MP4Modify, fetch, set, store, MP4Close) puts the new
# movie box into the place the one before last left free, so after every even
# retag the file is header-first again and as large as at first, after every
# odd one it is at most one movie box (and an 8-byte 'mdat' header) larger.
# The media must stay as it was: ffmpeg's stream hash is compared at the end.
# Prints one line per retag: size, growth over the original, top-level boxes.
# Exit status 1 when a condition fails.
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
hash() { ffmpeg -nostdin -v error -i "$1" -map 0 -c copy -f streamhash -hash md5 -; }

original=$(stat -c %s "$file")
read -r moov layout < <(boxes "$file")
before=$(hash "$file")
echo "original: $original bytes, moov $moov bytes: $layout"
failed=0
for i in 01 02 03 04 05 06 07 08 09 10; do
  "$retag" "$file" "Title $i"
  size=$(stat -c %s "$file")
  read -r m layout < <(boxes "$file")
  growth=$((size - original))
  verdict=ok
  if [ $((10#$i % 2)) -eq 0 ]; then
    [ "$growth" -eq 0 ] && [[ "$layout" == "ftyp moov mdat"* ]] || verdict=FAILED
  else
    [ "$growth" -le $((moov + 8)) ] || verdict=FAILED
  fi
  [ "$verdict" = ok ] || failed=1
  echo "retag $i: $size bytes (+$growth): $layout: $verdict"
done
if [ "$(hash "$file")" = "$before" ]; then
  echo "stream hash unchanged"
else
  echo "stream hash CHANGED"
  failed=1
fi
exit $failed
