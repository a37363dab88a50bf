// The song's life in the status timer: the load a file trigger asked for,
// the song's options file after it, the sound banks, the close request.
#pragma once

#include "load/SongLoader.h"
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
};
// The one way a song is loaded, for the window, the exports, velmora-dump,
// the fuzz targets and the tests: FileName becomes path, the model is reset
// and the song decoded (a score converted), and its options file is applied:
// channel ticks, instruments, pan and levels (the strips stepped once, so
// the player and the renderer see them), tempo percent and transposition,
// the bank chosen. Reports go to the installed window. Nothing here plays or
// touches the synthesizer.
TSongLoad LoadSong(TSongLoader& loader, const std::string& path);

// What the status timer's load step found.
struct TLoadStep : TSongLoad {
    bool Loaded = false; // a load ran
    std::string Song;    // the song asked for
};
// The status timer's first step: a song a file trigger asked for
// (MidiStarting) is loaded with LoadSong, the old song falling silent first;
// "Could not open file: " is shown when it is not there. The instruments the
// song can ask for are then kept in memory and the bank its options chose
// is switched to; the state is then MidiUp. A load that failed (Failure
// set) leaves no song: the model and the strips are reset and the state is
// MidiEmpty. Without a song (MidiNoFile) the
// state becomes MidiEmpty.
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
