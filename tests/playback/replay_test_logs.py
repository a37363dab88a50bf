#!/usr/bin/env python3
"""Replays the test logs (-T) of songs and checks every note-on against the file.

For each song (the project's examples and songs written here with mido: all
128 General MIDI programs in turn, pan and bank changes on several tracks),
velmora plays it in test mode; its log ("Data:", "SysEx:", "Mode:" lines)
is replayed into a model of the synthesizer's channels (program, bank select
high and low byte, pan, as FluidSynth's default bank-select mode reads
them). Every note-on must sound with the program, bank and pan the file puts
in force for it, as FluidSynth's own player sends the file's messages as
written; mido reads the file. Prints the songs, their note-ons and every
mismatch; exit 1 on a mismatch, 77 (skipped) without mido.

Usage: replay_test_logs.py VELMORA [SONG...]"""
import collections
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import mido
except ImportError:
    print("mido is not installed: skipped")
    sys.exit(77)


def what_the_file_says(path):
    """(channel, key, program, bank msb, bank lsb, pan) of each note-on, as a multiset."""
    state = collections.defaultdict(lambda: {"program": 0, "msb": 0, "lsb": 0, "pan": 64})
    notes = collections.Counter()
    for m in mido.merge_tracks(mido.MidiFile(path).tracks):
        if m.type == "program_change":
            state[m.channel]["program"] = m.program
        elif m.type == "control_change" and m.control in (0, 32, 10):
            state[m.channel][{0: "msb", 32: "lsb", 10: "pan"}[m.control]] = m.value
        elif m.type == "note_on" and m.velocity > 0:
            s = state[m.channel]
            notes[(m.channel + 1, m.note, s["program"], s["msb"], s["lsb"], s["pan"])] += 1
    return notes


def what_went_out(log_path):
    """The same multiset from a test log."""
    state = collections.defaultdict(lambda: {"program": 0, "msb": 0, "lsb": 0, "pan": 64})
    notes = collections.Counter()
    with open(log_path, encoding="latin-1") as log:
        for line in log:
            if line.startswith("Mode:"):
                state.clear()  # the channels start afresh
                continue
            if not line.startswith("Data:"):
                continue
            value = int(line.split()[1], 16)
            status, d1, d2 = value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF
            kind, channel = status & 0xF0, status & 0x0F
            if kind == 0xC0:
                state[channel]["program"] = d1
            elif kind == 0xB0 and d1 in (0, 32, 10):
                state[channel][{0: "msb", 32: "lsb", 10: "pan"}[d1]] = d2
            elif kind == 0x90 and d2 > 0:
                s = state[channel]
                notes[(channel + 1, d1, s["program"], s["msb"], s["lsb"], s["pan"])] += 1
    return notes


def generated_songs(folder):
    """Songs that show each fault of replaced programs, pan and banks."""
    songs = []
    sweep = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    sweep.tracks.append(track)
    for program in range(128):
        track.append(mido.Message("program_change", channel=0, program=program, time=0))
        track.append(mido.Message("note_on", channel=0, note=60, velocity=90, time=0))
        track.append(mido.Message("note_off", channel=0, note=60, velocity=0, time=12))
    songs.append(os.path.join(folder, "all-programs.mid"))
    sweep.save(songs[-1])

    mixed = mido.MidiFile(type=1, ticks_per_beat=480)
    for t, channel in enumerate((1, 2, 3)):
        track = mido.MidiTrack()
        mixed.tracks.append(track)
        track.append(mido.MetaMessage("track_name", name=f"Part {t}", time=0))
        for section, (msb, lsb, program, pan) in enumerate(((0, 0, 24, 0), (8, 1, 25, 127), (0, 3, 26, 40))):
            track.append(mido.Message("control_change", channel=channel, control=0, value=msb, time=0))
            track.append(mido.Message("control_change", channel=channel, control=32, value=lsb, time=0))
            track.append(mido.Message("program_change", channel=channel, program=program + t, time=0))
            track.append(mido.Message("control_change", channel=channel, control=10, value=pan, time=0))
            for k in range(4):
                track.append(mido.Message("note_on", channel=channel, note=50 + k + t, velocity=80, time=0))
                track.append(mido.Message("note_off", channel=channel, note=50 + k + t, velocity=0, time=240))
                # A pan move between notes: it holds for the next ones.
                if k == 2:
                    track.append(mido.Message("control_change", channel=channel, control=10, value=100, time=0))
    songs.append(os.path.join(folder, "sections.mid"))
    mixed.save(songs[-1])
    return songs


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    velmora = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        songs = [shutil.copy(song, folder) for song in sys.argv[2:]] + generated_songs(folder)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=folder, XDG_DATA_HOME=folder,
                   HOME=folder)
        for song in songs:
            name = os.path.basename(song)
            run = subprocess.run([velmora, song, "-T"], cwd=folder, env=env, capture_output=True, text=True,
                                 timeout=300)
            log = song + ".testdata"
            if run.returncode != 0 or not os.path.exists(log):
                print(f"{name}: velmora -T failed ({run.returncode}): {run.stderr.strip()}")
                failures += 1
                continue
            expected, sent = what_the_file_says(song), what_went_out(log)
            missing, extra = expected - sent, sent - expected
            print(f"{name}: {sum(expected.values())} note-ons in the file, {sum(sent.values())} in the log, "
                  f"{sum(missing.values())} with another program, bank or pan")
            for (channel, key, program, msb, lsb, pan), n in sorted(missing.items())[:20]:
                print(f"  channel {channel} key {key}: the file gives program {program} bank {msb}/{lsb} pan {pan}"
                      f" ({n}x); the log does not")
            for (channel, key, program, msb, lsb, pan), n in sorted(extra.items())[:20]:
                print(f"  channel {channel} key {key}: the log gives program {program} bank {msb}/{lsb} pan {pan}"
                      f" ({n}x)")
            failures += bool(missing or extra)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
