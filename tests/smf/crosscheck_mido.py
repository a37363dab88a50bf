#!/usr/bin/env python3
"""Checks velmora-dump against an independent reader.

Songs written by mido (format 0 and format 1, several channels, running
status, tempo changes, lyrics, SysEx) are loaded by velmora-dump; the channel
messages it lists, at their absolute ticks, and its SysEx messages (X lines:
track, tick, bytes) must be the ones mido reads back. Each song is also
written with running status kept across its meta events (as some sequencers
write them), and exported with velmora-dump --smf: mido must read the same
messages from the export. Exit 77 (skipped) when mido is not installed."""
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
            elif kind < 0.97:
                track.append(mido.MetaMessage("set_tempo", tempo=rnd.randrange(200000, 1500000), time=delta))
            elif kind < 0.98:
                data = [rnd.randrange(128) for _ in range(rnd.randrange(1, 40))]
                track.append(mido.Message("sysex", data=data, time=delta))
            else:
                track.append(mido.MetaMessage("text", text="note", time=delta))
    mid.save(path)
    return mid


def expected(mid):
    out = []
    tick = 0
    for msg in mido.merge_tracks(mid.tracks):
        tick += msg.time
        if not msg.is_meta and msg.type != "sysex":
            data = msg.bytes()
            out.append((tick, data[0], data[1] if len(data) > 1 else 0, data[2] if len(data) > 2 else 0))
    return out


def expected_sysex(mid):
    """(track code, tick, hex bytes) of every SysEx, in the merged order:
    by tick, the lower track first on equal ticks."""
    out = []
    for t, track in enumerate(mid.tracks):
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == "sysex":
                out.append((tick, t, " ".join(f"{b:02X}" for b in msg.bytes())))
    out.sort(key=lambda x: x[0])
    return [(t, tick, text) for tick, t, text in out]


def write_running_status_across_meta(mid, path):
    """The song as mido writes it, but with running status kept across meta
    events (mido ends it there)."""
    chunks = [b"MThd" + (6).to_bytes(4, "big") + mid.type.to_bytes(2, "big") +
              len(mid.tracks).to_bytes(2, "big") + mid.ticks_per_beat.to_bytes(2, "big")]
    for track in mid.tracks:
        data = bytearray()
        running = None
        for msg in track:
            data += bytes(mido.midifiles.midifiles.encode_variable_int(msg.time))
            if msg.is_meta:
                data += bytes(msg.bytes())
            elif msg.type == "sysex":
                data += bytes([0xF0]) + bytes(mido.midifiles.midifiles.encode_variable_int(len(msg.data) + 1))
                data += bytes(msg.data) + bytes([0xF7])
                running = None
            else:
                raw = msg.bytes()
                data += bytes(raw[1:]) if raw[0] == running else bytes(raw)
                running = raw[0]
        if not track or track[-1].type != "end_of_track":
            data += b"\x00\xff\x2f\x00"
        chunks.append(b"MTrk" + len(data).to_bytes(4, "big") + bytes(data))
    with open(path, "wb") as f:
        f.write(b"".join(chunks))


def dumped(dump, path, smf_out=None):
    args = [dump, path] + (["--smf", smf_out] if smf_out else [])
    res = subprocess.run(args, capture_output=True, text=True, errors="replace")
    if res.returncode != 0:
        raise SystemExit(f"velmora-dump failed on {path}:\n{res.stdout[-2000:]}{res.stderr}")
    out, sysex = [], []
    for line in res.stdout.splitlines():
        f = line.split()
        if f[0] == "E" and int(f[3]) not in (0, 0xF0):
            out.append((int(f[2]), int(f[3]), int(f[4]), int(f[5])))
        elif f[0] == "X":
            sysex.append((int(f[1]), int(f[2]), " ".join(f[3:])))
    return out, sysex


def compare(what, want, got):
    if want == got:
        return 0
    first = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
    print(f"{what}: {len(want)} expected, {len(got)} listed; "
          f"first difference at {first}: {want[first:first+1]} vs {got[first:first+1]}")
    return 1


def main():
    dump = sys.argv[1]
    failures = checks = 0
    with tempfile.TemporaryDirectory() as tmp:
        for fmt in (0, 1):
            for seed in range(4):
                path = os.path.join(tmp, f"song{fmt}_{seed}.mid")
                mid = make_song(path, fmt, seed)
                exported = os.path.join(tmp, f"export{fmt}_{seed}.mid")
                got, sysex = dumped(dump, path, exported)
                failures += compare(f"format {fmt} seed {seed}: channel messages", expected(mid), got)
                failures += compare(f"format {fmt} seed {seed}: SysEx", expected_sysex(mid), sysex)
                # The export keeps every message, SysEx included.
                back = mido.MidiFile(exported)
                failures += compare(f"format {fmt} seed {seed}: exported", expected(mid), expected(back))
                failures += compare(f"format {fmt} seed {seed}: exported SysEx", expected_sysex(mid),
                                    expected_sysex(back))
                # Running status across meta events: mido reads it so, and so must Velmora.
                across = os.path.join(tmp, f"across{fmt}_{seed}.mid")
                write_running_status_across_meta(mid, across)
                read = mido.MidiFile(across)
                got, sysex = dumped(dump, across)
                failures += compare(f"format {fmt} seed {seed}: running status across meta", expected(read), got)
                failures += compare(f"format {fmt} seed {seed}: SysEx, running status across meta",
                                    expected_sysex(read), sysex)
                checks += 6
    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
