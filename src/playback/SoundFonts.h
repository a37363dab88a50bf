// The SoundFont files the synthesizers play with: which one the system
// offers, and how their bytes are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The General MIDI SoundFont the synthesizer plays with when a song asks for
// no bank of its own; "" when none is found. Looked for in this order, each
// file taken only when it is a SoundFont that FluidSynth reads (.sf2, and
// .sf3 as this FluidSynth reads compressed banks):
// 1. $VELMORA_SOUNDFONT;
// 2. the SoundFont the user chose (SetChosenSoundFont);
// 3. <dir>/sounds/sf2/default-GM.sf2, then <dir>/sounds/sf3/default-GM.sf3,
//    for each <dir> of $XDG_DATA_DIRS (default /usr/local/share:/usr/share):
//    the banks Debian's alternatives name;
// 4. the other .sf2 and .sf3 files of <dir>/sounds/sf2, <dir>/sounds/sf3 and
//    <dir>/soundfonts, for each <dir> in the same order;
// 5. the .sf2 and .sf3 files of <data home>/soundfonts.
// Within a folder, names with "GM" in them (FluidR3_GM, TimGM6mb) come
// first, each group sorted by name.
std::string DefaultSoundFont();
// What the player and the window say when DefaultSoundFont finds none.
extern const char* const NoSoundFontReport;
// Every SoundFont the search above finds, in its order, without the first
// two steps (the places a distribution or the user's data folder holds).
std::vector<std::string> InstalledSoundFonts();
// The SoundFont the user chose, searched right after $VELMORA_SOUNDFONT; ""
// for none. The window hands it over from its settings at start-up.
void SetChosenSoundFont(const std::string& path);
std::string ChosenSoundFont();
// The SoundFont a bank's path asks for: the bank itself when it is a
// SoundFont, else the default one.
std::string SoundFontFor(const std::string& bank);
// Whether path names a SoundFont that FluidSynth reads.
bool IsSoundFontFile(const std::string& path);
// A SoundFont's name for menus and the About box: its file's name, links
// resolved (default-GM.sf2 names the bank it points to), without the
// extension and with underscores as spaces ("FluidR3 GM").
std::string SoundFontCaption(const std::string& path);
// The version of the FluidSynth library in use ("2.3.1").
std::string SynthLibraryVersion();

// How the player's synthesizer reads SoundFont files: the bank's structure
// when it loads, an instrument's samples when a channel selects it. This
// reader reads plain files; a reader derived from it may watch what is
// read. The calls come from any thread.
class TSoundFontReader {
public:
    virtual ~TSoundFontReader() = default;
    // The file at path, open for reading; null when it cannot be opened.
    virtual void* Open(const char* path);
    // Reads up to count bytes into buffer; returns how many it read.
    virtual int64_t Read(void* buffer, int64_t count, void* file);
    // Moves to offset from origin (SEEK_SET, SEEK_CUR, SEEK_END).
    virtual bool Seek(void* file, int64_t offset, int origin);
    // The position in the file, or -1.
    virtual int64_t Tell(void* file);
    virtual bool Close(void* file);
};

// Makes reader the one that files opened from now on are read with; it must
// live as long as a synthesizer may use it. nullptr: the plain file reader.
// Returns the reader chosen before (nullptr for the plain one).
TSoundFontReader* SetSoundFontReader(TSoundFontReader* reader);
