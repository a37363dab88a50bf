#!/bin/sh
# The MIDI load table: generated MIDI files of 50 KB, 1 MB, 10 MB and 100 MB
# and the largest MIDI files the project carries (examples/, tests/data, the
# fuzz seeds), each loaded RUNS times, every load in a process of its own.
# One line a file: its size and events, our load time (median and fastest),
# our peak memory (the process's peak after the load, and what the load added
# to it), the play table's bytes an event, and FluidSynth's own load of the
# same file (median time, and the memory its load added).
#   song_sizes.sh BUILD_DIR [RUNS]
set -eu
build=$1
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
bench=$build/bench/smf/bench_smf_song_size
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 51200 1048576 10485760 104857600; do
  "$bench" generate $size "$work/song-$size.mid"
done
real=$(find "$src/examples" "$src/tests/data" "$src/fuzz/corpus/midi" -type f \
         \( -iname '*.mid' -o -iname '*.midi' -o -iname '*.kar' \) -printf '%s %p\n' 2>/dev/null |
       sort -rn | awk '!seen[$1]++' | head -n 2 | cut -d' ' -f2-)

# median and minimum of the numbers on standard input
stats() { sort -n | awk '{v[NR]=$1} END {printf "%.1f\t%.1f", v[int((NR+1)/2)], v[1]}'; }

fluid=yes
python3 -c 'import ctypes.util, sys; sys.exit(0 if ctypes.util.find_library("fluidsynth") else 1)' 2>/dev/null || fluid=
printf '%-22s %10s %9s %9s %8s %9s %9s %7s %10s %9s\n' file bytes events "load ms" fastest "peak MB" "load MB" "B/event" "fluid ms" "fluid MB"
for f in "$work"/song-51200.mid "$work"/song-1048576.mid "$work"/song-10485760.mid "$work"/song-104857600.mid $real; do
  : > "$work/ours"
  for i in $(seq "$runs"); do "$bench" load "$f" --row >> "$work/ours"; done
  bytes=$(cut -f1 "$work/ours" | head -n 1)
  events=$(cut -f2 "$work/ours" | head -n 1)
  ms=$(cut -f3 "$work/ours" | stats)
  peak=$(cut -f5 "$work/ours" | stats | cut -f1)
  added=$(awk -F'\t' '{print $5 - $4}' "$work/ours" | stats | cut -f1)
  per=$(cut -f6 "$work/ours" | head -n 1)
  fms=- fmb=-
  if [ -n "$fluid" ]; then
    : > "$work/fluid"
    for i in $(seq "$runs"); do python3 "$here/fluidsynth_load.py" "$f" --row >> "$work/fluid"; done
    fms=$(cut -f1 "$work/fluid" | stats | cut -f1)
    fmb=$(awk -F'\t' '{print $3 - $2}' "$work/fluid" | stats | cut -f1)
  fi
  printf '%-22s %10s %9s %9s %8s %9s %9s %7s %10s %9s\n' "$(basename "$f")" "$bytes" "$events" \
    "$(echo "$ms" | cut -f1)" "$(echo "$ms" | cut -f2)" "$peak" "$added" "$per" "$fms" "$fmb"
done
[ -n "$fluid" ] || echo "(FluidSynth's library is missing: its columns are empty)"
