// The standard a song is written for (GM, GM2, GS or XG) and what it makes of
// each channel before the channel's first note: the bank it selects and
// whether the channel is a drum part.
//
// Read from the merged play table and the song's SysEx messages:
// - the standard: the last reset (GM System On, GM2 On, GS reset or the
//   SC-88's mode set, XG System On or XG's all-parameter reset) before the
//   song's first note, else its first reset; a song without
//   one is GS when it sends Roland GS parameters, XG when it sends Yamaha XG
//   parameters or selects bank 127, GM2 when it selects bank 120 or 121,
//   else GM;
// - drum parts: channel 10, unless the song says otherwise before the
//   channel's first note: a GS rhythm-part message (GS), a bank MSB of 126 or
//   127 for drums and any other for a melodic part (XG), bank 120 for drums
//   and 121 for a melodic part (GM2). A reset makes channel 10 the only drum
//   part again.
#pragma once

#include "UnitMidiDefinitions.h"

#include <cstdint>
#include <string>
#include <vector>

struct TSongStandard {
    TMidiStandard Standard = MidiStandardGM;
    TMidiChannelStart Channels[MidiChannels + 1]; // channels 1..16
};

// What the events (count of them, in play order; a SysEx event names its
// message in sysex) say. choice 1..4 (GM, GM2, GS, XG) takes that standard
// instead of the detected one; any other value detects it.
TSongStandard ReadSongStandard(const TMidiShortMessage* events, int32_t count, const std::vector<std::string>& sysex,
                               int32_t choice);

// The loaded song's standard with MidiStandardChoice: sets MidiStandard,
// MidiChannelStart and MidiDataRhythm (the song's drum parts).
void ApplySongStandard();
// Its two halves: the song's MidiStandard and MidiChannelStart, read from
// its events (on the thread of a load, beside the window), and the drum
// parts they give the session (MidiDataRhythm).
void FindSongStandard();
void TakeSongStandard();

// The standard's name as the file panel shows it: "GM", "GM2", "GS", "XG".
const char* StandardName(TMidiStandard standard);
