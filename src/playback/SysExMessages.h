// What a song's SysEx message means to the synthesizer: the resets of the
// standards, the drum-part switches of GS and XG, master volume and master
// tuning. Messages of any other kind go to the synthesizer as they are.
//
// A message is held whole, from its F0 to its F7 (model/UnitMidiDefinitions.h).
#pragma once

#include "model/UnitMidiDefinitions.h"

#include <string>

enum class TSysExKind {
    Other,
    Reset,        // GM System On, GM2 On, GS reset, XG System On: Standard tells which
    DrumPart,     // GS "use for rhythm part", XG part mode: Channel becomes a drum part or not
    MasterVolume, // Value 0..16383 of full volume
    MasterFine,   // Value in cents, -100..+100
    MasterCoarse, // Value in half tones, -64..+63
};

struct TSysExMeaning {
    TSysExKind Kind = TSysExKind::Other;
    TMidiStandard Standard = MidiStandardGM; // a reset's standard
    int Channel = 0;                         // a drum-part switch's channel, 0..15
    int Value = 0;                           // a drum part (1) or not (0); a level; a tuning
};

TSysExMeaning ReadSysEx(const std::string& message);
