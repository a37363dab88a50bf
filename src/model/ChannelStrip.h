// What the channel strip shows for each MIDI channel: the state behind the
// check box, the instrument drop-down and the pan scroll bar of a channel.
//
// A load fills strips of its own (the song's Setup); the window thread takes
// them over when it publishes the song, shows them and writes the user's
// changes back. Only the window thread touches these.
#pragma once

#include <string>

// The strip's entries: 0 Original, 1..5 the fixed five (Piano, Do Do, Oboe,
// Violin, Rhythm), then the 128 General MIDI instruments, entry
// FirstProgramEntry + p for program p (0-based).
constexpr int FirstProgramEntry = 6;
constexpr int StripEntryCount = FirstProgramEntry + 128;

struct TChannelStrip {
    bool Checked = false;           // the check box is ticked: the channel sounds
    bool Shown = false;             // the strip's three controls are visible
    bool Enabled = false;           // the check box and the drop-down can be used
    bool PanEnabled = false;        // the pan scroll bar can be used
    int Pan = 64;                   // the pan scroll bar's position, 0..127
    int Entry = 0;                  // the drop-down's entry: 0 (Original) .. 5 (Rhythm), 6 + a General MIDI program
    std::string Caption;            // the check box's caption and hint
    bool CheckedBeforeSolo = false; // the tick the strip had before a Solo
};

// (After the strip itself: the song, which the definitions bring in, holds
// strips of its own.)
#include "UnitMidiDefinitions.h"

// A Solo is on: one channel sounds alone, and CheckedBeforeSolo holds the
// ticks from before it, which are the ones saved with the song.
extern bool ChannelStripsSoloed;

// Channels 1..16; entry 0 is unused.
extern TChannelStrip ChannelStrips[MidiChannels + 1];

// Before a load: unticked, captioned "Channel <c>", hidden and disabled,
// "Original", the pan bar at the centre and disabled.
void ChannelStripReset(int c);
