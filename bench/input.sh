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

# Runs `run_ffmpeg` and `run_driver` (defined by the script) on $input in
# turns, $rounds rounds, each run after a sync and writing $work/out.mp4, and
# prints the best and median wall time of each, labelled by $1 and $2, and the
# ratio of the driver's to ffmpeg's.
compare_in_turns() {  # ffmpeg-label driver-label
  local i who start t
  : > "$work/ffmpeg.times"
  : > "$work/driver.times"
  for ((i = 1; i <= rounds; i++)); do
    for who in ffmpeg driver; do
      rm -f "$work/out.mp4"
      sync
      start=$(now); "run_$who" "$input" "$work/out.mp4"; t=$(elapsed "$start" "$(now)")
      echo "$t" >> "$work/$who.times"
    done
  done
  rm -f "$work/out.mp4"
  awk -v f="$(summary < "$work/ffmpeg.times")" -v d="$(summary < "$work/driver.times")" -v fl="$1" -v dl="$2" 'BEGIN {
    split(f, fs, " "); split(d, ds, " ");
    printf "  %-16s best %.3f s, median %.3f s\n  %-16s best %.3f s, median %.3f s\n", fl ":", fs[1], fs[2], dl ":", ds[1], ds[2];
    printf "  %-16s %.2f (best), %.2f (median); goal: at most 1.00\n", "ratio:", ds[1] / fs[1], ds[2] / fs[2] }'
}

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
