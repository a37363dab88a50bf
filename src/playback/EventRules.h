// What the user's settings do to the song's events on their way to the
// synthesizer: the channel ticks, the strips' instruments and pan, the
// mixer's levels and the transposition; and what the strips ask for before
// the next event. The player and the audio export follow the same rules, so
// an export sounds as the song plays: the player reads the settings live,
// the export from its snapshot of the song (model/SongSnapshot.h).
#pragma once

#include "model/SongSnapshot.h"
#include "model/UnitMidiDefinitions.h"

// What the user changed on a channel's strip: an instrument chosen in its
// drop-down (not "Original"), its pan bar moved. From then on the user's
// choice holds for the channel over what the song says; else every message
// of the song goes out as written.
struct TStripChoice {
    bool Program = false;
    bool Pan = false;
};

// The user's choices for channel ch (1..16), as the window thread left them.
TStripChoice LiveStripChoice(int ch);
void SetStripChoice(int ch, TStripChoice choice);

// The song's drum parts as the load found them (bit c: channel c + 1), kept
// apart from the strips' rhythm flag, which the drop-down changes.
uint16_t SongDrumChannels();
void SetSongDrumChannels(uint16_t drums);

// The pan the song has set on channel ch (1..16) by where the player is, for
// the strips to show; -1 while it set none. The player notes each pan
// controller of the song as it passes (or as a seek's chase sends it); a
// load forgets them.
int SongPanNow(int ch);
void NoteSongPan(int ch, int pan);
void ForgetSongPans();

// The settings one event's rules read: the transposition, the main level
// and those of the event's channel.
struct TEventSettings {
    int32_t Transpose = 0;
    int32_t MainLevel = 64;
    TChannelSettings Channel;
    TStripChoice Choice;
};

// One event after the rules.
struct TRuledEvent {
    TMidiShortMessage Message{}; // what goes out
    bool Send = true;            // false: nothing goes out (an internal event)
    bool HasFirst = false;       // a message that goes out before it:
    TMidiShortMessage First{};   //   under transposition, the note off as stored
    bool AudibleNoteOn = false;  // a note on of a channel that sounds
};

// The rules for one event of the play table, with the settings of its
// channel:
// - note on: a channel that does not sound turns it into a note off;
//   transposed except on channel 10 and on a channel played as rhythm (a
//   muted channel's note off is transposed except on channel 10);
// - note off: under transposition it goes out as stored first, then moved;
// - volume controller (7): scaled by the mixer's levels (LevelledVolume);
// - pan controller: the strip's pan once the user moved it, else as written;
// - program change: the strip's instrument once the user chose one, else as
//   written;
// - every other message (controllers, bank selects, bend, pressure, SysEx)
//   as written.
TRuledEvent ApplyEventRules(TMidiShortMessage m, const TEventSettings& settings);

// What channel ch's strip asks for, as messages: the pan controller with the
// strip's pan when the user moved it; the strip's program when the user
// chose an instrument just now, or chose one (chosen) for a channel that has
// no program yet; else program 0 when the channel has no program yet.
struct TChannelAskMessages {
    TMidiShortMessage Messages[2]{};
    int Count = 0;               // 0..2
    bool ProgramSent = false;    // the strip's program is among them
    bool DefaultProgram = false; // program 0 is among them: the channel had none
};
TChannelAskMessages ChannelAskMessages(int ch, const TChannelAsk& ask, const TChannelSettings& settings, bool chosen);

// The mixer's levels act on a channel's loudness through its volume
// controller: the value the song wrote × channel level × main level / 4096,
// limited to 0..127. At the neutral levels (64 and 64) the song's value goes
// out as written.
uint8_t LevelledVolume(uint8_t songVolume, int32_t level, int32_t mainLevel);

// The volume each channel of the synthesizer holds, and the one the song
// last wrote there: a level moved while notes sound reaches them at once,
// and a channel whose level is not neutral starts at its level even where
// the song writes no volume.
class TLevelledVolumes {
public:
    TLevelledVolumes() { Fresh(); }
    // As a fresh start of the song's channels leaves them: the volume 100
    // the synthesizer's reset gives, the song's own value until it writes
    // another.
    void Fresh();
    // Message m of the song goes out as sent (after the rules): a volume
    // controller is noted.
    void Passed(TMidiShortMessage m, TMidiShortMessage sent);
    // The volume controller that brings channel ch (1..16) to its levels in
    // settings, when the synthesizer holds another value; noted as sent.
    bool Due(int ch, const TEventSettings& settings, TMidiShortMessage& out);

private:
    uint8_t song_[MidiChannels + 1] = {};
    int sent_[MidiChannels + 1] = {};
};
