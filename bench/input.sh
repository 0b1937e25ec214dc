# Shared by the comparison scripts (sourced, not run): the inputs they time and
# the timing helpers. Needs $work, a scratch folder for outputs.
#
# The inputs are as hard as real ones: H.264 High with B-frames (-bf 3, so a
# composition-offset table with an entry per frame) at a bit rate that makes
# large frames, beside AAC stereo; hours of audio; files of 1 GB and 4 GB.
# They are made once and kept in $KELVANE_BENCH_DATA (default
# ${TMPDIR:-/tmp}/kelvane-bench-data; never inside the repository), so that
# scripts and runs share them; a file that is there is not made again. Each is
# first written under a temporary name and renamed when complete.

bench_data=${KELVANE_BENCH_DATA:-${TMPDIR:-/tmp}/kelvane-bench-data}
mkdir -p "$bench_data"

# Makes $1 by running the rest of the arguments with "$tmp_out" (a name
# beside $1) as the output, unless $1 is there.
cached() {  # output command...
  local out=$1
  shift
  [ -s "$out" ] && return 0
  tmp_out="$out.part.$$.${out##*.}"
  "$@"
  mv -f "$tmp_out" "$out"
}

# About 35 MB: 10 s of 720p at 25 fps with B-frames (near-lossless, so the
# frames are large), with stereo AAC.
clip="$bench_data/clip-bframes.mp4"
make_clip() {
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -c:v libx264 -preset superfast -bf 3 -qp 4 -g 50 -pix_fmt yuv420p \
    -c:a aac -b:a 128k -shortest -f mp4 "$tmp_out"
}
cached "$clip" make_clip
clip_bytes=$(stat -c %s "$clip")

# A file of about the given size, the clip looped with -c copy (no
# re-encoding); its movie box comes last, as muxers write it. Made in $2.
make_input() {  # bytes output
  local loops=$(( ($1 + clip_bytes - 1) / clip_bytes - 1 ))
  ffmpeg -nostdin -v error -y -stream_loop "$loops" -i "$clip" -map 0 -c copy -f mp4 "$2"
}

# The same, kept: prints the name of an .mp4 of about the given size.
bench_mp4() {  # bytes
  local out="$bench_data/video-$(( $1 / 1000000 ))MB.mp4"
  if [ ! -s "$out" ]; then
    make_input "$1" "$out.part.$$"
    mv -f "$out.part.$$" "$out"
  fi
  echo "$out"
}

# The clip with an AC-3 track beside its AAC, as Matroska; looped into a
# Matroska file of about the given size, kept: prints its name.
mkv_clip="$bench_data/clip-bframes-ac3.mkv"
make_mkv_clip() {
  ffmpeg -nostdin -v error -y -i "$clip" -map 0:v -map 0:a -map 0:a -c copy -c:a:1 ac3 -b:a:1 448k \
    -f matroska "$tmp_out"
}
cached "$mkv_clip" make_mkv_clip
bench_mkv() {  # bytes
  local out="$bench_data/video-$(( $1 / 1000000 ))MB.mkv"
  if [ ! -s "$out" ]; then
    local clip_size loops
    clip_size=$(stat -c %s "$mkv_clip")
    loops=$(( ($1 + clip_size - 1) / clip_size - 1 ))
    ffmpeg -nostdin -v error -y -stream_loop "$loops" -i "$mkv_clip" -map 0 -c copy -f matroska "$out.part.$$"
    mv -f "$out.part.$$" "$out"
  fi
  echo "$out"
}

# An hour (or $2 seconds) of audio in Matroska, kept: a tone under noise in
# the given layout ("stereo", "5.1", "7.1") and codec; prints its name.
bench_audio() {  # codec layout [seconds]
  local codec=$1 layout=$2 seconds=${3:-3600}
  local out="$bench_data/audio-$codec-$layout-${seconds}s.mkv"
  if [ ! -s "$out" ]; then
    local pan
    case $layout in
      stereo) pan="stereo|c0=c0|c1=0.9*c0" ;;
      5.1) pan="5.1|c0=c0|c1=0.9*c0|c2=0.8*c0|c3=0.7*c0|c4=0.6*c0|c5=0.5*c0" ;;
      7.1) pan="7.1|c0=c0|c1=0.9*c0|c2=0.8*c0|c3=0.7*c0|c4=0.6*c0|c5=0.5*c0|c6=0.4*c0|c7=0.3*c0" ;;
    esac
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=f=440:r=48000:d=$seconds" \
      -f lavfi -i "anoisesrc=r=48000:d=$seconds:a=0.1" \
      -filter_complex "[0][1]amix=inputs=2,pan=$pan" -strict -2 -c:a "$codec" -f matroska "$out.part.$$"
    mv -f "$out.part.$$" "$out"
  fi
  echo "$out"
}

# A small video as long as that audio (for the tool, which takes its video
# from one file and the other tracks from another), kept; prints its name.
bench_hour_video() {  # [seconds]
  local seconds=${1:-3600}
  local out="$bench_data/video-160x90-${seconds}s.mp4"
  if [ ! -s "$out" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=160x90:rate=5:duration=$seconds" \
      -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -f mp4 "$out.part.$$"
    mv -f "$out.part.$$" "$out"
  fi
  echo "$out"
}

# A JPEG cover of about 200 KB (noise compresses badly), one per number,
# kept; prints its name.
bench_cover() {  # number
  local out="$bench_data/cover-$1.jpg"
  if [ ! -s "$out" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "nullsrc=size=360x360:rate=1,geq=random($1)*255:128:128" \
      -frames:v 1 -q:v 2 -f image2 "$out.part.$$"
    mv -f "$out.part.$$" "$out"
  fi
  echo "$out"
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
# min and median of the numbers on standard input
summary() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f %.3f", v[1], v[int((NR + 1) / 2)] }'; }
# Has the system write a file to the disk (what the muxing tool does with its
# output before it takes the destination's name), so that a peer's time
# includes the same flush.
flush_file() { sync "$1"; }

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

# The inputs of the retag comparisons, made once per size and kept: sets
# plain (bench_mp4's file of about that many megabytes), fits (that file
# optimized by the library, which leaves padding after the movie box, then
# titled and given the cover) and moves (optimized by ffmpeg +faststart, no
# padding, titled).
retag_inputs() {  # megabytes optimizer retag-driver cover
  plain=$(bench_mp4 $(( $1 * 1000000 )))
  fits="$bench_data/retag-fits-$1MB.mp4"
  moves="$bench_data/retag-moves-$1MB.mp4"
  if [ ! -s "$fits" ]; then
    "$2" "$plain" "$fits.part.mp4"
    "$3" "$fits.part.mp4" "First title" "$4"
    mv -f "$fits.part.mp4" "$fits"
  fi
  if [ ! -s "$moves" ]; then
    ffmpeg -nostdin -v error -y -i "$plain" -map 0 -c copy -movflags +faststart -metadata title="First title" \
      "$moves.part.mp4"
    mv -f "$moves.part.mp4" "$moves"
  fi
}

# Timing tools in turns (the retag comparisons). A script defines
# `turn TOOL ROUND`, which runs one tool once, times it with `measure` and
# appends a line "<size> <case> <tool> <figures...>" to $work/times; `in_turns`
# calls it for each tool, round after round, and `times_summary` reads the
# figures back.

# Runs a command; sets took_ms (its wall time in milliseconds), written (the
# bytes it wrote into the page cache, "write_bytes" of /proc/<pid>/io, which
# also counts splice copies: a reaped child's counts add up into its parent's,
# so this shell's own count grows by the command's) and said (what it printed
# on standard output and error, on one line). A failure stops the script.
measure() {  # command...
  local start end before
  before=$(awk '/^write_bytes/ { print $2 }' /proc/$$/io)
  start=$(date +%s%N)
  said=$("$@" 2>&1) || { echo "$(basename "$0" .sh): $1 failed: $said" >&2; exit 3; }
  end=$(date +%s%N)
  took_ms=$(( (end - start) / 1000000 ))
  written=$(( $(awk '/^write_bytes/ { print $2 }' /proc/$$/io) - before ))
  said=$(tr '\n' ' ' <<<"$said")
}

# Calls `turn TOOL ROUND` for each of the tools, $rounds rounds, each round in
# the next of their orders (the tools turned round and the same backwards: for
# three tools, all six orders): the run that follows another tool's can pay
# for what that one left behind (measured: the first 1 GB rewrite after
# AtomicParsley's took 2.7 s instead of 1.1 s, whichever tool it was), so each
# tool follows each other equally often.
in_turns() {  # tool...
  local tools=("$@") orders=() round tool i j n=$#
  for ((i = 0; i < n; i++)); do
    local forward="" backward=""
    for ((j = 0; j < n; j++)); do
      forward+=" ${tools[(i + j) % n]}"
      backward+=" ${tools[(n - 1 - i - j + 2 * n) % n]}"
    done
    orders+=("$forward" "$backward")
  done
  for ((round = 1; round <= rounds; round++)); do
    for tool in ${orders[(round - 1) % (2 * n)]}; do
      turn "$tool" "$round"
    done
  done
}

# The best and median of a column of $work/times (the 4th, the first figure,
# unless named) over the lines of the given size, case and tool; nothing when
# there are none or the tool has no such figure ("-").
times_summary() {  # size case tool [column]
  local times
  times=$(awk -v k="$1 $2 $3" -v c="${4:-4}" '$1 " " $2 " " $3 == k && $c != "-" { print $c }' "$work/times")
  [ -n "$times" ] && summary <<<"$times"
  return 0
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

# The input of the disk-bound mux benchmarks: as a film the application muxes,
# H.264 with B-frames, AAC, a 3GPP text subtitle track and chapters, at about
# 25,000 video frames per GB (8.4 Mbit/s at 25 fps) and its movie box last.
# A 10 s clip, with three subtitles, made once.
muxdisk_clip="$bench_data/clip-muxdisk.mp4"
make_muxdisk_clip() {
  local srt="$tmp_out.srt"
  printf '1\n00:00:00,500 --> 00:00:02,000\nFirst line\n\n2\n00:00:03,000 --> 00:00:05,500\nSecond line\n\n3\n00:00:06,000 --> 00:00:09,000\nThird line\n' > "$srt"
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -i "$srt" -map 0 -map 1 -map 2 \
    -c:v libx264 -preset superfast -bf 3 -b:v 8400k -maxrate 8600k -bufsize 4000k -g 50 -pix_fmt yuv420p \
    -c:a aac -b:a 128k -c:s mov_text -t 10 -f mp4 "$tmp_out"
  rm -f "$srt"
}
cached "$muxdisk_clip" make_muxdisk_clip

# The clip looped (-c copy) to about the given size, with a chapter every
# five minutes (the loop repeats the subtitles but not chapters: they come
# from a metadata file), kept: prints its name.
bench_muxdisk_mp4() {  # bytes
  local out="$bench_data/muxdisk-$(( $1 / 1000000 ))MB.mp4"
  if [ ! -s "$out" ]; then
    local clip_size loops seconds s chapters="$out.part.$$.txt"
    clip_size=$(stat -c %s "$muxdisk_clip")
    loops=$(( ($1 + clip_size - 1) / clip_size - 1 ))
    seconds=$(( (loops + 1) * 10 ))
    {
      echo ';FFMETADATA1'
      for ((s = 0; s < seconds; s += 300)); do
        printf '[CHAPTER]\nTIMEBASE=1/1000\nSTART=%d\nEND=%d\ntitle=Chapter %d\n' \
          $(( s * 1000 )) $(( (s + 300 < seconds ? s + 300 : seconds) * 1000 )) $(( s / 300 + 1 ))
      done
    } > "$chapters"
    ffmpeg -nostdin -v error -y -stream_loop "$loops" -i "$muxdisk_clip" -i "$chapters" -map 0 -map_chapters 1 \
      -c copy -f mp4 "$out.part.$$"
    rm -f "$chapters"
    mv -f "$out.part.$$" "$out"
  fi
  echo "$out"
}

# The same film as Matroska (as the application gets it from most encoders):
# bench_muxdisk_mp4's file of that size with its video, audio and chapters
# copied, the subtitles as SubRip; kept: prints its name.
bench_muxdisk_mkv() {  # bytes
  local mp4 out="$bench_data/muxdisk-$(( $1 / 1000000 ))MB.mkv"
  mp4=$(bench_muxdisk_mp4 "$1")
  if [ ! -s "$out" ]; then
    ffmpeg -nostdin -v error -y -i "$mp4" -map 0:v -map 0:a -map 0:s -c copy -c:s srt -f matroska "$out.part.$$"
    mv -f "$out.part.$$" "$out"
  fi
  echo "$out"
}
