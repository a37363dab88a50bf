#include "SongControl.h"

#include "StripControl.h"
#include "Transport.h"
#include "model/ChannelStrip.h"
#include "model/MidiWindow.h"
#include "model/SongStandard.h"
#include "playback/EventRules.h"
#include "playback/MidiOut.h"
#include "playback/PlayRequests.h"
#include "playback/SoundFonts.h"
#include "playback/UnitMidiPlay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

bool CloseAfterPlaying = false;
std::vector<std::string> SoundBankNames;

void ResetSharedValues(TMidiData& image) {
    MidiVisible = false;
    MidiTest = false;
    MidiShallClose = false;
    MidiMixerMustResize = false;
    CloseAfterPlaying = false;
    for (int c = 1; c <= MidiChannels; ++c) {
        MidiDataPanoramaChanged[c] = false;
        MidiDataRhythm[c] = false;
        image.PanoramaUserSet[c] = false;
        MidiDataMixer[c] = 64;
    }
    // The loop above starts at channel 1, so slot 0 is set on its own.
    MidiDataMixer[0] = 64;
    // Ends in a slash because SelectedBankPath appends the bank's name directly.
    SoundFontDir = GetSoundFontDir() + "Velmora/";
    SoundFontName.clear();
}

// _Exit runs no destructors and no atexit handlers, so the output is closed and the C streams are
// flushed by hand first.
void EndProgram(int code) {
    MidiOutClose();
    std::fflush(nullptr);
    std::_Exit(code);
}

void StartUp(const std::vector<std::string>& args, TMidiData& image) {
    // Has to come before the arguments are read, since it clears the MidiTest and
    // CloseAfterPlaying that they may set.
    ResetSharedValues(image);
    StartingWithParam = !args.empty();
    if (!args.empty())
        FileName = args[0];
    if (args.size() >= 2) {
        if (args[1] == "-T")
            MidiTest = true;
        else if (args[1] == "-C")
            CloseAfterPlaying = true;
    }
    MidiState = MidiStart;
    MidiPlaySetTestLogPaths(FileName, UserProfile);
    // The flag is static, so a second StartUp resets the values but does not start the player
    // again.
    static std::once_flag started;
    std::call_once(started, [] { MidiPlay::Start(); });
}

void FindSoundBanks() {
    // One menu entry is kept for the default bank, hence one name fewer. Three banks found give a
    // MidiSelectMax of 4.
    SoundBankNames = ListSoundBanks(SoundFontDir, SoundBankMenuEntries - 1);
    MidiSelectMax = SoundBankNames.empty() ? 0 : int32_t(SoundBankNames.size()) + 1;
}

namespace {

// MidiSelect's bank: its name, and the synthesizer reset with it.
void ResetWithSelectedBank() {
    const int32_t index = MidiSelect - 1;
    SoundFontName = index >= 0 && index < int32_t(SoundBankNames.size()) ? SoundBankNames[size_t(index)] : "";
    const std::string path = SelectedBankPath();
    // A null pointer stands for no selected bank. The path is held in a local so that its
    // characters last through the call.
    MidiOutReset(path.empty() ? nullptr : path.c_str());
}

} // namespace

std::string SelectedBankPath() {
    const int32_t index = MidiSelect - 1;
    return index >= 0 && index < int32_t(SoundBankNames.size()) ? SoundFontDir + SoundBankNames[size_t(index)] : "";
}

// Menu entries count from 1: entry 1 sets MidiSelect to 0, the default, and entry 2 sets it to 1,
// which is SoundBankNames[0]. An entry beyond the names found is accepted and gives an empty path,
// like the default.
void UseSoundBank(int n) {
    if (n < 1 || n > SoundBankMenuEntries)
        return;
    MidiSelect = n - 1;
    MidiStopAllNotes();
    ResetWithSelectedBank();
}

std::string DefaultBankCaption() {
    const std::string font = DefaultSoundFont();
    return (font.empty() ? std::string("No SoundFont") : SoundFontCaption(font)) + " (default)";
}

// Before the synthesizer exists, the answer is worked out from the selection instead.
std::string BankInUse() {
    const TSynthSound sound = MidiOutSound();
    return sound.Created ? sound.SoundFont : SoundFontFor(SelectedBankPath());
}

// A synthesizer not yet created is no reason to report. Missing audio output is named before a
// missing SoundFont, so only one reason is given at a time.
std::string SynthSilenceReport() {
    const TSynthSound sound = MidiOutSound();
    if (!sound.Created)
        return "";
    if (!sound.AudioOutput)
        return "No audio output";
    if (sound.SoundFont.empty())
        return "No SoundFont";
    return "";
}

bool UseChosenSoundFont(const std::string& path) {
    if (!IsSoundFontFile(path))
        return false;
    SetChosenSoundFont(path);
    const TSystemState state = GetSystemState();
    // The synthesizer is reset at once only if the default bank is selected and the state is one
    // of these four, because UseSoundBank stops all notes. Otherwise the choice is just stored,
    // and the result is still true.
    if (MidiSelect == 0 && (state == MidiEmpty || state == MidiNoFile || state == MidiUp || state == MidiFinished))
        UseSoundBank(1);
    return true;
}

std::string MissingSoundFontReport() { return DefaultSoundFont().empty() ? NoSoundFontReport : ""; }

std::string SynthVersion() { return SynthLibraryVersion(); }

std::string BankInUseCaption() {
    const std::string bank = BankInUse();
    return bank.empty() ? "" : SoundFontCaption(bank);
}

void TakeSongDrumParts() {
    // None at all where the song makes channel 10 melodic too.
    uint16_t drums = 0;
    for (int ch = 1; ch <= MidiChannels; ++ch)
        if (MidiDataRhythm[ch])
            drums = uint16_t(drums | (1u << (ch - 1)));
    SetSongDrumChannels(drums);
}

TSongOptionsOpened OpenSongOptions(TMidiData& image) {
    TSongOptionsOpened opened;
    UserProfile = GetUserProfile(FileName);
    if (MidiTest) {
        // In test mode the options file beside the program's current folder
        // comes first; the user's file is copied there otherwise.
        const std::string local = ExtractFileName(FileName) + ".options";
        if (FileExists(local))
            UserProfile = local;
        else if (FileExists(UserProfile))
            CopyFile(UserProfile, local);
        // Given again after StartUp, because UserProfile is worked out anew for this song.
        MidiPlaySetTestLogPaths(FileName, UserProfile);
    }
    TOptionSlots slots;
    opened.Valid = ReadOptionsFile(UserProfile, slots);
    // Kept apart from Valid, so the caller can tell an options file that is absent from one that
    // could not be read.
    opened.FileExists = FileExists(UserProfile);
    if (opened.Valid)
        opened.Read = ApplyOptionSlots(slots, image);
    return opened;
}

namespace {

// The name of the song that is up, for a load that fails beside it.
std::string SongUpName;

// The states in which a song is up.
bool SongUpIn(TSystemState state) {
    return state == MidiUp || state == MidiPaused || state == MidiFinished || state == MidiPlaying ||
           state == MidiPositioning;
}

// What a load made on the thread it ran on, before the window thread takes
// it up.
struct TSongFill {
    std::unique_ptr<TSong> Song;       // none when no file was read
    TSongLoad Load;                    // outcome, failure, reports, what it would show
    TSystemState State = MidiStarting; // the state the load left on its thread
    std::string FileName;              // FileName as the load left it
    bool Cancelled = false;
};

// The decoding part of a load, on the calling thread: the song at path is
// read into a fresh song that only this thread sees (Song() gives it here).
TSongFill FillSong(TSongLoader& loader, const std::string& path, TLoadControl* control) {
    TSongFill fill;
    fill.FileName = path;
    TSongLoad& load = fill.Load;
    if (path.empty() || !FileExists(path)) {
        load.Failure = "Could not open file: " + path;
        load.Shown.SetStatusPanel(0, load.Failure);
        return fill;
    }
    load.FileRead = true;
    TLoadScope scope(fill.Song, load.Reports, load.Shown, control);
    load.Outcome = loader.OpenFile(path);
    // Not up: nothing was decoded, the decoder reported and found nothing
    // to play, or a MIDI file was none: no header, or no track (the decoder
    // reads on past both, and what it finds is noise).
    const TMidiData& image = Song().MidiData;
    const int64_t errors = load.Reports.Errors();
    const bool notMidi = !Song().MidiXmlFile && errors > 0 &&
                         (image.Header.ChunkId != ChunkIdMThd || image.Track.ChunkId != ChunkIdMTrk);
    if (load.Outcome != TLoadOutcome::Loaded || (errors > 0 && Song().MidiEventIndexIn.load() <= 0) || notMidi) {
        const std::string first = load.Reports.FirstText();
        load.Failure = first.empty() ? "it could not be read" : first;
    }
    fill.Cancelled = LoadCancelled();
    fill.State = scope.State();
    fill.FileName = FileName;
    return fill;
}

// The window thread takes up a filled song: it is published, the session's
// values start again from what the song sets up (strips, programs, levels,
// tempo, length), and a song that loaded gets its options file.
TSongLoad BringUpSong(TSongFill& fill) {
    TSongLoad load = std::move(fill.Load);
    FileName = fill.FileName;
    if (!fill.Song)
        return load;
    const TSongSetup setup = fill.Song->Setup;
    PublishSong(std::move(fill.Song));
    MidiSessionInitialisation();
    MidiTempoProcent = 100;
    MidiPositionChange = false;
    MidiPositionForward = -1;
    for (int c = 1; c <= MidiChannels; ++c) {
        ChannelStrips[c] = setup.Strips[c];
        MidiDataComboBoxChanged[c] = true;
        MidiDataMixer[c] = setup.StartsSilent[c] ? 0 : 64;
        MidiProgramSet[c] = setup.ProgramSet[c];
        MidiDataInstrumentOrg[c] = setup.InstrumentOrg[c];
    }
    MidiTempo = setup.Tempo;
    MidiCycleStartTempo = setup.CycleStartTempo;
    MidiDeltaTotalIn = setup.DeltaTotalIn;
    TakeSongStandard(); // found beside the window
    MidiVisible = true;
    if (load.Outcome == TLoadOutcome::Loaded)
        MidiMixerMustResize = true;
    PlayPositionAtStart(); // the new song, or none, from its start
    if (load.Outcome != TLoadOutcome::Loaded || !load.Failure.empty())
        return load;
    SongUpName = FileName;
    TMidiData& image = Song().MidiData;
    ForgetSongPans();
    // The options may choose the song's standard: its drum parts follow.
    load.Options = OpenSongOptions(image);
    TakeSongDrumParts();
    for (int ch = 1; ch <= MidiChannels; ++ch)
        StripStep(ch, image);
    if (load.Options.Valid) {
        SetTempoPercent(load.Options.Read.TempoPercent);
        SetTranspose(load.Options.Read.Transpose);
    }
    return load;
}

} // namespace

void ShowLoadReports(const TSongLoad& load) {
    TMidiWindow& window = Gui();
    const TLoadShown& shown = load.Shown;
    if (shown.LyricsWindowHidden)
        window.HideLyricsWindow();
    if (shown.TextMenuItemVisible)
        window.SetTextMenuItemVisible(*shown.TextMenuItemVisible);
    if (shown.Caption)
        window.SetCaption(*shown.Caption);
    for (int panel = 0; panel < 4; ++panel)
        if (shown.Panels[panel])
            window.SetStatusPanel(panel, *shown.Panels[panel]);
    if (load.FileRead) {
        Errors = 0;
        Notices = 0;
    }
    for (const TLoadReport& report : load.Reports.All()) {
        if (report.Kind == TLoadReport::Error)
            ErrorMessage(report.Caption, report.Text);
        else if (report.Kind == TLoadReport::Notice)
            NoticeMessage(report.Caption, report.Text);
        else
            window.MessageBox(report.Caption, report.Text);
    }
}

TSongLoad LoadSong(TSongLoader& loader, const std::string& path) {
    FileName = path;
    ChannelStripsSoloed = false;
    TSongFill fill = FillSong(loader, path, nullptr);
    if (fill.Song)
        SetSystemState(fill.State); // as the load left it
    TSongLoad load = BringUpSong(fill);
    ShowLoadReports(load);
    return load;
}

namespace {

// After a load that failed with no song up nothing of the file stays: no
// events, no strips, no texts, no name; the player has nothing to play.
void LeaveNoSong() {
    MidiModelInitialisation();
    for (int c = 1; c <= MidiChannels; ++c)
        ChannelStripReset(c);
}

// A load on its own thread.
struct TRunningLoad {
    std::string Path;
    TLoadControl Control;
    TSongFill Fill;
    std::atomic<bool> Done{false};
    std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
    std::thread Thread;

    ~TRunningLoad() {
        Control.Cancel = true;
        if (Thread.joinable())
            Thread.join();
    }
};

std::unique_ptr<TRunningLoad> Running;
bool LoadAsked = false;
std::string RequestedPath; // the song LoadAsked asks for

void StartLoad(TSongLoader& loader, const std::string& path) {
    Running = std::make_unique<TRunningLoad>();
    TRunningLoad* load = Running.get();
    load->Path = path;
    load->Thread = std::thread([load, &loader] {
        load->Fill = FillSong(loader, load->Path, &load->Control);
        // A song that will not come up goes here, beside the window.
        if (load->Fill.Cancelled || !load->Fill.Load.Failure.empty())
            load->Fill.Song.reset();
        load->Done.store(true, std::memory_order_release);
    });
}

// The load that ended is taken up on the window thread.
TLoadStep FinishLoad() {
    Running->Thread.join();
    TSongFill fill = std::move(Running->Fill);
    const std::string path = Running->Path;
    Running.reset();
    TLoadStep step;
    step.Song = path;
    const bool songUp = SongUpIn(GetSystemState());
    MidiVisible = true;
    if (fill.Cancelled || !fill.Load.Failure.empty()) {
        // The song that was up stays as it was, playing if it played.
        step.Cancelled = fill.Cancelled;
        step.Loaded = !fill.Cancelled;
        step.Outcome = fill.Load.Outcome;
        step.Failure = fill.Load.Failure;
        if (songUp) {
            // The window keeps showing that song; a file that is not there
            // is said in the status bar.
            FileName = SongUpName;
            const std::optional<std::string> said = fill.Load.FileRead ? std::nullopt : fill.Load.Shown.Panels[0];
            fill.Load.Shown = {};
            fill.Load.Shown.Panels[0] = said;
        } else {
            FileName = fill.FileName;
            LeaveNoSong();
            SetSystemState(MidiEmpty);
        }
        if (!fill.Cancelled)
            ShowLoadReports(fill.Load);
        static_cast<TSongLoad&>(step) = std::move(fill.Load);
        return step;
    }
    // The old song falls silent, then the new one is published.
    SetSystemState(MidiReading);
    MidiPlayWaitBatchEnd();
    MidiOutDropScheduled();
    ChannelStripsSoloed = false;
    static_cast<TSongLoad&>(step) = BringUpSong(fill);
    ShowLoadReports(step);
    step.Loaded = true;
    // The instruments the song can ask for are read from the bank now,
    // beside the window, not when the player selects them.
    MidiOutKeepPresets(SongPresets());
    if (step.Options.Read.SoundBank)
        ResetWithSelectedBank();
    SetSystemState(MidiUp);
    return step;
}

} // namespace

void RequestSongLoad() {
    LoadAsked = true;
    RequestedPath = FileName;
    // While it waits and loads, the song that is up is still the one the
    // window, its settings and the media services name.
    if (SongUpIn(GetSystemState()))
        FileName = SongUpName;
    else
        SetSystemState(MidiStarting);
}

const std::string& RequestedSongPath() { return RequestedPath; }

bool SongLoadPending() { return LoadAsked || Running != nullptr; }

bool SongLoadAsked() { return LoadAsked; }

bool SongLoadRunning() { return Running != nullptr; }

bool CancelLoad() {
    if (!Running)
        return false;
    Running->Control.Cancel = true;
    return true;
}

void StopSongLoad() { Running.reset(); }

void WaitForSongLoad() {
    while (Running && !Running->Done.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TLoadStep LoadRequestedSong(TSongLoader& loader) {
    TLoadStep step;
    step.Song = FileName;
    if (Running) {
        // A song asked for while another loads: the one loading stops.
        if (LoadAsked)
            Running->Control.Cancel = true;
        const bool unattended = MidiTest || CloseAfterPlaying;
        if (!unattended && !Running->Done.load(std::memory_order_acquire)) {
            step.Song = Running->Path;
            step.Running = true;
            step.Progress = Running->Control.Progress.load(std::memory_order_relaxed);
            step.RunningMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   Running->Started)
                                 .count();
            return step;
        }
        step = FinishLoad();
        // A song asked for meanwhile starts now in the place of one that
        // was cancelled for it, else at the next tick.
        if (!LoadAsked || !step.Cancelled)
            return step;
    }
    const TSystemState state = GetSystemState();
    if (state == MidiNoFile) {
        LoadAsked = false;
        SetSystemState(MidiEmpty);
        if (!FileName.empty())
            step.Failure = "Could not open file: " + FileName; // a song named that is not there
    } else if (state == MidiStarting || LoadAsked) {
        const std::string path = LoadAsked ? RequestedPath : FileName;
        LoadAsked = false;
        if (!SongUpIn(state)) {
            FileName = path;
            SetSystemState(MidiReading);
        }
        StartLoad(loader, path);
        // Unattended runs load within the tick: the same load, waited for.
        if (MidiTest || CloseAfterPlaying)
            return FinishLoad();
        step = TLoadStep{};
        step.Song = Running->Path;
        step.Running = true;
    }
    return step;
}

// Gives a text only in runs started with "-T" or "-C"; otherwise a failed load yields "" here.
std::string UnattendedRunFailure(const TLoadStep& step) {
    if (!(MidiTest || CloseAfterPlaying) || step.Failure.empty())
        return "";
    return "\"" + step.Song + "\" could not be loaded: " + step.Failure;
}

bool TCloseCountdown::Tick() {
    // Counts ticks in a row and falls back to 0 whenever MidiShallClose is off. Ten ticks are not
    // enough; the eleventh returns true.
    ticks_ = MidiShallClose ? ticks_ + 1 : 0;
    return ticks_ > 10;
}
