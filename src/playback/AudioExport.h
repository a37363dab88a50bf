// The song rendered into an audio file, faster than real time: a synthesizer
// of its own with the snapshot's bank, fed the messages the walk of the
// song gives (SongRender.h; from its start time on when it has one), each
// at the 64-sample block of its time, through the same translation as the
// player's synthesizer (FluidSynthOut.h: the song's standard, its SysEx),
// and written by FluidSynth's file renderer. A release tail of two seconds
// ends the file.
#pragma once

#include "SongRender.h"

#include <cstdint>
#include <functional>
#include <string>

// The file types an export writes, by the path's extension: .wav, .flac,
// .ogg or .oga (Ogg Vorbis). "" for any other extension.
std::string AudioFileTypeOf(const std::string& path);

// Renders the snapshot's song into path with its SoundFont bank (empty: the
// system's General MIDI bank). It reads nothing of the live song model, so
// it may run beside a window thread that loads another song. progress
// receives the part done, 0..1, now and then (a few times a second at
// least); returning false cancels the export. The file is written beside
// path under a fresh name and renamed over path only when everything was
// written, so a failed or cancelled export leaves no half-written file and
// an existing file untouched; a FIFO or a device is written into
// (model/FileReplace.h), as FLAC or Ogg Vorbis only, since a WAV header is
// completed at the end. A song longer than AudioExportHoursMax is refused
// before anything is written. Returns "" or why the export failed
// ("cancelled" when progress cancelled it).
std::string ExportAudio(const TSongOutput& song, const std::string& path,
                        const std::function<bool(double)>& progress = {});

// The sample rate of exported audio.
constexpr int AudioExportRate = 44100;
// The release tail after the song's last event, in seconds.
constexpr int AudioExportTailSeconds = 2;
// The longest song an audio export renders. A WAV file (16-bit stereo) of
// that length stays below the 4 GB its header can count.
constexpr int AudioExportHoursMax = 6;
static_assert((int64_t(AudioExportHoursMax) * 3600 + AudioExportTailSeconds) * AudioExportRate * 4 + 44 <
                  (int64_t(1) << 32),
              "the longest audio export fits a WAV file");

// Why a song of songNs nanoseconds is not rendered, giving its length
// ("the song lasts 24:00:00, ..."); "" when it is short enough.
std::string AudioExportLengthProblem(int64_t songNs);
