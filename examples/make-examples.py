#!/usr/bin/env python3
"""Writes the example songs of this folder. Run it from anywhere; it needs
nothing beyond Python 3."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


class Track:
    """Events at absolute ticks; written with running status for notes."""

    def __init__(self):
        self.events = []  # (tick, order, bytes)

    def add(self, tick, data):
        self.events.append((tick, len(self.events), bytes(data)))

    def meta(self, tick, kind, payload):
        if isinstance(payload, str):
            payload = payload.encode("latin-1")
        self.add(tick, bytes([0xFF, kind]) + vlq(len(payload)) + payload)

    def tempo(self, tick, bpm):
        us = round(60_000_000 / bpm)
        self.meta(tick, 0x51, struct.pack(">I", us)[1:])

    def note(self, tick, length, channel, key, velocity=90, lyric=None):
        if lyric is not None:
            self.meta(tick, 0x05, lyric)
        self.add(tick, [0x90 | channel, key, velocity])
        # Note off as note on with velocity 0, so running status carries it.
        self.add(tick + length, [0x90 | channel, key, 0])

    def chunk(self):
        body = b""
        last = 0
        status = None
        for tick, _, data in sorted(self.events):
            body += vlq(tick - last)
            last = tick
            if data[0] < 0xF0 and data[0] == status:
                body += data[1:]
            else:
                body += data
                status = data[0] if data[0] < 0xF0 else status
        body += vlq(0) + b"\xFF\x2F\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + body


def write(name, fmt, division, tracks):
    data = b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division)
    for t in tracks:
        data += t.chunk()
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def little_waltz():
    q = 480
    bar = 3 * q
    conductor = Track()
    conductor.meta(0, 0x03, "Little Waltz")
    conductor.meta(0, 0x58, bytes([3, 2, 24, 8]))
    conductor.meta(0, 0x59, bytes([0, 0]))
    conductor.tempo(0, 132)
    conductor.tempo(8 * bar, 120)
    conductor.tempo(14 * bar, 100)

    melody = Track()
    melody.meta(0, 0x03, "Melody")
    melody.add(0, [0xC0, 73])  # flute
    melody.add(0, [0xB0, 7, 100])
    melody.add(0, [0xB0, 10, 40])
    tune = [
        (67, 2, "Turn"), (64, 1, "ing"), (65, 2, "and"), (62, 1, "turn"),
        (60, 2, "ing"), (64, 1, "we"), (67, 3, "dance"),
        (69, 2, "light"), (67, 1, "ly"), (65, 2, "round"), (64, 1, "the"),
        (62, 3, "floor"), (0, 3, None),
        (67, 2, "Stars"), (64, 1, "are"), (65, 2, "shin"), (62, 1, "ing"),
        (60, 2, "o"), (64, 1, "ver"), (67, 3, "head"),
        (65, 2, "time"), (64, 1, "to"), (62, 2, "go"), (59, 1, "to"),
        (60, 3, "bed"), (0, 3, None),
    ]
    t = 0
    for key, beats, word in tune:
        if key:
            melody.note(t, beats * q - 20, 0, key, 96, word)
        t += beats * q

    bass = Track()
    bass.meta(0, 0x03, "Bass")
    bass.add(0, [0xC2, 32])  # acoustic bass
    bass.add(0, [0xB2, 10, 90])
    roots = [48, 43, 41, 43, 48, 43, 41, 48, 48, 43, 41, 43, 41, 43, 48, 48]
    for b, root in enumerate(roots):
        bass.note(b * bar, q - 20, 2, root, 80)
        for beat in (1, 2):
            bass.note(b * bar + beat * q, q - 40, 2, root + 12, 60)
    write("little-waltz.mid", 1, q, [conductor, melody, bass])


def four_on_the_floor():
    """A format 0 song: piano, bass and drums on three channels."""
    q = 96
    song = Track()
    song.meta(0, 0x03, "Four on the Floor")
    song.tempo(0, 110)
    song.add(0, [0xC0, 0])
    song.add(0, [0xC1, 33])
    chords = [(60, 64, 67), (57, 60, 64), (53, 57, 60), (55, 59, 62)]
    for b in range(8):
        chord = chords[b % 4]
        start = b * 4 * q
        if b == 4:
            song.tempo(start, 126)
        for k in chord:
            song.note(start, 2 * q, 0, k, 70)
        song.note(start, q, 1, chord[0] - 24, 90)
        song.note(start + 2 * q, q, 1, chord[0] - 17, 85)
        for beat in range(4):
            song.note(start + beat * q, q // 2, 9, 36, 100)
            if beat % 2:
                song.note(start + beat * q, q // 2, 9, 38, 90)
            song.note(start + beat * q + q // 2, q // 4, 9, 42, 60)
    song.meta(0, 0x05, "One")
    song.meta(16 * q, 0x05, "more")
    write("four-on-the-floor.mid", 0, q, [song])


if __name__ == "__main__":
    little_waltz()
    four_on_the_floor()
