// The song rendered into an audio file, faster than real time: a synthesizer
// of its own with the bank in use, fed the messages the walk of the song
// gives (SongRender.h), each at the 64-sample block of its time, and written
// by FluidSynth's file renderer. A release tail of two seconds ends the file.
#pragma once

#include <functional>
#include <string>

// The file types an export writes, by the path's extension: .wav, .flac,
// .ogg or .oga (Ogg Vorbis). "" for any other extension.
std::string AudioFileTypeOf(const std::string& path);

// Renders the song into path with the SoundFont bank (empty: the system's
// General MIDI bank). progress receives the part done, 0..1, now and then;
// returning false cancels the export. The file is written beside path under
// a fresh name and renamed over path only when everything was written, so a
// failed or cancelled export leaves no half-written file and an existing
// file untouched. Returns "" or why the export failed ("cancelled" when
// progress cancelled it).
std::string ExportAudio(const std::string& path, const std::string& bank,
                        const std::function<bool(double)>& progress = {});

// The sample rate of exported audio.
constexpr int AudioExportRate = 44100;
// The release tail after the song's last event, in seconds.
constexpr int AudioExportTailSeconds = 2;
