// What the user's settings do to the song's events on their way to the
// synthesizer: the channel ticks, the strips' instruments and pan, the
// mixer's levels and the transposition. The player and the audio export
// follow the same rules, so an export sounds as the song plays.
#pragma once

#include "model/UnitMidiDefinitions.h"

// One event after the rules.
struct TRuledEvent {
    TMidiShortMessage Message{}; // what goes out
    bool Send = true;            // false: nothing goes out (a bank select's low byte)
    bool HasFirst = false;       // a message that goes out before it:
    TMidiShortMessage First{};   //   under transposition, the note off as stored
    bool AudibleNoteOn = false;  // a note on of a channel that sounds
};

// The rules for one event of the play table:
// - note on: velocity × channel level × main level / 4096; a channel that
//   does not sound turns it into a note off; transposed except on channel 10
//   and on a channel played as rhythm (a muted channel's note off is
//   transposed except on channel 10);
// - note off: under transposition it goes out as stored first, then moved;
// - pan controller: the strip's pan;
// - program change: the strip's instrument;
// - bank select's low byte (controller 32): not sent.
TRuledEvent ApplyEventRules(TMidiShortMessage m);

// What a channel strip asks for before the next event.
struct TChannelAsk {
    bool Pan = false;       // its pan moved: pan controller with the strip's pan
    bool Program = false;   // its instrument was chosen: that program
    bool NoProgram = false; // the song has no program for it: program 0
};
// The messages for one channel's ask, into out; returns how many (0..2).
int ChannelAskMessages(int ch, const TChannelAsk& ask, TMidiShortMessage out[2]);
