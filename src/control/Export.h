// Keeping what the user hears: the loaded song as a MIDI file, or rendered
// into an audio file (see playback/AudioExport.h), from the window's File
// menu or from the command line.
#pragma once

#include "model/UnitMidiDefinitions.h"

#include <string>

// Writes the loaded song's MIDI image to path: for a MIDI song the file as it
// was loaded, for a score the converted image. The file is written beside
// path under a fresh name and renamed over it once complete. Returns "" or
// why it could not be written.
std::string ExportMidi(const TMidiData& image, const std::string& path);

// The command line's exports: velmora --export-midi OUT SONG and velmora
// --export-audio OUT SONG. Loads SONG as the window does, with its options
// file (channel ticks, instruments, pan, levels, tempo percent,
// transposition, bank), exports it to OUT without any window and reports on
// standard error; a progress line is shown while rendering when standard
// error is a terminal. Returns the exit status: 0, or 1 when it failed.
int ExportFromCommandLine(const std::string& option, const std::string& out, const std::string& song);
