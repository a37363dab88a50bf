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

// The program's start: the song and switch of the command line (SONG
// [-T | -C]; args without the program's name), the shared values reset, the
// sound-bank folder, the player thread started (once per process).
void StartUp(const std::vector<std::string>& args, TMidiData& image);

// The banks offered besides the synthesizer's own: the *.sf2 files of
// SoundFontDir, at most fifteen. Menu entry 1 is the built-in bank, entry
// n + 1 is SoundBankNames[n - 1].
extern std::vector<std::string> SoundBankNames;
// Lists the banks again; MidiSelectMax counts the menu's entries (0 when
// there is no bank to choose).
void FindSoundBanks();
// The path of the bank MidiSelect names; "" for the built-in bank.
std::string SelectedBankPath();
// Menu entry n (1: the built-in bank) becomes the bank in use: MidiSelect,
// SoundFontName and a synthesizer reset with it.
void UseSoundBank(int n);

struct TSongOptionsOpened {
    bool Valid = false;      // a valid options file was read and applied
    bool FileExists = false; // some options file exists for the song
    TOptionsRead Read;       // what the file set besides the song's model
};
// The load's last step: reads the song's options file (in test mode a copy
// beside the current folder, which the test log names) and applies it to the
// song and the sound bank.
TSongOptionsOpened OpenSongOptions(TMidiData& image);

// What the status timer's load step found.
struct TLoadStep {
    bool Loaded = false;            // a load ran
    TLoadOutcome Outcome = TLoadOutcome::NothingToDo;
    std::string Song;               // the song asked for
    std::string Failure;            // why no song is up: the load's first report, or "Could not open file: ..."
};
// The status timer's first step: a song a file trigger asked for
// (MidiStarting) is loaded, or "Could not open file: " shown when it is not
// there; the state is then MidiUp. Without a song (MidiNoFile) the state
// becomes MidiEmpty.
TLoadStep LoadRequestedSong(TSongLoader& loader);

// An unattended run (-T, -C) whose song cannot be loaded ends: the one line
// it ends with ("\"SONG\" could not be loaded: why"), or "" when the run
// goes on.
std::string UnattendedRunFailure(const TLoadStep& step);

// A close request (MidiShallClose) ends the program on the status timer's
// eleventh tick: true on that tick.
bool CloseDue();

