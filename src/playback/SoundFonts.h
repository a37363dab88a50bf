// The SoundFont files the synthesizers play with: which one the system
// offers, and how their bytes are read.
#pragma once

#include <cstdint>
#include <string>

// The system's General MIDI SoundFont: $VELMORA_SOUNDFONT if set, else the
// first of default-GM.sf2, FluidR3_GM.sf2, TimGM6mb.sf2 in
// /usr/share/sounds/sf2/ that is a SoundFont; "" if none is.
std::string DefaultSoundFont();
// The SoundFont a bank's path asks for: the bank itself when it is a
// SoundFont, else the system's.
std::string SoundFontFor(const std::string& bank);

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
