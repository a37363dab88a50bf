// What the window calls things: the instruments a channel strip offers and
// the one in force, and the SoundFonts the sound menu offers.
#pragma once

#include "model/ChannelStrip.h"

#include <string>
#include <vector>

// The sixteen families of eight General MIDI programs each ("Piano",
// "Chromatic Percussion", …, "Sound Effects").
extern const char* const ProgramFamilies[16];

// Program p's General MIDI name ("Acoustic Grand Piano"); "" outside 0..127.
std::string ProgramName(int program);
// The instrument channel ch plays now: the song's own (its program in force;
// a drum kit's name on channel 10) while "Original" is chosen, else the
// chosen one.
std::string InstrumentInForce(int ch);
// Entry 0's caption: "Original (Choir Aahs)".
std::string OriginalEntryCaption(int ch);

// The user chose entry in channel ch's box: the program follows at once, and
// a General MIDI instrument the song does not use is read from the SoundFont
// now, beside the window, not when the player selects it.
void ChooseStripEntry(int ch, int entry);
// After a load: the instruments the song's options chose are kept in memory
// with the song's own.
void KeepChosenInstruments();

// The SoundFont menu.
// The system's SoundFont (what Velmora plays with when the user chose none):
// its caption, "" when there is none.
std::string SystemSoundFontCaption();
// The user's chosen SoundFont file's caption, "" when none is chosen.
std::string ChosenSoundFontCaption();
// Back to the system's SoundFont: the choice is forgotten, and the default
// bank switches to it at once when no song plays (else at the next reset).
void ForgetChosenSoundFont();
