// Keeping what the user hears: the loaded song as a MIDI file, or rendered
// into an audio file (see playback/AudioExport.h), from the window's File
// menu or from the command line.
#pragma once

#include "SongControl.h"
#include "load/SongLoader.h"
#include "model/UnitMidiDefinitions.h"
#include "playback/SongRender.h"

#include <functional>
#include <string>

// Whether out may receive an export of the song at song: "" or why not.
// out is never the song itself, by whatever name (a hard link, a symbolic
// link, "./song"). The window's Export dialogs, the command line and
// velmora-dump ask before they export.
std::string ExportTargetProblem(const std::string& out, const std::string& song);

// Whether a load gave a song to export: it loaded without a report, and
// has events.
bool SongExportable(const TSongLoad& load);

enum class TExportKind {
    Midi,  // the song's MIDI image: for a MIDI song the file as it was loaded, for a score the converted image
    Audio, // the song rendered with the bank in use (playback/AudioExport.h)
};

// One export: where it writes and the song it writes, copied once. A job
// never reads the live song, so it may run on any thread while the window
// loads another song.
struct TExportJob {
    TExportKind Kind = TExportKind::Midi;
    std::string Out;
    TSongOutput Song; // with the strips' choices, the SysEx messages and the mode
};

// Makes the job that exports the loaded song (image, the song at FileName,
// the user's settings and the bank chosen) to out, after the checks every
// export makes: out is not the song itself, and an audio file's type is
// known by its extension. Reads the live tables: call it on the window
// thread while no load runs. Returns "" or why there is no job.
std::string PrepareExport(TExportKind kind, const std::string& out, const TMidiData& image, TExportJob& job);

// Runs a job. The file is written beside its target under a fresh name and
// renamed over it once complete; a FIFO or a device (/dev/stdout) is
// written into (model/FileReplace.h). progress receives the part done,
// 0..1, now and then while audio renders; returning false cancels. Returns
// "" or why it was not written ("cancelled" when progress cancelled it).
std::string RunExport(const TExportJob& job, const std::function<bool(double)>& progress = {});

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
