// Per-song options files and the user's folders.
//
// An options file is plain text: 75 lines, one signed decimal integer each,
// framed by the marker 746533 in lines 1 and 75. It lies in the options folder
// and is named after the song file: Song.mid has Song.mid.options.
#pragma once

#include "UnitMidiDefinitions.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int OptionsLines = 75;
constexpr int32_t OptionsMarker = 746533;
constexpr const char* OptionsFolderName = "org.velmora.Velmora";

// Slots 1..75 hold lines 1..75; slot 0 is unused.
struct TOptionSlots {
    int32_t Slot[OptionsLines + 1] = {};
};

// $XDG_DATA_HOME, else ~/.local/share (no trailing slash).
std::string DataHome();
// The user's sound-bank folder, ending in "/": <data home>/sounds/sf2/,
// created if missing.
std::string GetSoundFontDir();
// The options file of the song at fileName: <data home>/org.velmora.Velmora/
// <file name>.options. A file name too long for that gets a shorter one that
// stays the same for the song: its start, "-" and a hash of the whole name
// before ".options". Creates the folders if missing.
std::string GetUserProfile(const std::string& fileName);

// Reads an options file. True only for a valid file: at least 75 lines, each
// an integer, with the marker in lines 1 and 75. Lines after 75 are ignored.
bool ReadOptionsFile(const std::string& path, TOptionSlots& slots);
// Writes the 75 lines into a fresh file beside the old one (a unique name,
// never through a link), flushes it to the disk and renames it over the old
// one: a reader finds the old file or the new one, whole, and a failed write
// leaves the old options. Saves from several processes take turns (an
// advisory lock on .options.lock in the file's folder). Returns "" or why
// the options could not be written.
std::string WriteOptionsFile(const std::string& path, const TOptionSlots& slots);

// The *.sf2 and *.sf3 files of a folder, in directory order, at most max of them.
std::vector<std::string> ListSoundBanks(const std::string& folder, size_t max);

bool CopyFile(const std::string& from, const std::string& to);

// ---------------------------------------------------------------- the song's settings in the slots

// What the options file keeps of the window itself. The window keeps it
// current: its Auto Play check mark and its place on the screen.
struct TWindowSettings {
    bool AutoPlay = false;
    int32_t Left = 0;
    int32_t Top = 0;
};
extern TWindowSettings WindowSettings;

// The song's settings as the 75 slots: channel ticks (MidiDataChecked),
// drop-down entries and pan positions (ChannelStrips), levels, auto play,
// sound bank, tempo percent, transposition, the window's place and the
// standard chosen for the song (slot 73: 0 as detected, 1..4 GM, GM2, GS,
// XG).
TOptionSlots SongOptionSlots();
// Writes them into the options file of the song (FileName); nothing without
// a song. Returns "" or why they could not be saved.
std::string SaveSongOptions();

// What a valid options file sets besides the song's channels and levels:
// for the window to show.
struct TOptionsRead {
    bool AutoPlay = false;
    bool SoundBank = false; // MidiSelect was set from the file
    int32_t TempoPercent = 100;
    int32_t Transpose = 0;
    int32_t Left = 0;
    int32_t Top = 0;
};
// Sets the channel ticks, drop-down entries and pan positions of the strips
// (a pan position from the file counts as the user's), the levels, the
// song's standard (ApplySongStandard with the file's choice) and, when the
// file names one of the banks offered, MidiSelect.
TOptionsRead ApplyOptionSlots(const TOptionSlots& slots, TMidiData& image);
