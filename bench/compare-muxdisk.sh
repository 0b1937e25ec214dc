#!/usr/bin/env bash
# The muxing tool against the disk's own copy, and its plain mux against its
# optimized one, on a file as the application muxes it (input.sh's muxdisk
# input: H.264 with B-frames, AAC, 3GPP text subtitles, chapters, 25,000 video
# frames per GB, movie box last; and the same film as Matroska, its subtitles
# SubRip, which the tool reads through its own demuxer), given as both -video
# and -source:
#
#   optimized:  Kelvane_Zorv_Muxer -dest OUT -source IN -video IN -optimize
#   plain:      Kelvane_Zorv_Muxer -dest OUT -source IN -video IN
#   cp:         cp IN OUT && sync OUT
#   ffmpeg:     ffmpeg -i IN -map 0:v:0 -map 0:a -map 0:s -c copy OUT && sync OUT
#
# The tool takes the first video track of the -video file and the audio,
# subtitles and chapters of the -source file, and flushes its output before
# it takes the destination's name; ffmpeg is given the same streams (its
# chapters follow the input's) and both peers flush too. The four run in
# turns, after a sync, the order reversed every other round, writing beside
# one another in one scratch folder. Reported per size: best and median wall
# time and user+sys CPU of each, and the ratios against the goals:
#   optimized / cp             wall  at most 1.10
#   plain / optimized          wall  at most 1.00
#   plain / ffmpeg             CPU   at most 1.00
# then the tool's phases, read from its progress lines: "after-mux" is from
# its last "Muxing:N%" line (one every 151 samples written; its percentage
# reaches 100 long before the end when one importer hands out its tracks one
# after the other) to the end of the run (plain) or to its "Optimizing:"
# lines (optimized), "optimize" from there to the end; and the
# tool's peak resident memory (goal under 100 MB at 4 GB), median and most of
# its plain and optimized runs, then again with a disk slower than the reading
# (MUXDISK_SLOW_MBPS, default 200 MB/s: the tool's writes held back to that
# rate by the slow_write module the bench build makes, preloaded), where the
# samples read wait longest for the writer; each beside the mark of the
# rounds before the read window's slices went to the muxer: 21 MB at 1 GB,
# 25-28 MB at 4 GB (goal: at most 30 MB at 4 GB). Last, the packets of an
# optimized mux against the source's: the same count in each stream, and each
# packet of the same size, key flag and MD5 (ffprobe), stream by stream (for
# the Matroska source its video and audio: its SubRip cues become 3GPP text,
# so only their count is compared, without the empty samples of the gaps);
# the packets the files hold, edit lists aside: an edit list that ends where
# a last sample of no duration starts (the empty 3GPP text sample that closes
# a subtitle track) leaves that sample out of what players read. The load
# average is printed at the start and at the end.
#
# Usage: compare-muxdisk.sh BENCH_BUILD_DIR   (MUXDISK_SIZES_MB, default
# "1000 4000"; MUXDISK_SOURCES, default "mp4 mkv"; MUXDISK_ROUNDS, default 5;
# MUXDISK_SLOW_ROUNDS, default 3, 0 for none)
set -euo pipefail

build=${1:-build-bench}
tool="$build/muxer/Kelvane_Zorv_Muxer"
[ -x "$tool" ] || { echo "compare-muxdisk: $tool not built" >&2; exit 1; }
for t in ffmpeg ffprobe /usr/bin/time awk perl; do
  command -v "$t" >/dev/null || { echo "compare-muxdisk: $t missing" >&2; exit 1; }
done

sizes=${MUXDISK_SIZES_MB:-1000 4000}
sources=${MUXDISK_SOURCES:-mp4 mkv}
rounds=${MUXDISK_ROUNDS:-5}
slow_rounds=${MUXDISK_SLOW_ROUNDS:-3}
slow_mbps=${MUXDISK_SLOW_MBPS:-200}
slow_write="$build/bench/libslow_write.so"
if [ "$slow_rounds" -gt 0 ] && [ ! -f "$slow_write" ]; then
  echo "compare-muxdisk: $slow_write not built: no runs on a slow disk" >&2
  slow_rounds=0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-muxdisk.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/input.sh"

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# The tool's progress lines on standard input, stamped as they come:
# "after-mux optimize" in seconds (see above).
phases() {
  perl -MTime::HiRes=time -e '
    my ($last, $opt);
    while (<STDIN>) {
      my $t = time;
      $last = $t if /^Muxing:\d/ && !defined $opt;
      $opt //= $t if /^Optimizing:/;
    }
    my $end = time;
    $last //= $end;
    printf "%.3f %.3f\n", ($opt // $end) - $last, defined $opt ? $end - $opt : 0;'
}

# One timed run of WHO from $1 to $2, appending "wall user+sys peak_kib
# after-mux optimize" to $work/WHO.times.
run() {  # who input output
  local who=$1 in=$2 out=$3 measure=(/usr/bin/time -f '%e %U %S %M' -o "$work/time.txt")
  echo "0 0" > "$work/phases.txt"
  case $who in
    cp) "${measure[@]}" bash -c 'cp "$1" "$2" && sync "$2"' _ "$in" "$out" ;;
    ffmpeg) "${measure[@]}" bash -c 'ffmpeg -nostdin -v error -y -i "$1" -map 0:v:0 -map 0:a -map 0:s \
              -c copy -c:s mov_text -f mp4 "$2" && sync "$2"' _ "$in" "$out" ;;
    optimized) "${measure[@]}" "$tool" -dest "$out" -source "$in" -video "$in" -optimize 2>&1 >/dev/null |
                 phases > "$work/phases.txt" ;;
    plain) "${measure[@]}" "$tool" -dest "$out" -source "$in" -video "$in" 2>&1 >/dev/null |
             phases > "$work/phases.txt" ;;
    slow-optimized) SLOW_WRITE_MBPS=$slow_mbps LD_PRELOAD="$slow_write" \
                      "${measure[@]}" "$tool" -dest "$out" -source "$in" -video "$in" -optimize >/dev/null 2>&1 ;;
    slow-plain) SLOW_WRITE_MBPS=$slow_mbps LD_PRELOAD="$slow_write" \
                  "${measure[@]}" "$tool" -dest "$out" -source "$in" -video "$in" >/dev/null 2>&1 ;;
  esac
  awk '{ printf "%s %.2f %s ", $1, $2 + $3, $4 }' "$work/time.txt" >> "$work/$who.times"
  cat "$work/phases.txt" >> "$work/$who.times"
}

# The packets of stream INDEX of FILE: their count, then the hash of one
# line per packet (size, flags, MD5 of its bytes) in file order, edit lists aside.
packets() {  # file index
  ffprobe -v error -ignore_editlist 1 -select_streams "$2" -show_entries packet=size,flags,data_hash -show_data_hash MD5 \
    -of csv=p=0 "$1" | awk '{ n++; print } END { print n + 0 > "/dev/stderr" }' 2> "$work/count.txt" |
    md5sum | cut -d' ' -f1
  cat "$work/count.txt"
}

col() { awk -v c="$1" '{ print $c }' "$2" | summary; }
# Median and most of the peak resident memory of WHO's runs, in MB.
peaks() {  # who
  awk '{ print $3 }' "$work/$1.times" | sort -g |
    awk '{ v[NR] = $1 } END { printf "median %d MB, most %d MB", v[int((NR + 1) / 2)] / 1024, v[NR] / 1024 }'
}

for mb in $sizes; do
 for kind in $sources; do
  input=$(bench_muxdisk_$kind $(( mb * 1000000 )))
  frames=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$input")
  # Matroska does not say: counted.
  [[ $frames =~ ^[0-9]+$ ]] ||
    frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$input")
  streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$input" | sort | uniq -c | awk '{ printf "%s%d %s", (NR > 1 ? ", " : ""), $1, $2 }')
  chapters=$(ffprobe -v error -show_chapters -of csv=p=0 "$input" | wc -l)
  bytes=$(stat -c %s "$input")
  echo "input $(basename "$input"): $bytes bytes, $frames video frames ($(( frames * 1000000000 / bytes )) per GB), streams: $streams, $chapters chapters; $rounds rounds"

  order=(cp optimized plain ffmpeg)
  for who in "${order[@]}"; do : > "$work/$who.times"; done
  for ((i = 1; i <= rounds; i++)); do
    for who in "${order[@]}"; do
      rm -f "$work/out.mp4"
      sync
      run "$who" "$input" "$work/out.mp4"
    done
    # The next round runs the other way round.
    for ((j = 0, k = ${#order[@]} - 1; j < k; j++, k--)); do
      who=${order[j]}; order[j]=${order[k]}; order[k]=$who
    done
  done
  rm -f "$work/out.mp4"

  for who in cp optimized plain ffmpeg; do
    wall=($(col 1 "$work/$who.times"))
    cpu=($(col 2 "$work/$who.times"))
    printf '  %-10s wall best %6.2f s, median %6.2f s; user+sys best %6.2f s, median %6.2f s\n' \
      "$who:" "${wall[@]}" "${cpu[@]}"
    eval "${who}_wall=(${wall[*]}) ${who}_cpu=(${cpu[*]})"
  done
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
  printf '  %-26s %s (best), %s (median); goal: at most 1.10\n' "optimized / cp, wall:" \
    "$(ratio "${optimized_wall[0]}" "${cp_wall[0]}")" "$(ratio "${optimized_wall[1]}" "${cp_wall[1]}")"
  printf '  %-26s %s (best), %s (median); goal: at most 1.00\n' "plain / optimized, wall:" \
    "$(ratio "${plain_wall[0]}" "${optimized_wall[0]}")" "$(ratio "${plain_wall[1]}" "${optimized_wall[1]}")"
  printf '  %-26s %s (best), %s (median); goal: at most 1.00\n' "plain / ffmpeg, user+sys:" \
    "$(ratio "${plain_cpu[0]}" "${ffmpeg_cpu[0]}")" "$(ratio "${plain_cpu[1]}" "${ffmpeg_cpu[1]}")"
  for who in plain optimized; do
    printf '  %-10s after-mux best %.2f s, median %.2f s; optimize best %.2f s, median %.2f s\n' \
      "$who:" $(col 4 "$work/$who.times") $(col 5 "$work/$who.times")
  done
  peak=$(awk '{ print $3 }' "$work/plain.times" "$work/optimized.times" | sort -g | tail -1)
  echo "  peak memory of the tool: $(( peak / 1024 )) MB for $(( bytes / 1000000 )) MB (goal: under 100 MB)"

  # The tool alone, writing to a disk slower than its reading.
  for who in slow-plain slow-optimized; do : > "$work/$who.times"; done
  for ((i = 1; i <= slow_rounds; i++)); do
    for who in slow-optimized slow-plain; do
      rm -f "$work/out.mp4"
      sync
      run "$who" "$input" "$work/out.mp4"
    done
  done
  rm -f "$work/out.mp4"
  echo "  peak memory (mark of the rounds before the window's slices: 21 MB at 1 GB, 25-28 MB at 4 GB):"
  printf '    %-34s %s; optimized %s\n' "plain" "$(peaks plain)" "$(peaks optimized)"
  if [ "$slow_rounds" -gt 0 ]; then
    printf '    %-34s %s; optimized %s\n' "plain, disk at $slow_mbps MB/s ($slow_rounds rounds)" \
      "$(peaks slow-plain)" "$(peaks slow-optimized)"
  fi

  rm -f "$work/out.mp4"
  "$tool" -dest "$work/out.mp4" -source "$input" -video "$input" -optimize >/dev/null 2>&1
  # Video, audio and subtitles are streams 0, 1 and 2 of the source and of the output.
  for stream in 0:video 1:audio 2:subtitles; do
    index=${stream%%:*}
    want=($(packets "$input" "$index")) got=($(packets "$work/out.mp4" "$index"))
    if [ "$kind" = mkv ] && [ "$index" = 2 ]; then
      # 3GPP text has an empty sample (2 bytes) in each gap between cues.
      cues=$(ffprobe -v error -select_streams 2 -show_entries packet=size -of csv=p=0 "$work/out.mp4" | awk '$1 > 2' | wc -l)
      verdict=$([ "${want[1]}" = "$cues" ] && echo "as many cues as the source's" || echo "NOT as many cues as the source's")
      echo "  packets of the optimized mux, ${stream#*:}: $verdict ($cues of ${want[1]}; SubRip made 3GPP text)"
    elif [ "${want[*]}" = "${got[*]}" ]; then
      echo "  packets of the optimized mux, ${stream#*:}: as the source's (${got[1]}; size, key flag and MD5 of each)"
    else
      echo "  packets of the optimized mux, ${stream#*:}: NOT as the source's (${got[1]} of ${want[1]})"
    fi
  done
  rm -f "$work/out.mp4"
 done
done

echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
