#!/usr/bin/env python3
"""Lists a Standard MIDI File as an independent reader (mido) sees it.

One line for the header, then per track its number and one line per message:
absolute tick, message type and the message's fields in name order.
Exit 77 (skipped) when mido is not installed."""
import sys

try:
    import mido
except ImportError:
    print("mido is not installed: skipped")
    sys.exit(77)

song = mido.MidiFile(sys.argv[1])
print(f"format {song.type} tracks {len(song.tracks)} ticks_per_beat {song.ticks_per_beat}")
for number, track in enumerate(song.tracks):
    print(f"track {number}")
    tick = 0
    for message in track:
        tick += message.time
        fields = {k: v for k, v in message.dict().items() if k not in ("type", "time")}
        print(" ".join([str(tick), message.type] + [f"{k}={fields[k]}" for k in sorted(fields)]))
