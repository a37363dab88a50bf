// Keeping what the user hears: the loaded song as a MIDI file, or rendered
// into an audio file (see playback/AudioExport.h), from the window's File
// menu or from the command line.
#pragma once

#include "load/SongLoader.h"
#include "model/UnitMidiDefinitions.h"

#include <string>

// Whether out may receive an export of the song at song: "" or why not.
// out is never the song itself, by whatever name (a hard link, a symbolic
// link, "./song"). The window's Export dialogs, the command line and
// velmora-dump ask before they export.
std::string ExportTargetProblem(const std::string& out, const std::string& song);

// Whether a load gave a song to export: it loaded without a report, and
// has events.
bool SongExportable(TLoadOutcome outcome);

// Writes the loaded song's MIDI image to path: for a MIDI song the file as it
// was loaded, for a score the converted image. The file is written beside
// path under a fresh name and renamed over it once complete; a FIFO or a
// device (/dev/stdout) is written into (model/FileReplace.h). Returns "" or
// why it could not be written.
std::string ExportMidi(const TMidiData& image, const std::string& path);

// The command line's exports: velmora --export-midi OUT SONG and velmora
// --export-audio OUT SONG. Loads SONG as the window does, with its options
// file (channel ticks, instruments, pan, levels, tempo percent,
// transposition, bank), exports it to OUT without any window and reports on
// standard error. While rendering, progress goes to standard error: one
// line kept up to date on a terminal, else a plain line at most once a
// second. SIGINT and SIGTERM cancel the export as the dialog's Cancel does.
// Returns the exit status: 0; 1 when it failed; 128 + the signal's number
// when a signal cancelled it.
int ExportFromCommandLine(const std::string& option, const std::string& out, const std::string& song);
