#!/usr/bin/env bash
# The muxing tool on Matroska films whose frames are megabytes each (lossless
# H.264 of noise, beside stereo AAC), with -optimize (-video and -source the
# same .mkv), against `ffmpeg -i in.mkv -map 0 -c copy -movflags +faststart
# out.mp4` followed by an fsync of ffmpeg's output (the tool flushes its
# output before it takes the destination's name), side by side: how fast
# frames of 1 to 32 MiB go through, and with how much memory; and frames whose
# sizes vary against the same frames at one size.
#
# The films are made here once and kept in $KELVANE_BENCH_DATA as
# bigframes-CASE.mkv (as input.sh's are; remove them to have them made again):
#   1MiB   1280x720, 4:2:0, 10 s: frames of 1.0 MiB (250 MB)
#   5MB    2560x1440, 4:2:0, 4 s: frames of 5.2 MB, as a lossless master of
#          that size has them (520 MB)
#   20MB   3840x2160, 4:4:4, 2 s: frames of 20 MB (1 GB)
#   31MiB  4096x2160, 4:4:4, 1.6 s: frames of 30.7 MiB, just under the 32 MiB
#          the tool carries in one frame (1.3 GB)
# and, made by mkvcraft (bench/mkvcraft) and kept as mkvcraft-KIND.mkv:
#   varied 360 H.264 frames of 2 to 4 MiB in any order (key frames of 3.9
#          MiB), as a picture's detail changes them (mkvcraft frames, 1.1 GB),
#          beside 360 frames all of 3 MiB (mkvcraft even, 1.1 GB): the runs
#          on the two films take turns (an even number of rounds), and a line
#          gives the median over each two rounds of the ratio of each side's
#          runs on the varied film to its runs on the even one.
#
# FFmpeg says only what is fatal: the crafted films' frames are patterns,
# which its decoder calls damaged as it probes them (their packets are what
# is compared). Every run begins after a sync, writes into the same scratch folder and is
# measured by /usr/bin/time (wall time, user+sys CPU time, minor page faults
# and peak resident set); the two take turns, the order turned round every
# other round, after a first read of the film that warms the page cache for
# both. One line per film: the median frame size, then each side's medians,
# and the ratios of the tool's wall and CPU time to ffmpeg's; then whether the
# packets of the tool's output are the source's (the count of each stream and
# the size, key flag and MD5 of each packet, ffprobe). The load average is
# told first: the machine may be shared.
#
# Goals: the tool's wall and CPU time at most ffmpeg's, its peak memory under
# 96 MB (its bound for any frame it carries), every packet as the source's;
# the varied film's wall and CPU time at most 1.25 times the even one's.
#
# Usage: compare-bigframes.sh BENCH_BUILD_DIR   (the folder with
# muxer/Kelvane_Zorv_Muxer and bench/mkvcraft) BIGFRAMES_BENCH_CASES ("1MiB
# 5MB 20MB 31MiB varied") and BIGFRAMES_BENCH_ROUNDS (5).
set -euo pipefail

build=${1:-build-bench}
tool="$build/muxer/Kelvane_Zorv_Muxer"
craft="$build/bench/mkvcraft"
for f in "$tool" "$craft"; do
  [ -x "$f" ] || { echo "compare-bigframes: $f not built" >&2; exit 1; }
done
for t in ffmpeg ffprobe /usr/bin/time awk md5sum; do
  command -v "$t" >/dev/null || { echo "compare-bigframes: $t missing" >&2; exit 1; }
done

cases=${BIGFRAMES_BENCH_CASES:-1MiB 5MB 20MB 31MiB varied}
rounds=${BIGFRAMES_BENCH_ROUNDS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-bigframes.XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/input.sh"

# A film of lossless noise: picture size, pixel format, strength of the noise
# (how large the frames are) and seconds, beside a tone in AAC.
make_film() {
  ffmpeg -nostdin -v error -y \
    -f lavfi -i "testsrc2=size=$film_size:rate=25:duration=$film_seconds,noise=alls=$film_noise:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$film_seconds" \
    -c:v libx264 -preset ultrafast -qp 0 -pix_fmt "$film_format" -c:a aac -b:a 128k -shortest \
    -f matroska "$tmp_out"
}
# A crafted film, made once.
make_craft() { "$craft" "$craft_kind" "$tmp_out"; }
film() {  # name: prints the film's file
  case $1 in
    1MiB) film_size=1280x720 film_format=yuv420p film_noise=13 film_seconds=10 ;;
    5MB) film_size=2560x1440 film_format=yuv420p film_noise=25 film_seconds=4 ;;
    20MB) film_size=3840x2160 film_format=yuv444p film_noise=20 film_seconds=2 ;;
    31MiB) film_size=4096x2160 film_format=yuv444p film_noise=70 film_seconds=1.6 ;;
    varied | even)
      craft_kind=$1
      [ "$1" = varied ] && craft_kind=frames
      cached "$bench_data/mkvcraft-$craft_kind.mkv" make_craft
      echo "$bench_data/mkvcraft-$craft_kind.mkv"
      return ;;
    *) echo "compare-bigframes: no film $1" >&2; exit 1 ;;
  esac
  local out="$bench_data/bigframes-$1.mkv"
  cached "$out" make_film
  echo "$out"
}

# One run of WHO (tool, ffmpeg) on INPUT, the film NAME: appends "wall cpu
# faults peak_kib" to $work/WHO.NAME.
run() {  # who input name
  local measure=(/usr/bin/time -f '%e %U %S %R %M' -o "$work/time.txt")
  rm -f "$work"/out.*
  sync
  case $1 in
    tool) "${measure[@]}" "$tool" -dest "$work/out.m4v" -source "$2" -video "$2" -optimize > /dev/null 2>&1 ;;
    ffmpeg) "${measure[@]}" bash -c 'ffmpeg -nostdin -v fatal -y -i "$1" -map 0 -c copy -movflags +faststart "$2" &&
                                     sync "$2"' _ "$2" "$work/out.mp4" ;;
  esac
  awk '{ printf "%s %.2f %s %s\n", $1, $2 + $3, $4, $5 }' "$work/time.txt" >> "$work/$1.$3"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
med() { awk -v c="$1" '{ print $c }' "$work/$2" | median; }  # column who.name
side() {  # who.name label
  printf "%s %.2f s wall, %.2f s CPU, %d faults, %.0f MB" "$2" "$(med 1 "$1")" "$(med 2 "$1")" "$(med 3 "$1")" \
    "$(awk '{ print $4 / 1024 }' "$work/$1" | median)"
}
# The median, over each two rounds (one of each order, so that what a run
# costs the next falls on both), of the ratio of column C of the one's runs
# to the other's.
paired() {  # column who.name who.name
  paste -d' ' "$work/$2" "$work/$3" | awk -v c="$1" -v n="$(head -n1 "$work/$2" | wc -w)" \
    '{ a += $c; b += $(n + c) } NR % 2 == 0 { print (b > 0 ? a / b : 1); a = b = 0 }' | median
}

# The packets of stream INDEX of FILE: their count, then the hash of one line
# per packet (size, key flag, MD5 of its bytes) in file order.
packets() {  # file index
  ffprobe -v fatal -select_streams "$2" -show_entries packet=size,flags,data_hash -show_data_hash MD5 -of csv=p=0 \
    "$1" | awk '{ n++; print } END { print n + 0 > "/dev/stderr" }' 2> "$work/count.txt" | md5sum | cut -d' ' -f1
  cat "$work/count.txt"
}

echo "$rounds rounds, medians; load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for name in $cases; do
  names=$name
  [ "$name" = varied ] && names="varied even"
  runs=()
  for film_name in $names; do
    input=$(film "$film_name")
    cat "$input" > /dev/null
    rm -f "$work/tool.$film_name" "$work/ffmpeg.$film_name"
  done
  # Each side's runs on the films of a case follow each other.
  for who in tool ffmpeg; do
    for film_name in $names; do runs+=("$who $film_name"); done
  done
  # Two films: as many rounds of each order.
  turns=$rounds
  [ "$names" != "$name" ] && turns=$((rounds + rounds % 2))
  for ((i = 1; i <= turns; i++)); do
    order=("${runs[@]}")
    ((i % 2 == 0)) && mapfile -t order < <(printf '%s\n' "${runs[@]}" | tac)
    for r in "${order[@]}"; do
      read -r who film_name <<< "$r"
      run "$who" "$(film "$film_name")" "$film_name"
    done
  done
  for film_name in $names; do
    input=$(film "$film_name")
    frame=$(ffprobe -v fatal -select_streams v:0 -show_entries packet=size -of csv=p=0 "$input" | median)
    ratios=$(awk -v tw="$(med 1 "tool.$film_name")" -v fw="$(med 1 "ffmpeg.$film_name")" \
      -v tc="$(med 2 "tool.$film_name")" -v fc="$(med 2 "ffmpeg.$film_name")" \
      'BEGIN { printf "wall %.2fx, CPU %.2fx", tw / fw, tc / fc }')
    printf "  %-6s %4.1f MB frames, %d MB: %s | %s; tool/ffmpeg %s\n" "$film_name" \
      "$(awk -v f="$frame" 'BEGIN { print f / 1e6 }')" "$(($(stat -c %s "$input") / 1000000))" \
      "$(side "tool.$film_name" tool)" "$(side "ffmpeg.$film_name" ffmpeg)" "$ratios"
    # The packets of one more run of the tool against the source's.
    rm -f "$work"/out.*
    "$tool" -dest "$work/out.m4v" -source "$input" -video "$input" -optimize > /dev/null 2>&1
    for stream in $(ffprobe -v fatal -show_entries stream=index,codec_type -of csv=p=0 "$input" | tr ',' ':'); do
      index=${stream%%:*}
      want=($(packets "$input" "$index")) got=($(packets "$work/out.m4v" "$index"))
      if [ "${want[*]}" = "${got[*]}" ]; then
        echo "         packets, ${stream#*:}: as the source's (${got[1]}; size, key flag and MD5 of each)"
      else
        echo "         packets, ${stream#*:}: NOT as the source's (${got[1]} of ${want[1]})"
      fi
    done
    rm -f "$work"/out.*
  done
  if [ "$name" = varied ]; then
    printf "         varied/even, the median of each two rounds: tool wall %.2fx, CPU %.2fx, faults %.2fx;" \
      "$(paired 1 tool.varied tool.even)" "$(paired 2 tool.varied tool.even)" "$(paired 3 tool.varied tool.even)"
    printf " ffmpeg wall %.2fx, CPU %.2fx; goal: the tool's wall and CPU at most 1.25x\n" \
      "$(paired 1 ffmpeg.varied ffmpeg.even)" "$(paired 2 ffmpeg.varied ffmpeg.even)"
  fi
done
