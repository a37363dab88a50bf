#include "Session.h"

#include "Names.h"
#include "Reports.h"
#include "SongFacts.h"
#include "StripControl.h"
#include "Transport.h"
#include "model/SongOptions.h"
#include "model/UnitMidiDefinitions.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

void TSessionChange::Merge(const TSessionChange& later) {
    LoadAsked = LoadAsked || later.LoadAsked;
    if (later.SongShown) {
        SongShown = true;
        SongUp = later.SongUp;
        EmptyStart = later.EmptyStart;
        Load = later.Load;
    }
    SongChanged = SongChanged || later.SongChanged;
    if (later.Play != TPlayShown::Unchanged)
        Play = later.Play;
    PlaybackChanged = PlaybackChanged || later.PlaybackChanged;
    if (later.Seeked) {
        Seeked = true;
        SeekedMs = later.SeekedMs;
    }
    QueueChanged = QueueChanged || later.QueueChanged;
    if (!later.Status.empty())
        Status = later.Status;
    Boxes.insert(Boxes.end(), later.Boxes.begin(), later.Boxes.end());
    Reports.insert(Reports.end(), later.Reports.begin(), later.Reports.end());
    if (!later.SaveError.empty())
        SaveError = later.SaveError;
    if (!later.RememberSong.empty())
        RememberSong = later.RememberSong;
    Held = Held || later.Held;
    if (later.ExitCode >= 0) {
        ExitCode = later.ExitCode;
        EndLine = later.EndLine;
    }
}

std::string QueuedText(const std::string& path, int index, int size) {
    return "Queued: " + ExtractFileName(path) + " (" + IntToStr(index + 1) + " of " + IntToStr(size) + ")";
}

std::string RefusalOf(const std::string& path) {
    // The system would read such a name cut short at the NUL.
    if (path.find('\0') != std::string::npos) {
        std::string shown;
        for (char c : path)
            shown += c == '\0' ? std::string("%00") : std::string(1, c);
        return "\"" + shown + "\" is not a file name: it holds a NUL byte.";
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return "\"" + path + "\" does not exist.";
    if (!S_ISREG(st.st_mode))
        return "\"" + path + "\" is not a file.";
    if (IsSongPath(path) || IsPlaylistPath(path))
        return "";
    return "\"" + ExtractFileName(path) + "\" is not a MIDI file, a MusicXML score or a play list.";
}

namespace {

// A song is up, or one is asked for or loading; whether or not the queue
// still lists it (its entry may have been removed while it plays).
bool SongUpOrComing() {
    const TSystemState state = GetSystemState();
    return state == MidiStarting || state == MidiReading || SongIsUp();
}

bool SongPlays() {
    const TSystemState state = GetSystemState();
    return state == MidiPlaying || state == MidiPositioning;
}

bool Unattended() { return MidiTest || CloseAfterPlaying; }

// The transport shows shown, the status says status, and the media
// services hear of it.
TSessionChange PlayChange(TPlayShown shown, const char* status) {
    TSessionChange c;
    c.Play = shown;
    c.Status = status;
    c.PlaybackChanged = true;
    return c;
}

// A load asked for is still under way: one that runs on a thread of its own
// says so in its step, and the state stays at reading until it ends.
template <typename TStep> bool LoadRuns(const TStep& step) {
    if constexpr (requires { step.Running; })
        if (step.Running)
            return true;
    const TSystemState state = GetSystemState();
    return !step.Loaded && (state == MidiStarting || state == MidiReading);
}

} // namespace

TSession::TSession() : Loader_(std::make_unique<TSongLoader>()) {}

TSession::~TSession() = default;

void TSession::Start(const std::vector<std::string>& args, TMidiData& image) {
    StartUp(args, image);
    // The song of the command line heads the queue from the start (songs
    // that a later start hands over before it has loaded come after it),
    // and plays once it is up. An unattended run plays it by its switch.
    if (!args.empty() && !FileName.empty() && !Unattended()) {
        Queue_.Add(std::vector<std::string>{FileName});
        Queue_.SetCurrent(0);
        QueueLoading_ = true;
        QueuePlayOn_ = true;
        QueueStep_ = 1;
    }
}

// ---------------------------------------------------------------- opening songs

TSessionChange TSession::Open(const std::vector<std::string>& paths, TOpenSongs how) {
    TSessionChange c;
    std::vector<TQueueEntry> entries;
    for (const std::string& path : paths) {
        if (!IsPlaylistPath(path)) {
            entries.push_back({path, ""});
            continue;
        }
        // A playlist brings its entries.
        TPlaylistRead read = ReadPlaylist(path);
        if (!read.Error.empty())
            c.Boxes.push_back({"Open Playlist", "The playlist \"" + ExtractFileName(path) +
                                                    "\" could not be read: " + read.Error + ".\n\n" + path});
        if (!read.Notice.empty())
            c.Boxes.push_back(
                {"Open Playlist", "The playlist \"" + ExtractFileName(path) + "\" " + read.Notice + ".\n\n" + path});
        entries.insert(entries.end(), read.Entries.begin(), read.Entries.end());
    }
    if (entries.empty())
        return c;
    const bool idle = !SongUpOrComing();
    const int first = Queue_.Add(entries);
    const int added = Queue_.Size() - first;
    if (size_t(added) < entries.size())
        c.Boxes.push_back({"Queue", "The queue holds at most " + IntToStr(QueueEntriesMax) + " songs: " +
                                        IntToStr(int64_t(entries.size() - size_t(added))) + " were left out."});
    c.QueueChanged = added > 0;
    if (added == 0)
        return c;
    if (how == TOpenSongs::Queue && !idle) {
        c.Status = QueuedText(Queue_.Entries()[size_t(first)].Path, first, Queue_.Size());
        return c;
    }
    int start = first;
    while (start < Queue_.Size() && Queue_.Entries()[size_t(start)].Marked())
        ++start;
    if (start >= Queue_.Size())
        return c;
    // Into an idle window, or several together: the first plays, and the
    // rest follow it. One song opened at once over another one that is up
    // plays by its own Auto Play.
    const bool playOn = how == TOpenSongs::Play || idle || entries.size() > 1;
    c.Merge(PlayQueueEntry(start, playOn, 1));
    return c;
}

TSessionChange TSession::Drop(const std::vector<std::string>& paths, TOpenSongs how) {
    TSessionChange c;
    std::vector<std::string> accepted;
    std::string refused;
    for (const std::string& path : paths) {
        const std::string refusal = RefusalOf(path);
        if (refusal.empty())
            accepted.push_back(path);
        else
            refused += (refused.empty() ? "" : " ") + refusal;
    }
    if (!refused.empty())
        c.Reports.push_back({"Error Message", "Not opened: " + refused});
    if (!accepted.empty())
        c.Merge(Open(accepted, how));
    return c;
}

TSessionChange TSession::Load(const std::string& path) {
    TSessionChange c;
    QueueLoading_ = QueuePlayOn_ = false;
    AutoPlayPending_ = false;
    FileName = path;
    // The song that is up stays up (and plays on) until the new one is
    // ready; with none up the state is MidiStarting.
    RequestSongLoad();
    c.LoadAsked = true;
    return c;
}

TSessionChange TSession::PlayQueueEntry(int index, bool playOn, int step) {
    TSessionChange c;
    if (index < 0 || index >= Queue_.Size())
        return c;
    // The song left behind keeps what the user set for it.
    if (SongUpOrComing())
        c.SaveError = SaveOptions();
    Queue_.SetCurrent(index);
    c.Merge(Load(Queue_.Entries()[size_t(index)].Path));
    QueueLoading_ = true;
    QueuePlayOn_ = playOn;
    QueueStep_ = step;
    c.QueueChanged = true;
    return c;
}

TSessionChange TSession::Next() {
    const int next = Queue_.NextIndex();
    return next >= 0 ? PlayQueueEntry(next, SongPlays(), 1) : TSessionChange();
}

TSessionChange TSession::Previous() {
    const int previous = Queue_.PreviousIndex();
    return previous >= 0 ? PlayQueueEntry(previous, SongPlays(), -1) : TSessionChange();
}

bool TSession::HasNext() const { return Queue_.NextIndex() >= 0; }

bool TSession::HasPrevious() const { return Queue_.PreviousIndex() >= 0; }

TSessionChange TSession::PlayEntry(int index) { return PlayQueueEntry(index, true, 1); }

TSessionChange TSession::MoveEntry(int from, int to) {
    TSessionChange c;
    c.QueueChanged = Queue_.Move(from, to);
    return c;
}

TSessionChange TSession::RemoveEntry(int index) {
    TSessionChange c;
    c.QueueChanged = Queue_.Remove(index);
    return c;
}

// ---------------------------------------------------------------- the transport

TSessionChange TSession::Play() {
    if (!SongIsUp() || SongPlays())
        return {};
    TransportPlay();
    SongPlayed_ = true;
    return PlayChange(TPlayShown::Playing, LinguaTextPlaying);
}

TSessionChange TSession::Pause() {
    TransportPause();
    SongPlayed_ = false;
    return PlayChange(TPlayShown::Paused, LinguaTextPaused);
}

TSessionChange TSession::PlayPause() { return SongPlays() ? Pause() : Play(); }

TSessionChange TSession::Stop() {
    TransportStop();
    SongPlayed_ = false;
    return PlayChange(TPlayShown::Stopped, LinguaTextStopped);
}

TSessionChange TSession::SeekTo(int64_t ms) {
    const TSystemState before = GetSystemState();
    if (!TransportSeekToMs(ms))
        return {};
    // A stopped song is paused where it was sent.
    TSessionChange c = GetSystemState() != before ? PlayChange(TPlayShown::Paused, LinguaTextPaused) : TSessionChange();
    c.Seeked = true;
    c.SeekedMs = SongElapsedMs();
    return c;
}

TSessionChange TSession::SeekBy(int64_t ms) { return SeekTo(std::max<int64_t>(0, SongElapsedMs() + ms)); }

// ---------------------------------------------------------------- settings and the end

TSessionChange TSession::SwitchDefaultBankNow() {
    const TSystemState state = GetSystemState();
    if (MidiSelect != 0 || !(state == MidiPlaying || state == MidiPositioning || state == MidiPaused))
        return {};
    TSessionChange c = Stop();
    UseSoundBank(1);
    return c;
}

std::string TSession::SaveOptions() {
    // A song asked for but not loaded yet: FileName names it, while the
    // settings are still the previous song's. Nothing is saved, nor for a
    // song that did not load.
    if (GetSystemState() == MidiStarting || !SongIsUp())
        return "";
    const std::string error = SaveSongOptions();
    return error.empty() ? "" : "The settings of \"" + ExtractFileName(FileName) + "\" could not be saved: " + error;
}

TSessionChange TSession::Quit() {
    TSessionChange c;
    c.SaveError = SaveOptions();
    c.ExitCode = 0;
    return c;
}

TSessionChange TSession::Close() {
    TSessionChange c;
    if (GetSystemState() != MidiNoFile)
        c.SaveError = SaveOptions();
    MidiShallClose = true;
    return c;
}

// ---------------------------------------------------------------- the tick

TSessionChange TSession::AfterLoad(const TLoadStep& load) {
    TSessionChange c;
    if (!load.Loaded) {
        // A start whose song is not there: nothing of the queue's is loading.
        if (GetSystemState() == MidiEmpty)
            QueueLoading_ = QueuePlayOn_ = false;
        return c;
    }
    // Unattended runs play their one song and nothing else.
    if (Unattended())
        return c;
    int index = Queue_.Current();
    if (index < 0 || Queue_.Entries()[size_t(index)].Path != NormalisedPath(load.Song)) {
        // Loaded from elsewhere (another program, a test's file trigger):
        // the song joins the queue as its current entry.
        index = Queue_.Find(load.Song);
        if (index < 0)
            index = Queue_.Add(std::vector<std::string>{load.Song});
        Queue_.SetCurrent(index);
    }
    const bool queued = std::exchange(QueueLoading_, false);
    const bool playOn = std::exchange(QueuePlayOn_, false);
    c.QueueChanged = true;
    if (load.Failure.empty()) {
        Queue_.Mark(index, "");
        c.RememberSong = load.Song;
        if (playOn)
            AutoPlayPending_ = true;
        return c;
    }
    // The report's plain first line ("bad.mid is not a MIDI file …"), or
    // the report itself where no plain line explains it.
    const TPlainReport plain = PlainReport("Error Message", load.Failure, load.Song);
    Queue_.Mark(index, plain.Known ? plain.Line : ReportWithoutHead(load.Failure));
    AutoPlayPending_ = false; // a song that failed must not start in the next one's place
    // The queue goes on past the song that failed, the way it was going.
    const int next = QueueStep_ > 0 ? Queue_.NextIndex() : Queue_.PreviousIndex();
    if (queued && next >= 0)
        c.Merge(PlayQueueEntry(next, playOn, QueueStep_));
    return c;
}

TSessionChange TSession::SongEnded() {
    // The queue plays through; an unattended run ends with its song.
    if (Unattended())
        return {};
    const int next = Queue_.NextIndex();
    return next >= 0 ? PlayQueueEntry(next, true, 1) : TSessionChange();
}

TSessionChange TSession::Tick(bool holdLoads) {
    TSessionChange c;
    // 1. A load that a file trigger asked for. While an export runs, the
    // load and everything after it wait for the export's end: the export
    // goes on with the song it was started for.
    const TSystemState state = GetSystemState();
    if ((SongLoadAsked() || state == MidiStarting) && holdLoads) {
        c.Held = true;
        c.Status = "Loading " + ExtractFileName(SongLoadAsked() ? RequestedSongPath() : FileName) +
                   " when the export has ended";
        return c;
    }
    const TLoadStep load = LoadRequestedSong(*Loader_);
    c.Load = load;
    // While a load runs beside the window the song that is up goes on: its
    // strips and its end as ever, but its end does not move the queue on
    // (the song coming is the queue's next).
    const bool loading = LoadRuns(load);
    if (!loading) {
        if (const std::string failure = UnattendedLoadEnd(load); !failure.empty()) {
            // Nothing to play: an unattended run says why and ends.
            c.ExitCode = 1;
            c.EndLine = failure;
            return c;
        }
        // A load that failed beside a song leaves that song and its window
        // as they were.
        const bool cameUp = load.Failure.empty() || !SongIsUp();
        c.SongShown = ((load.Outcome != TLoadOutcome::NothingToDo || load.Loaded) && cameUp) || state == MidiNoFile;
        c.EmptyStart = state == MidiNoFile;
        c.SongUp = load.Outcome == TLoadOutcome::Loaded && load.Failure.empty() && SongIsUp();
        if (c.SongUp) {
            const TSongOptionsOpened& options = load.Options;
            if (options.Valid)
                WindowSettings.AutoPlay = options.Read.AutoPlay;
            KeepChosenInstruments();
            // The song's own Auto Play, and the unattended runs.
            if (WindowSettings.AutoPlay || Unattended())
                AutoPlayPending_ = true;
        }
        if (load.Loaded || c.EmptyStart)
            c.SongChanged = c.PlaybackChanged = true;
    }
    // 2. The channel strip.
    for (int ch = 1; ch <= MidiChannels; ++ch)
        StripStep(ch, Song().MidiData);
    // 3. The end of the song (in test mode too: a song without events ends
    // before the player ever takes it up). The player itself may have found
    // the end already: whether the song played comes from the last tick too.
    const bool wasPlaying = state == MidiPlaying || state == MidiPositioning || state == MidiPaused;
    const bool playedToEnd = !load.Loaded && (GetSystemState() == MidiPlaying || SongPlayed_);
    if (FinishSongAtEnd(Unattended())) {
        c.Play = TPlayShown::Ended;
        if (SongIsUp())
            c.Status = LinguaTextStopped;
        if (wasPlaying)
            c.PlaybackChanged = true;
        if (playedToEnd && !loading)
            c.Merge(SongEnded());
    }
    // The queue takes note of the load (after the end check, which would
    // take a song it asks for next for the end of the one that failed). A
    // cancelled load leaves the queue's song as it was.
    if (load.Cancelled)
        QueueLoading_ = QueuePlayOn_ = false;
    else if (!loading)
        c.Merge(AfterLoad(load));
    // 4. Automatic playback.
    if (std::exchange(AutoPlayPending_, false))
        c.Merge(Play());
    // (A song asked to play that the player has not taken up yet counts as
    // playing: a short one may start and end between two ticks.)
    SongPlayed_ = SongPlays() || (SongPlayed_ && GetSystemState() == MidiUp);
    // 5. A close request ends the program on its eleventh tick.
    if (CloseCountdown_.Tick()) {
        if (GetSystemState() != MidiNoFile)
            c.SaveError = SaveOptions();
        c.ExitCode = 0;
    }
    return c;
}
