// The song's life in the status timer: the load a file trigger asked for,
// the song's options file after it, the sound banks, the close request.
#pragma once

#include "load/SongLoader.h"
#include "model/LoadReports.h"
#include "model/SongOptions.h"

#include <string>
#include <vector>

// Switch -C: play the song at once and close the program after its end.
extern bool CloseAfterPlaying;

// The shared values a program starts with: no test mode, no close request,
// levels at 64, no pan of the user's, the sound-bank folder.
void ResetSharedValues(TMidiData& image);

// The program's end with exit status code: the synthesizer is closed (a
// file output is then complete) and buffered output written. The process
// ends without running the destructors of the song tables, which the player
// thread reads until the process is gone.
[[noreturn]] void EndProgram(int code);

// The program's start: the song and switch of the command line (SONG
// [-T | -C]; args without the program's name), the shared values reset, the
// sound-bank folder, the player thread started (once per process).
void StartUp(const std::vector<std::string>& args, TMidiData& image);

// The entries of the sound-bank menu: the built-in bank and at most fifteen
// bank files.
constexpr int SoundBankMenuEntries = 16;
// The banks offered besides the synthesizer's own: the *.sf2 and *.sf3 files of
// SoundFontDir, at most SoundBankMenuEntries - 1. Menu entry 1 is the
// built-in bank, entry n + 1 is SoundBankNames[n - 1].
extern std::vector<std::string> SoundBankNames;
// Lists the banks again; MidiSelectMax counts the menu's entries (0 when
// there is no bank to choose).
void FindSoundBanks();
// The path of the bank MidiSelect names; "" for the built-in bank.
std::string SelectedBankPath();
// Menu entry n (1: the built-in bank) becomes the bank in use: MidiSelect,
// SoundFontName and a synthesizer reset with it.
void UseSoundBank(int n);
// Menu entry 1's caption: the default SoundFont by its file's name, e.g.
// "FluidR3 GM (default)"; "No SoundFont (default)" when none is found.
std::string DefaultBankCaption();
// The SoundFont in use, for the About box: the selected bank's file, or
// the default SoundFont; "" for none.
std::string BankInUse();
// Why the synthesizer is silent, for the status bar: "No audio output" or
// "No SoundFont"; "" when it sounds or is not made yet.
std::string SynthSilenceReport();
// The user chose the SoundFont at path for the default bank (the window
// hands over its remembered choice at start-up too). When the default bank
// is in use and no song plays, the synthesizer switches to it at once;
// otherwise the next reset (a load, a start from the beginning) does. False,
// and nothing changed, when path is no SoundFont that FluidSynth reads.
bool UseChosenSoundFont(const std::string& path);
// What a user is told when no General MIDI SoundFont is found; "" when one is.
std::string MissingSoundFontReport();
// The About box's lines: the synthesizer library's version, and the bank in
// use by its file's name ("" for none).
std::string SynthVersion();
std::string BankInUseCaption();

struct TSongOptionsOpened {
    bool Valid = false;      // a valid options file was read and applied
    bool FileExists = false; // some options file exists for the song
    TOptionsRead Read;       // what the file set besides the song's model
};
// The load's last step: reads the song's options file (in test mode a copy
// beside the current folder, which the test log names) and applies it to the
// song's strips and levels and to MidiSelect. The synthesizer is not touched:
// when Read.SoundBank is set, the caller that plays switches the bank.
TSongOptionsOpened OpenSongOptions(TMidiData& image);

// The song's drum parts as its standard makes them (MidiDataRhythm right
// after the standard is applied), for the player and the strips: from here
// on the strips' rhythm flag follows the drop-downs.
void TakeSongDrumParts();

// What loading a song came to.
struct TSongLoad {
    TLoadOutcome Outcome = TLoadOutcome::NothingToDo;
    std::string Failure;        // why no song is up: the load's first report, or "Could not open file: PATH"
    TSongOptionsOpened Options; // the song's options file (read only when the song loaded)
    TLoadReports Reports;       // what the load reported, in order
    TLoadShown Shown;           // what the load would show in the windows
    bool FileRead = false;      // the loader read a file (the song model was replaced)
};
// The one way a song is loaded, for velmora-dump, the exports, the fuzz
// targets and the tests, at once on the calling thread: FileName becomes
// path, a fresh song is decoded (a score converted) and published, and its
// options file is applied: channel ticks, instruments, pan and levels (the
// strips stepped once, so the player and the renderer see them), tempo
// percent and transposition, the bank chosen. What the load reported and
// would show is then shown through the installed window (ShowLoadReports).
// Nothing here plays or touches the synthesizer. The window's loads run the
// same steps with the decoding on a thread of its own (LoadRequestedSong).
TSongLoad LoadSong(TSongLoader& loader, const std::string& path);

// Shows what a load returned through the installed window, as the load
// would have shown it: the window's report count (Errors, Notices) starts
// again with the load's reports; captions and status panels as the load set
// them last; every report in order.
void ShowLoadReports(const TSongLoad& load);

// A file trigger asks for a song (FileName names it): the status timer's
// next tick starts its load. A song that is up stays up (and plays on)
// while the new one loads, and FileName names it again; without one the
// state becomes MidiStarting.
void RequestSongLoad();
// A load was asked for and has not ended yet (it may wait for its start).
bool SongLoadPending();
// A load was asked for and has not started yet.
bool SongLoadAsked();
// The song the load asked for names.
const std::string& RequestedSongPath();
// A load runs (or has ended and waits for the next tick).
bool SongLoadRunning();
// Asks the load that runs to stop; the next tick finds it ended and leaves
// the song that was up as it was. False when no load runs.
bool CancelLoad();
// Cancels the load that runs and waits for its end (a window that goes).
void StopSongLoad();
// Waits until the load that runs has ended (the next tick takes it up).
void WaitForSongLoad();

// What the status timer's load step found.
struct TLoadStep : TSongLoad {
    bool Loaded = false;    // a load ended and its outcome is here
    std::string Song;       // the song asked for
    bool Running = false;   // a load runs on its thread (Loaded is false)
    double Progress = 0;    // while it runs: the part done, 0..1
    int64_t RunningMs = 0;  // while it runs: the time since it started
    bool Cancelled = false; // a load ended because it was cancelled: nothing changed
};
// The status timer's first step, once per tick. A song a file trigger asked
// for (RequestSongLoad, or the state MidiStarting) starts loading on a
// thread of its own into a fresh song that nobody else reads; "Could not
// open file: " is said when it is not there. While it runs, each tick
// returns Running with its progress, and the song that is up stays up. At
// the tick after its end, the old song falls silent, the new one is
// published in one step and its options applied (LoadSong's steps), the
// instruments the song can ask for are kept in memory and the bank its
// options chose is switched to; the state is then MidiUp. A load that
// failed (Failure set) or was cancelled leaves the song that was up as it
// was; without one the state is MidiEmpty. Without a song (MidiNoFile) the
// state becomes MidiEmpty. Unattended runs (-T, -C) wait for their load
// within the tick.
TLoadStep LoadRequestedSong(TSongLoader& loader);

// An unattended run (-T, -C) whose song cannot be loaded ends: the one line
// it ends with ("\"SONG\" could not be loaded: why"), or "" when the run
// goes on.
std::string UnattendedRunFailure(const TLoadStep& step);

// The countdown from a close request (MidiShallClose) to the program's end:
// the status timer ticks it, and its eleventh tick since the request ends
// the program. Without a request it stands at zero.
class TCloseCountdown {
public:
    // One tick of the status timer; true on the tick that ends the program.
    bool Tick();

private:
    int64_t ticks_ = 0;
};
