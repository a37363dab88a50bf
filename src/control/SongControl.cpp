#include "SongControl.h"

#include "StripControl.h"
#include "Transport.h"
#include "model/ChannelStrip.h"
#include "model/MidiWindow.h"
#include "playback/EventRules.h"
#include "playback/MidiOut.h"
#include "playback/PlayRequests.h"
#include "playback/SoundFonts.h"
#include "playback/UnitMidiPlay.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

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
    MidiDataMixer[0] = 64;
    SoundFontDir = GetSoundFontDir() + "Velmora/";
    SoundFontName.clear();
}

void EndProgram(int code) {
    MidiOutClose();
    std::fflush(nullptr);
    std::_Exit(code);
}

void StartUp(const std::vector<std::string>& args, TMidiData& image) {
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
    static std::once_flag started;
    std::call_once(started, [] { MidiPlay::Start(); });
}

void FindSoundBanks() {
    SoundBankNames = ListSoundBanks(SoundFontDir, SoundBankMenuEntries - 1);
    MidiSelectMax = SoundBankNames.empty() ? 0 : int32_t(SoundBankNames.size()) + 1;
}

namespace {

// MidiSelect's bank: its name, and the synthesizer reset with it.
void ResetWithSelectedBank() {
    const int32_t index = MidiSelect - 1;
    SoundFontName = index >= 0 && index < int32_t(SoundBankNames.size()) ? SoundBankNames[size_t(index)] : "";
    const std::string path = SelectedBankPath();
    MidiOutReset(path.empty() ? nullptr : path.c_str());
}

} // namespace

std::string SelectedBankPath() {
    const int32_t index = MidiSelect - 1;
    return index >= 0 && index < int32_t(SoundBankNames.size()) ? SoundFontDir + SoundBankNames[size_t(index)] : "";
}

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

std::string BankInUse() {
    const TSynthSound sound = MidiOutSound();
    return sound.Created ? sound.SoundFont : SoundFontFor(SelectedBankPath());
}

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
        MidiPlaySetTestLogPaths(FileName, UserProfile);
    }
    TOptionSlots slots;
    opened.Valid = ReadOptionsFile(UserProfile, slots);
    opened.FileExists = FileExists(UserProfile);
    if (opened.Valid)
        opened.Read = ApplyOptionSlots(slots, image);
    return opened;
}

namespace {

// While it lives, the window it wraps shows everything as before, and the
// first report is kept.
class TFirstReport : public TMidiWindow {
public:
    explicit TFirstReport(TMidiWindow& window) : Window(window) { SetGui(this); }
    ~TFirstReport() override { SetGui(&Window); }
    void SetCaption(const std::string& text) override { Window.SetCaption(text); }
    void SetStatusPanel(int panel, const std::string& text) override { Window.SetStatusPanel(panel, text); }
    void SetTextMenuItemVisible(bool visible) override { Window.SetTextMenuItemVisible(visible); }
    void HideLyricsWindow() override { Window.HideLyricsWindow(); }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        Keep(text);
        Window.ShowMessage(caption, text);
    }
    void MessageBox(const std::string& caption, const std::string& text) override {
        Keep(text);
        Window.MessageBox(caption, text);
    }
    std::string Text;

private:
    void Keep(const std::string& text) {
        if (Text.empty())
            Text = text;
    }
    TMidiWindow& Window;
};

} // namespace

TSongLoad LoadSong(TSongLoader& loader, const std::string& path) {
    TSongLoad load;
    FileName = path;
    ChannelStripsSoloed = false;
    if (path.empty() || !FileExists(path)) {
        load.Failure = "Could not open file: " + path;
        Gui().SetStatusPanel(0, load.Failure);
        return load;
    }
    {
        TFirstReport report(Gui());
        load.Outcome = loader.OpenFile(path);
        PlayPositionAtStart(); // the new song, or none, from its start
        // Not up: nothing was decoded, the decoder reported and found
        // nothing to play, or a MIDI file was none: no header, or no track
        // (the decoder reads on past both, and what it finds is noise).
        const TMidiData& image = Song().MidiData;
        const bool notMidi = !Song().MidiXmlFile && Errors > 0 &&
                             (image.Header.ChunkId != ChunkIdMThd || image.Track.ChunkId != ChunkIdMTrk);
        if (load.Outcome != TLoadOutcome::Loaded || (Errors > 0 && Song().MidiEventIndexIn.load() <= 0) || notMidi)
            load.Failure = report.Text.empty() ? "it could not be read" : report.Text;
    }
    if (load.Outcome != TLoadOutcome::Loaded || !load.Failure.empty())
        return load;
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

namespace {

// After a load that failed nothing of the file stays: no events, no strips,
// no texts, no name; the player has nothing to play.
void LeaveNoSong() {
    MidiModelInitialisation();
    for (int c = 1; c <= MidiChannels; ++c)
        ChannelStripReset(c);
}

} // namespace

TLoadStep LoadRequestedSong(TSongLoader& loader) {
    TLoadStep step;
    step.Song = FileName;
    const TSystemState state = GetSystemState();
    if (state == MidiStarting) {
        SetSystemState(MidiReading);
        MidiPlayWaitBatchEnd();
        MidiOutDropScheduled(); // the old song falls silent at once
        step.Loaded = true;
        static_cast<TSongLoad&>(step) = LoadSong(loader, FileName);
        if (step.Outcome == TLoadOutcome::Loaded) {
            // The instruments the song can ask for are read from the bank
            // now, beside the window, not when the player selects them.
            MidiOutKeepPresets(SongPresets());
            if (step.Options.Read.SoundBank)
                ResetWithSelectedBank();
        }
        if (!step.Failure.empty()) {
            LeaveNoSong();
            SetSystemState(MidiEmpty);
        } else {
            SetSystemState(MidiUp);
        }
    } else if (state == MidiNoFile) {
        SetSystemState(MidiEmpty);
        if (!FileName.empty())
            step.Failure = "Could not open file: " + FileName; // a song named that is not there
    }
    return step;
}

std::string UnattendedRunFailure(const TLoadStep& step) {
    if (!(MidiTest || CloseAfterPlaying) || step.Failure.empty())
        return "";
    return "\"" + step.Song + "\" could not be loaded: " + step.Failure;
}

bool TCloseCountdown::Tick() {
    ticks_ = MidiShallClose ? ticks_ + 1 : 0;
    return ticks_ > 10;
}
