#!/usr/bin/env bash
# The muxing tool's peak memory on Matroska files whose blocks are as large as
# it takes (31 MiB, just under its 32 MiB bound of a frame), with -optimize and
# without (-video and -source the same .mkv, or two files), against `ffmpeg -i
# in.mkv -map 0 -c copy out.mp4` followed by an fsync of ffmpeg's output, side
# by side; and the tool's peak with -optimize on an ordinary film.
#
# The crafted inputs are made by mkvcraft (bench/mkvcraft) and kept in
# $KELVANE_BENCH_DATA as mkvcraft-CASE.mkv (as input.sh's are; remove them to
# have a changed mkvcraft make them again): each about 325 MB, 10 large
# frames (8 for pcm; 4 of PCM and 32 of video for mixed, 260 MB) so that a
# steady state is reached, in real-looking files (H.264 1080p and AAC,
# clusters of a few frames, cues):
#   video      H.264 frames of 31.2 MiB beside small AAC frames
#   audio      AAC frames of 31 MiB beside small video
#   pcm        16-bit stereo PCM frames of 31 MiB beside small video; the tool
#              converts them to AAC (ffmpeg with -c:a aac)
#   cues       UTF-8 subtitle cues of 31 MiB of text beside small video and
#              AAC; the tool makes them 3GPP text (ffmpeg with -c:s mov_text)
#   additions  block groups of 31 MiB: a small video block and some 8 million
#              empty block additions each, beside small AAC
#   mixed      PCM frames of 31 MiB to convert among video frames of 3.9 MiB
#              (just under the 4 MiB a chunk holds): the largest of both
#              kinds at once
#   pair       two files, each read by an importer of its own: -source six
#              minutes of 24-bit 5.1 PCM in frames of 31 MiB (mkvcraft-pcm24,
#              325 MB), converted, beside -video a film of H.264 frames of 2
#              to 4 MiB (mkvcraft-frames, 1.1 GB); ffmpeg with -i VIDEO -i
#              SOURCE -map 0:v -map 1:a -c:a aac
# The film is input.sh's Matroska file of 4 GB (H.264 with B-frames, AAC and
# AC-3; the one compare-mkvimport.sh times), muxed with -optimize beside
# ffmpeg with +faststart.
#
# Every run begins after a sync, writes into the same scratch folder and is
# measured by /usr/bin/time (peak resident set and wall time); the runs take
# turns, the order turned round every other round. One line per case: the
# median (and in brackets the most) of each side's peaks and its median wall
# time, and whether the tool meets the goal, judged on the most of its peaks.
# A run that fails is reported with its exit status and what it said (the
# tool's "Error:" line, ffmpeg's last line) and not repeated; one that takes
# longer than the time limit is stopped and reported so (ffmpeg spends hours
# splitting a 31 MiB cue into lines).
#
# Goals: the tool under 96 MB on every crafted case, with -optimize and
# without; at or under 30 MB on the film.
#
# Usage: compare-mkvmemory.sh BENCH_BUILD_DIR   (the folder with
# muxer/Kelvane_Zorv_Muxer and bench/mkvcraft)
# MKVMEMORY_BENCH_ROUNDS (3), MKVMEMORY_BENCH_CASES ("video audio pcm cues
# additions mixed pair film"), MKVMEMORY_FILM_BYTES (the film's size, 4294967296) and
# MKVMEMORY_BENCH_TIMEOUT (seconds a run may take, 120).
set -euo pipefail

build=${1:-build-bench}
tool="$build/muxer/Kelvane_Zorv_Muxer"
craft="$build/bench/mkvcraft"
for f in "$tool" "$craft"; do
  [ -x "$f" ] || { echo "compare-mkvmemory: $f not built" >&2; exit 1; }
done
for t in ffmpeg /usr/bin/time timeout awk; do
  command -v "$t" >/dev/null || { echo "compare-mkvmemory: $t missing" >&2; exit 1; }
done

rounds=${MKVMEMORY_BENCH_ROUNDS:-3}
cases=${MKVMEMORY_BENCH_CASES:-video audio pcm cues additions mixed pair film}
film_bytes=${MKVMEMORY_FILM_BYTES:-4294967296}
limit=${MKVMEMORY_BENCH_TIMEOUT:-120}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-mkvmemory.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/input.sh"

# A crafted input, made once: prints its name.
make_craft() { "$craft" "$craft_case" "$tmp_out"; }
crafted() {  # case
  local out="$bench_data/mkvcraft-$1.mkv"
  craft_case=$1
  cached "$out" make_craft
  echo "$out"
}

# One run of WHO (tool_opt, tool, ffmpeg) of case $2 on input $3 (its video
# from $video, when set, else from $3 too), stopped
# after $limit seconds by SIGTERM (which the tool obeys at its next sample;
# ffmpeg, busy in its encoder, does not) and 30 s later by SIGKILL: appends
# "wall peak_kib status" to $work/$2.$1, and what it said when it failed to
# $work/$2.$1.said. `timeout` is the program's parent and signals it alone
# (--foreground; otherwise it kills its whole group, itself too, before it
# reaps the program), so that the program's peak reaches /usr/bin/time and
# nothing outlives the run.
run() {  # who case input
  local who=$1 name=$2 input=$3 out status=0 said
  local measure=(/usr/bin/time -f '%e %M' -o "$work/time.txt")
  local picture=${video:-$input}
  local inputs=(-i "$input") peer=(-map 0 -c copy)
  [ -n "$video" ] && inputs=(-i "$video" -i "$input") peer=(-map 0:v -map 1:a -c copy)
  case $name in
    pcm | mixed | pair) peer+=(-c:a aac) ;;
    cues) peer+=(-c:s mov_text) ;;
    film) peer+=(-movflags +faststart) ;;
  esac
  rm -f "$work"/out.*
  sync
  case $who in
    tool_opt | tool)
      out="$work/out.m4v"
      local opt=()
      [ "$who" = tool_opt ] && opt=(-optimize)
      "${measure[@]}" timeout --foreground -k 30 "$limit" \
        "$tool" -dest "$out" -source "$input" -video "$picture" "${opt[@]}" > "$work/said.txt" 2> "$work/err.txt" ||
        status=$?
      said=$(grep -m1 '^Error:' "$work/said.txt" || tail -n1 "$work/err.txt" || true) ;;
    ffmpeg)
      out="$work/out.mp4"
      "${measure[@]}" bash -c 'timeout --foreground -k 30 "$2" ffmpeg -nostdin -v error -y "${@:3}" "$1" &&
                               sync "$1"' _ "$out" "$limit" "${inputs[@]}" "${peer[@]}" > /dev/null 2> "$work/err.txt" ||
        status=$?
      said=$(grep -v '^\s*$' "$work/err.txt" | tail -n1 || true) ;;
  esac
  rm -f "$out"
  echo "$(tail -n1 "$work/time.txt") $status" >> "$work/$name.$who"
  [ "$status" = 0 ] || echo "$said" > "$work/$name.$who.said"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# "<median> MB (<most>), <median wall> s" of WHO's runs of a case, or how it
# failed.
figures() {  # who case label
  local runs="$work/$2.$1"
  [ -s "$runs" ] || { echo "$3 -"; return; }
  local fig
  fig=$(awk -v w="$(cut -d' ' -f1 "$runs" | median)" -v m="$(cut -d' ' -f2 "$runs" | median)" \
            -v most="$(cut -d' ' -f2 "$runs" | sort -g | tail -n1)" \
            'BEGIN { printf "%.0f MB (%.0f), %.2f s", m / 1024, most / 1024, w }')
  local status
  status=$(awk '$3 != 0 { print $3; exit }' "$runs")
  if [ -z "$status" ]; then
    echo "$3 $fig"
  elif [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "$3 stopped after $limit s, $fig"
  elif [ "$1" = ffmpeg ]; then
    echo "$3 refused (status $status: $(cat "$work/$2.$1.said")), $fig"
  else
    echo "$3 failed (status $status: $(cat "$work/$2.$1.said")), $fig"
  fi
}

# The most of the tool's peaks (MB) over its runs of a case, and whether every
# one ended well ("ok" or "failed").
tool_most() {  # case who...
  local name=$1
  shift
  local files=()
  for who; do [ -s "$work/$name.$who" ] && files+=("$work/$name.$who"); done
  awk '{ if ($2 > most) most = $2; if ($3 != 0) bad = 1 }
       END { printf "%.1f %s", most / 1024, bad ? "failed" : "ok" }' "${files[@]}"
}

echo "$rounds rounds; median (most) peak resident memory and median wall time; time limit $limit s;" \
  "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for name in $cases; do
  video=
  case $name in
    film)
      input=$(bench_mkv "$film_bytes")
      whos="tool_opt ffmpeg" goal=30 label="film" ;;
    video | audio | pcm | cues | additions | mixed)
      input=$(crafted "$name")
      whos="tool_opt tool ffmpeg" goal=96 label=$name ;;
    pair)
      input=$(crafted pcm24)
      video=$(crafted frames)
      whos="tool_opt tool ffmpeg" goal=96 label=$name ;;
    *) echo "compare-mkvmemory: no case $name" >&2; exit 1 ;;
  esac
  cat "$input" ${video:+"$video"} > /dev/null
  for who in $whos; do rm -f "$work/$name.$who" "$work/$name.$who.said"; done
  for ((i = 1; i <= rounds; i++)); do
    order=$whos
    ((i % 2 == 0)) && order=$(echo $whos | tr ' ' '\n' | tac | tr '\n' ' ')
    for who in $order; do
      # A run that failed or was stopped fails again: it is not repeated.
      [ -s "$work/$name.$who" ] && awk '$3 != 0 { bad = 1 } END { exit !bad }' "$work/$name.$who" && continue
      run "$who" "$name" "$input"
    done
  done
  read -r most state <<<"$(tool_most "$name" tool_opt tool)"
  if [ "$name" = film ]; then
    verdict=$(awk -v m="$most" -v s="$state" -v g="$goal" 'BEGIN { print s == "ok" && m <= g ? "met" : "missed" }')
    line="$(figures tool_opt "$name" "tool -optimize") | $(figures ffmpeg "$name" "ffmpeg +faststart")"
    goal_text="tool at or under $goal MB"
  else
    verdict=$(awk -v m="$most" -v s="$state" -v g="$goal" 'BEGIN { print s == "ok" && m < g ? "met" : "missed" }')
    line="$(figures tool_opt "$name" "tool -optimize") | $(figures tool "$name" "tool")"
    line+=" | $(figures ffmpeg "$name" "ffmpeg")"
    goal_text="tool under $goal MB"
  fi
  bytes=$(stat -c %s "$input")
  [ -n "$video" ] && bytes=$((bytes + $(stat -c %s "$video")))
  printf "  %-10s %s MB: %s; goal: %s, %s\n" "$label" "$((bytes / 1000000))" "$line" "$goal_text" "$verdict"
done
