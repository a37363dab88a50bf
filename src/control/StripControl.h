// What the channel strip's and the mixer's controls do: the drop-down entry
// chooses the instrument a channel plays, the user's pan position, check
// mark and levels reach the player, which is woken to make each change
// heard at once. The window writes the user's changes here and shows the
// strips (model/ChannelStrip.h).
#pragma once

#include "model/Preset.h"
#include "model/UnitMidiDefinitions.h"

#include <string>
#include <vector>

// The program of each drop-down entry: Original (-1: the song's own), Piano,
// Do Do, Oboe, Violin, Rhythm.
constexpr int EntryPrograms[6] = {-1, 0, 53, 68, 41, 115};

// The program and rhythm flag that channel ch's entry gives it.
void MapStripEntry(int ch);
// The drop-down's hint: the song's own instrument while "Original" is chosen.
std::string StripEntryHint(int ch);

// The user chose entry in channel ch's drop-down: the program follows at
// once, so the player never sends the one chosen before.
void StripEntryChosen(int ch, int entry);
// The user moved channel ch's pan bar (not while a load sets it).
void StripPanMoved(int ch, int position, TMidiData& image);
// The user ticked or unticked channel ch. During a Solo the ticks are the
// user's again: the Solo ends without bringing the old ones back.
void StripChecked(int ch, bool checked);

// The user moved a mixer fader to position: level ch (1..16), or the main
// level (ch 0), whose positions outside 1..127 are the neutral 64. The
// player hears it at once.
void MixerLevelMoved(int ch, int position);

// Solo: channel ch alone is ticked; the ticks from before are kept (a second
// Solo keeps the first one's). Unsolo brings them back. A load ends a Solo.
void StripSolo(int ch);
void StripUnsolo();

// Every instrument the loaded song can ask for: the programs of its program
// changes (in the bank its bank selects give, drum kits on channel 10),
// program 0 for a channel that plays before its first program change, the
// drop-downs' instruments in every bank a channel plays in, and the standard
// drum kit. Each once.
std::vector<TPreset> SongPresets();

// The status timer's step for channel ch: its tick and pan position reach
// the player, its entry maps to a program; until the user moves its pan
// bar, the bar shows the pan the song has set by where the player is.
void StripStep(int ch, const TMidiData& image);
