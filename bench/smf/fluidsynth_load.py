#!/usr/bin/env python3
"""FluidSynth's own load of a MIDI file, for comparison with Velmora's.

    fluidsynth_load.py FILE [--row]

FluidSynth's player parses the whole file before it plays: the time from
fluid_player_play to the first rendered block (in which the player's
callback loads the file) is its load time. Prints that time, the song's
length in ticks and the process's peak memory before and after; with
--row, the time and the peak memory before and after as one line of
tab-separated numbers (for song_sizes.sh).
"""
import ctypes
import ctypes.util
import resource
import sys
import time


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def main():
    path = sys.argv[1].encode()
    row = sys.argv[2:] == ["--row"]
    fs = ctypes.CDLL(ctypes.util.find_library("fluidsynth") or "libfluidsynth.so.3")
    fs.new_fluid_settings.restype = ctypes.c_void_p
    fs.new_fluid_synth.restype = ctypes.c_void_p
    fs.new_fluid_synth.argtypes = [ctypes.c_void_p]
    fs.new_fluid_player.restype = ctypes.c_void_p
    fs.new_fluid_player.argtypes = [ctypes.c_void_p]
    fs.fluid_player_add.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    fs.fluid_player_play.argtypes = [ctypes.c_void_p]
    fs.fluid_player_get_total_ticks.argtypes = [ctypes.c_void_p]
    fs.fluid_synth_write_float.argtypes = [ctypes.c_void_p, ctypes.c_int] + [ctypes.c_void_p, ctypes.c_int,
                                                                             ctypes.c_int] * 2
    fs.fluid_settings_setint.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    settings = fs.new_fluid_settings()
    fs.fluid_settings_setint(settings, b"synth.verbose", 0)
    synth = fs.new_fluid_synth(settings)
    player = fs.new_fluid_player(synth)
    before = peak_mb()
    buf = (ctypes.c_float * 64)()
    t0 = time.perf_counter()
    fs.fluid_player_add(player, path)
    fs.fluid_player_play(player)
    fs.fluid_synth_write_float(synth, 64, buf, 0, 1, buf, 0, 1)
    ms = (time.perf_counter() - t0) * 1000
    ticks = fs.fluid_player_get_total_ticks(player)
    if row:
        print(f"{ms:.1f}\t{before:.1f}\t{peak_mb():.1f}")
        return
    print(f"fluidsynth {sys.argv[1]}: load {ms:.1f} ms, {ticks} ticks; "
          f"peak memory {before:.1f} MB before, {peak_mb():.1f} MB after")


main()
