# Shared by the comparison scripts (sourced, not run): the large input they
# time and the timing helpers. Needs $work, a scratch folder.

# About 30 MB of 720p frames at 25 fps (lossless, so the frames are large and
# the clip is quick to encode), with stereo AAC.
clip="$work/clip.mp4"
ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
  -c:v libx264 -preset ultrafast -qp 0 -g 50 -pix_fmt yuv420p \
  -c:a aac -b:a 128k -shortest "$clip"
clip_bytes=$(stat -c %s "$clip")

# A file of about the given size, the clip looped with -c copy (no
# re-encoding); its movie box comes last, as muxers write it.
make_input() {  # bytes output
  local loops=$(( ($1 + clip_bytes - 1) / clip_bytes - 1 ))
  ffmpeg -v error -y -stream_loop "$loops" -i "$clip" -map 0 -c copy -f mp4 "$2"
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
# min and median of the numbers on standard input
summary() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f %.3f", v[1], v[int((NR + 1) / 2)] }'; }

# The peak resident set of one run of the command, in KiB (its standard
# output is dropped).
peak_kb_of() { /usr/bin/time -f '%M' -o "$work/time.txt" "$@" > /dev/null; cat "$work/time.txt"; }
# "peak memory of WHO: <KiB> KiB for <MB> MB, ..." for each file, each measured
# by the script's own `peak_kb WHO FILE`.
peak_line() {
  local who=$1 file line
  shift
  line="peak memory of $who:"
  for file; do line+=" $(peak_kb "$who" "$file") KiB for $(( $(stat -c %s "$file") / 1000000 )) MB,"; done
  echo "${line%,}"
}
