// A song and the user's settings for it, copied once: what a job that runs
// beside the window (an export) works from.
//
// The live song model changes under such a job: the window thread may load
// another song, the user moves a control, the player consumes what the
// strips ask for. A snapshot is taken on the window thread while no load
// runs and never changes afterwards, so a job that reads only its snapshot
// sees one song with one set of settings from start to end.
#pragma once

#include "UnitMidiDefinitions.h"

#include <cstdint>
#include <string>
#include <vector>

// What the user set on one channel strip, as the event rules read it.
struct TChannelSettings {
    bool Checked = true; // the check box is ticked: the channel sounds
    int32_t Level = 64;  // the mixer's level
    bool Rhythm = false; // played as rhythm: its notes keep their pitch
    uint8_t Pan = 64;    // the strip's pan
    uint8_t Program = 0; // the drop-down's program
};

// What a channel strip asks for before the next event.
struct TChannelAsk {
    bool Pan = false;        // the user moved the pan
    bool Program = false;    // the user chose an instrument
    bool ProgramSet = false; // the channel has a program: the song's, or one sent
};

struct TSongSnapshot {
    // The play table: events 0 .. MidiEventIndexIn - 1 and the delta before
    // each (both vectors have that length).
    std::vector<TMidiShortMessage> Events;
    std::vector<int64_t> Deltas;
    std::vector<int64_t> Tempos; // the slots the tempo events name (MidiTempos)
    int64_t Division = MidiDivisionDefault;
    int64_t Tempo = MidiTempoDefault; // µs per quarter until the first tempo event
    int64_t TempoPercent = 100;
    int32_t Transpose = 0;
    int32_t MainLevel = 64;
    TChannelSettings Channels[MidiChannels + 1]; // channels 1..16
    TChannelAsk Asks[MidiChannels + 1];          // channels 1..16
    std::string Bank;                            // the sound bank's path; "" for the default instruments
    std::vector<uint8_t> MidiImage;              // the song's MIDI image (for a score, the converted one)
    std::vector<std::string> SysEx;              // the SysEx messages the events name (MidiSysEx)
    TMidiStandard Standard = MidiStandardGM;     // the song's standard (MidiStandard)
    TMidiChannelStart Starts[MidiChannels + 1];  // channels 1..16 (MidiChannelStart)
};

// The live settings of channel ch (1..16), read from the per-channel values.
TChannelSettings LiveChannelSettings(int ch);

// Copies the loaded song (the play table, its SysEx messages and standard,
// tempos, division, the tempo the player starts with), the user's settings
// (tempo percent, transposition, levels, every strip's settings and what it
// asks for), bank and image.
// Reads the live tables: call it on the window thread while no load runs.
// Changes nothing.
TSongSnapshot TakeSongSnapshot(const TMidiData& image, const std::string& bank);
