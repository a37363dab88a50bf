#!/bin/sh
# Load time and peak memory of generated MIDI files of 50 KB, 1 MB, 10 MB and
# 100 MB and of the largest MIDI file of examples/, each loaded in a process
# of its own, with FluidSynth's own load of the same file beside it.
#   song_sizes.sh BUILD_DIR
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
bench=$build/bench/smf/bench_smf_song_size
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 51200 1048576 10485760 104857600; do
  "$bench" generate $size "$work/song-$size.mid"
done
largest=$(ls -S "$here"/../../examples/*.mid 2>/dev/null | head -n 1 || true)
for f in "$work"/song-*.mid $largest; do
  "$bench" load "$f"
  python3 "$here/fluidsynth_load.py" "$f" || echo "  (FluidSynth's library is missing)"
done
