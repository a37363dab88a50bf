#!/usr/bin/env python3
"""Checks velmora-dump against an independent reader.

Songs written by mido (format 0 and format 1, several channels, running
status, tempo changes, lyrics) are loaded by velmora-dump; the channel
messages it lists, at their absolute ticks, must be the ones mido reads back.
Exit 77 (skipped) when mido is not installed."""
import os
import random
import subprocess
import sys
import tempfile

try:
    import mido
except ImportError:
    print("mido is not installed: skipped")
    sys.exit(77)


def make_song(path, fmt, seed):
    rnd = random.Random(seed)
    mid = mido.MidiFile(type=fmt, ticks_per_beat=rnd.choice([96, 384, 480, 960]))
    tracks = 1 if fmt == 0 else 4
    for t in range(tracks):
        track = mido.MidiTrack()
        mid.tracks.append(track)
        track.append(mido.MetaMessage("track_name", name=f"Track {t}", time=0))
        if t == 0:
            track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
        for i in range(300):
            channel = rnd.randrange(16) if fmt == 0 else (t * 3 + rnd.randrange(2)) % 16
            kind = rnd.random()
            delta = rnd.choice([0, 0, 1, 7, 60, 240, 1000, 20000])
            if kind < 0.5:
                track.append(mido.Message("note_on", channel=channel, note=rnd.randrange(128),
                                          velocity=rnd.randrange(128), time=delta))
            elif kind < 0.7:
                track.append(mido.Message("note_off", channel=channel, note=rnd.randrange(128),
                                          velocity=rnd.randrange(128), time=delta))
            elif kind < 0.8:
                track.append(mido.Message("control_change", channel=channel, control=rnd.randrange(120),
                                          value=rnd.randrange(128), time=delta))
            elif kind < 0.85:
                track.append(mido.Message("program_change", channel=channel, program=rnd.randrange(128),
                                          time=delta))
            elif kind < 0.9:
                track.append(mido.Message("pitchwheel", channel=channel, pitch=rnd.randrange(-8192, 8192),
                                          time=delta))
            elif kind < 0.93:
                track.append(mido.Message("aftertouch", channel=channel, value=rnd.randrange(128), time=delta))
            elif kind < 0.96:
                track.append(mido.MetaMessage("lyrics", text=f"la{i}", time=delta))
            elif kind < 0.98:
                track.append(mido.MetaMessage("set_tempo", tempo=rnd.randrange(200000, 1500000), time=delta))
            else:
                track.append(mido.MetaMessage("text", text="note", time=delta))
    mid.save(path)
    return mid


def expected(mid):
    out = []
    tick = 0
    for msg in mido.merge_tracks(mid.tracks):
        tick += msg.time
        if not msg.is_meta:
            data = msg.bytes()
            out.append((tick, data[0], data[1] if len(data) > 1 else 0, data[2] if len(data) > 2 else 0))
    return out


def dumped(dump, path):
    res = subprocess.run([dump, path], capture_output=True, text=True, errors="replace")
    if res.returncode != 0:
        raise SystemExit(f"velmora-dump failed on {path}:\n{res.stdout[-2000:]}{res.stderr}")
    out = []
    for line in res.stdout.splitlines():
        f = line.split()
        if f[0] == "E" and int(f[3]) != 0:
            out.append((int(f[2]), int(f[3]), int(f[4]), int(f[5])))
    return out


def main():
    dump = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for fmt in (0, 1):
            for seed in range(4):
                path = os.path.join(tmp, f"song{fmt}_{seed}.mid")
                mid = make_song(path, fmt, seed)
                want, got = expected(mid), dumped(dump, path)
                if want != got:
                    failures += 1
                    first = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
                    print(f"format {fmt} seed {seed}: {len(want)} messages expected, {len(got)} listed; "
                          f"first difference at {first}: {want[first:first+1]} vs {got[first:first+1]}")
    print(f"{8 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
