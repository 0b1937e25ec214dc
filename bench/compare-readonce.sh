#!/usr/bin/env bash
# How much of its input the muxing tool reads, and how fast, when "-video" and
# "-source" name the same Matroska file (H.264 with B-frames + AAC + AC-3),
# against `ffmpeg -i in.mkv -map 0 -c copy out.mp4` followed by a sync of its
# output (the tool flushes its own), side by side in turns. Bytes read are the
# kernel's count of each run's reads (/proc/PID/io "rchar", taken before the
# finished process is reaped), so the tool's libraries count too.
#
# The input is $READONCE_BENCH_INPUT, else video-1073MB.mkv of
# $KELVANE_BENCH_DATA, else a file of about 1 GB made here (the clip of
# input.sh with an AC-3 track, looped with -c copy into Matroska).
#
# Goal: the tool reads its input once (bytes read at most 1.05 times its
# size) and takes at most 1.0 times ffmpeg's wall time.
#
# Usage: compare-readonce.sh BENCH_BUILD_DIR  (READONCE_BENCH_ROUNDS, 3)
set -euo pipefail

build=${1:-build-bench}
tool="$build/muxer/Kelvane_Zorv_Muxer"
[ -x "$tool" ] || { echo "compare-readonce: $tool not built" >&2; exit 1; }
for t in ffmpeg python3 awk; do
  command -v "$t" >/dev/null || { echo "compare-readonce: $t missing" >&2; exit 1; }
done
rounds=${READONCE_BENCH_ROUNDS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-readonce.XXXXXX")
trap 'rm -rf "$work"' EXIT

input=${READONCE_BENCH_INPUT:-}
if [ -z "$input" ] && [ -n "${KELVANE_BENCH_DATA:-}" ] && [ -f "$KELVANE_BENCH_DATA/video-1073MB.mkv" ]; then
  input="$KELVANE_BENCH_DATA/video-1073MB.mkv"
fi
if [ -z "$input" ]; then
  source "$(dirname "$0")/input.sh"
  ffmpeg -v error -y -i "$clip" -map 0 -map 0:a -c:v copy -c:a:0 copy -c:a:1 ac3 "$work/clip.mkv"
  loops=$(( 1000000000 / $(stat -c %s "$work/clip.mkv") ))
  ffmpeg -v error -y -stream_loop "$loops" -i "$work/clip.mkv" -map 0 -c copy "$work/input.mkv"
  input="$work/input.mkv"
fi
size=$(stat -c %s "$input")

# One run: "wall user+sys rchar" of the command.
measure() {
  python3 - "$@" <<'PY'
import os, sys, time
t0 = time.monotonic()
pid = os.fork()
if pid == 0:
    null = os.open('/dev/null', os.O_WRONLY)
    os.dup2(null, 1); os.dup2(null, 2)
    os.execvp(sys.argv[1], sys.argv[1:])
os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
wall = time.monotonic() - t0
rchar = next(int(l.split()[1]) for l in open('/proc/%d/io' % pid) if l.startswith('rchar'))
_, status, usage = os.wait4(pid, 0)
if status: sys.exit('compare-readonce: %s failed' % sys.argv[1])
print('%.3f %.3f %d' % (wall, usage.ru_utime + usage.ru_stime, rchar))
PY
}

echo "input: $input, $size bytes, $rounds rounds"
cat "$input" > /dev/null
: > "$work/tool.times"; : > "$work/ffmpeg.times"
for _ in $(seq "$rounds"); do
  rm -f "$work/out.m4v"; sync
  measure "$tool" -video "$input" -source "$input" -dest "$work/out.m4v" >> "$work/tool.times"
  rm -f "$work/ref.mp4"; sync
  measure bash -c 'ffmpeg -nostdin -v error -y -i "$1" -map 0 -c copy "$2" && sync "$2"' _ "$input" "$work/ref.mp4" \
    >> "$work/ffmpeg.times"
done
rm -f "$work/out.m4v" "$work/ref.mp4"
median() { awk -v c="$1" '{ print $c }' "$work/$2.times" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for who in tool ffmpeg; do
  printf '  %-7s wall median %s s, user+sys median %s s\n' "$who:" "$(median 1 $who)" "$(median 2 $who)"
done
awk -v r="$(median 3 tool)" -v s="$size" -v a="$(median 1 tool)" -v b="$(median 1 ffmpeg)" \
    -v c="$(median 2 tool)" -v d="$(median 2 ffmpeg)" 'BEGIN {
  printf "  tool read %.0f MB: %.3f times its input (goal: at most 1.05)\n", r / 1e6, r / s
  printf "  ratio tool/ffmpeg: wall %.2f, user+sys %.2f (goal: wall at most 1.0)\n", a / b, c / d }'
