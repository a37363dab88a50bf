#include "UnitMidiPlay.h"

#include "ChannelChase.h"
#include "EventRules.h"
#include "MidiOut.h"
#include "MidiTestLog.h"
#include "PlayClock.h"
#include "PlayRequests.h"
#include "model/FileRead.h"
#include "model/SongSnapshot.h"
#include "model/SongStandard.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

int64_t TimeSpan = 0;
std::atomic<bool> FirstTimeOut{true};

namespace {

constexpr size_t StackSize = 4 * 1024 * 1024;

bool IsPlayingState(TSystemState s) { return s == MidiPlaying || s == MidiPositioning; }

// The test log takes the messages instead of the synthesizer.
bool TestLogging() { return MidiTest.load() && !MidiShallClose.load(); }

// The end of the valid play table: MidiEventIndexIn, kept inside the table.
int32_t EventLimit() { return Song().PlayCount(); }

// The song and options paths of the test log: the window thread hands them
// over, so the player never reads FileName or UserProfile while the window
// thread writes them.
std::mutex TestLogPathsMutex;
std::string TestLogSongPath, TestLogProfilePath;

std::string TestLogSong() {
    std::lock_guard<std::mutex> lock(TestLogPathsMutex);
    return TestLogSongPath;
}

std::string TestLogProfile() {
    std::lock_guard<std::mutex> lock(TestLogPathsMutex);
    return TestLogProfilePath;
}

// The test log lies beside a song that was read: never beside one that is
// not a regular file, nor before the song was loaded.
void StartTestLog(const std::string& firstLine) {
    const std::string song = TestLogSong();
    if (FileExists(song))
        TestDataCreate(song + ".testdata", firstLine);
}

// Advisory: real-time scheduling where the system grants it (it keeps the
// wake-ups on time while other programs keep the processor busy), else a
// better nice level, else nothing. The priority stays below the audio
// threads of the sound system. Timing does not depend on it.
void RaisePriority() {
    sched_param param{};
    param.sched_priority = std::min(sched_get_priority_max(SCHED_FIFO), sched_get_priority_min(SCHED_FIFO) + 19);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
        setpriority(PRIO_PROCESS, gettid(), -10);
}

// The chosen bank is the one of the last reset: every change of the chosen
// bank resets the synthesizer with it.
void ResetWithChosenBank() {
    std::string bank = MidiOutBank();
    MidiOutReset(bank.empty() ? nullptr : bank.c_str());
}

void SendShort(uint8_t status, uint8_t data1, uint8_t data2 = 0) {
    MidiOutMsg(MakeShortMessage(status, data1, data2).Value);
}

// The user's settings for an event of channel ch, as they are now.
TEventSettings LiveEventSettings(int ch) {
    TEventSettings s;
    s.Transpose = MidiTranspose.load(std::memory_order_relaxed);
    s.MainLevel = MidiDataMixer[0].load(std::memory_order_relaxed);
    s.Channel = LiveChannelSettings(ch);
    s.Choice = LiveStripChoice(ch);
    return s;
}

// While the sample-clock timing waits for a far-off event.
void PassOnChannelChanges(int64_t at) { MidiPlay::Player().CorrectChannels(at); }

// The player has moved on to event index, delta ticks after the one it
// sent, at the tempo in force: the window sees it.
void PublishAdvance(int32_t index, int64_t total, int64_t tempo, int64_t delta) {
    TPlayPosition& p = PlayerPosition();
    p.Event = index;
    p.Tick = total;
    p.Tempo = tempo;
    if (index > p.FirstNote)
        p.Time = SaturatingAdd(p.Time, SongTimeUnits(delta, tempo));
    p.Behind = 0; // the rest a seek landed in has passed
    p.Bar = MidiMeasureNumberDisplay.load();
    PublishPlayPosition();
}

void UpdateProgress() {
    const int64_t totalIn = MidiDeltaTotalIn.load();
    if (Song().MidiEventIndexIn.load() > 0 && totalIn > 0) {
        __int128 p = __int128(MidiDeltaTotalOut.load()) * 200 / totalIn;
        const int64_t progress =
            int64_t(std::clamp<__int128>(p, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
        MidiProgress = progress;
        if (MidiPositionForward.load() < progress)
            MidiPositionForward = -1;
    } else {
        MidiProgress = 0;
    }
}

} // namespace

// ---------------------------------------------------------------- the player

MidiPlay::MidiPlay() : sampleClock_(PassOnChannelChanges) {}

MidiPlay& MidiPlay::Player() {
    // Never destroyed: the detached thread may run a batch while the
    // process exits.
    static MidiPlay* const player = new MidiPlay;
    return *player;
}

void MidiPlay::UseTiming(TPlayerTiming* timing) { chosen_.store(timing); }

void MidiPlay::Anchor(std::chrono::nanoseconds after) {
    timing_ = wanted_;
    if (!timing_->Anchor(after)) {
        timing_ = &steadyClock_;
        timing_->Anchor(after);
    }
}

// One event on its way out: the song's own program is recorded, internal
// events set the tempo and the measure shown, the user's settings apply (see
// EventRules.h), and the first audible note ends the skip of leading
// silence.
TRuledEvent MidiPlay::Transform(TMidiShortMessage m, int64_t& wait) {
    const uint8_t status = m.Bytes[0];
    const int ch = (status & 0x0F) + 1;
    if ((status & 0xF0) == 0xC0)
        MidiDataInstrumentOrg[ch].store(m.Bytes[1], std::memory_order_relaxed);
    if ((status & 0xF0) == 0xB0 && m.Bytes[1] == 10)
        NoteSongPan(ch, m.Bytes[2] & 0x7F);
    if (status == 0x00) {
        if (m.Bytes[1] == InternalEventTempo)
            MidiTempo = std::as_const(Song().MidiTempos)[TempoSlot(m)];
        else if (m.Bytes[1] == InternalEventMeasure)
            MidiMeasureNumberDisplay = m.Bytes[2] * 256 + m.Bytes[3];
    }
    const TRuledEvent r = ApplyEventRules(m, LiveEventSettings(ch));
    NoteResets();
    volumes_.Passed(m, r.Message);
    if (r.AudibleNoteOn)
        maySound_[ch] = true;
    if (r.AudibleNoteOn && MidiFirstNote.load()) {
        // Silence before the first audible note is skipped.
        wait = 0;
        MidiFirstNote = false;
        Anchor();
    }
    return r;
}

// At the end mark, before its event: back to the start mark, whose event is
// due at the end mark's time, so that a pass lasts exactly the marked
// stretch. The song's state at the start mark goes out first. False when no
// jump is due.
bool MidiPlay::CycleJump(int32_t& index, int64_t& total, int64_t at) {
    const int64_t start = MidiCycleStartMark.load(), end = MidiCycleEndMark.load();
    if (GetSystemState() != MidiPlaying || start < 0 || end <= start || index != end || start >= EventLimit())
        return false;
    index = int32_t(start);
    total = MidiCycleStartTime.load();
    MidiEventIndexOut = index;
    MidiDeltaTotalOut = total;
    MidiTempo = MidiCycleStartTempo.load();
    TPlayPosition& p = PlayerPosition();
    p.Event = index;
    p.Tick = total;
    p.Tempo = MidiTempo.load();
    p.Time = p.LoopStart;
    p.Behind = 0;
    p.Bar = p.LoopStartBar;
    MidiMeasureNumberDisplay = p.Bar;
    PublishPlayPosition();
    SendChase(index, at);
    return true;
}

// The song's channels start afresh in its mode, then get its state at event
// target (ChannelChase.h), through the user's choices.
void MidiPlay::SendChase(int32_t target, int64_t at) {
    MidiOutModeMsg({Song().MidiStandard, SongDrumChannels()}, at);
    ForgetSounding();
    for (int ch = 1; ch <= MidiChannels; ++ch)
        NoteSongPan(ch, 64); // as the fresh start leaves them, until the chase says otherwise
    for (const TMidiShortMessage m :
         ChaseMessages(Song().MidiEvents.data(), std::min(target, EventLimit()), Song().MidiSysEx)) {
        if (IsSysExEvent(m)) {
            MidiOutSysExEvent(m, at);
            continue;
        }
        const int ch = (m.Bytes[0] & 0x0F) + 1;
        if ((m.Bytes[0] & 0xF0) == 0xB0 && m.Bytes[1] == 10)
            NoteSongPan(ch, m.Bytes[2]);
        if ((m.Bytes[0] & 0xF0) == 0xC0)
            MidiDataInstrumentOrg[ch].store(m.Bytes[1], std::memory_order_relaxed);
        const TRuledEvent r = ApplyEventRules(m, LiveEventSettings(ch));
        volumes_.Passed(m, r.Message);
        if (r.Send)
            MidiOutMsg(r.Message.Value, at);
    }
}

void MidiPlay::NoteResets() {
    // A reset (a bank switched, the end of a song) left every channel fresh.
    if (const uint64_t resets = MidiOutResetCount(); resets != resetsSeen_) {
        resetsSeen_ = resets;
        ForgetSounding();
    }
}

void MidiPlay::ForgetSounding() {
    volumes_.Fresh();
    for (int ch = 0; ch <= MidiChannels; ++ch) {
        maySound_[ch] = false;
        std::fill(std::begin(keys_[ch]), std::end(keys_[ch]), uint8_t(0));
    }
}

void MidiPlay::NoteSent(TMidiShortMessage m) {
    const uint8_t kind = m.Bytes[0] & 0xF0;
    if (kind != 0x80 && kind != 0x90)
        return;
    const int ch = (m.Bytes[0] & 0x0F) + 1;
    keys_[ch][m.Bytes[1] & 0x7F] = kind == 0x90 ? m.Bytes[2] : uint8_t(0);
}

// The channel's keys that are down start anew, so that the instrument just
// chosen is heard at once, not only from the next note on. Drum parts keep
// their strokes.
void MidiPlay::StrikeAgain(int ch) {
    if (MidiDataRhythm[ch].load(std::memory_order_relaxed) || ch == 10 || ((SongDrumChannels() >> (ch - 1)) & 1))
        return;
    const uint8_t c = uint8_t(ch - 1);
    for (int key = 0; key < 128; ++key)
        if (const uint8_t velocity = keys_[ch][key]) {
            MidiOutMsgFirst(MakeShortMessage(uint8_t(0x80 + c), uint8_t(key), 0).Value);
            MidiOutMsgFirst(MakeShortMessage(uint8_t(0x90 + c), uint8_t(key), velocity).Value);
        }
}

// What the user changed on a channel since the last look, made heard at
// once: ahead of what was handed over already, which is corrected with it
// (MidiOutShortMsgFirst). A channel that no longer sounds has its notes cut
// (its next notes stay silent by the rules); a volume that does not match
// the levels now is sent anew; the strip's pan and instrument go out once
// asked for, and the keys down on the channel strike again with the new
// instrument. Program 0 for a channel that has no program yet is no change
// of the user's: it goes out in order, stamped with at.
void MidiPlay::CorrectChannels(int64_t at) {
    NoteResets();
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        TChannelAsk ask;
        ask.Pan = MidiDataPanoramaChanged[ch].exchange(false);
        ask.Program = MidiDataComboBoxChanged[ch].exchange(false);
        ask.ProgramSet = MidiProgramSet[ch].load(std::memory_order_relaxed);
        const TEventSettings settings = LiveEventSettings(ch);
        const TChannelAskMessages out = ChannelAskMessages(ch, ask, settings.Channel, settings.Choice.Program);
        if (out.DefaultProgram)
            MidiDataComboBoxValue[ch] = 0;
        if (out.DefaultProgram || out.ProgramSent)
            MidiProgramSet[ch] = true;
        for (int i = 0; i < out.Count; ++i) {
            if (out.DefaultProgram && i == out.Count - 1)
                MidiOutMsg(out.Messages[i].Value, at);
            else
                MidiOutMsgFirst(out.Messages[i].Value);
        }
        if (ask.Program)
            StrikeAgain(ch);
        if (maySound_[ch] && !settings.Channel.Checked) {
            maySound_[ch] = false;
            std::fill(std::begin(keys_[ch]), std::end(keys_[ch]), uint8_t(0));
            MidiOutMsgFirst(MakeShortMessage(uint8_t(0xB0 + ch - 1), 120, 0).Value); // all sound off
        }
        TMidiShortMessage volume;
        if (volumes_.Due(ch, settings, volume))
            MidiOutMsgFirst(volume.Value);
    }
}

// ---------------------------------------------------------------- the batch

void MidiPlay::Batch() {
    // A request of the window's is carried out first (after the wake is
    // taken, so that one asked for from here on ends this batch's waits).
    PlayerTakeWake();
    PlayerTakeRequest();
    std::unique_lock<std::mutex> lock(batchMutex_);
    const TSystemState startState = GetSystemState();
    if (!IsPlayingState(startState))
        return; // a Pause, Stop or load was stored before the batch began

    if (FirstTimeOut.exchange(false) && MidiTest.load())
        StartTestLog(LowerCase(TestLogProfile()));

    // A start from the beginning, a seek: the song's state at the position,
    // and the event there after the rest before it.
    TPlayerTiming* const chosen = chosen_.load();
    TPlayerTiming* const wanted = TestLogging() ? &testLog_ : chosen ? chosen : &sampleClock_;
    if (chaseAsked_.exchange(false)) {
        SendChase(MidiEventIndexOut.load(), -1);
        anchored_ = false;
        anchorAfter_ = std::chrono::nanoseconds(chaseDelayNs_.load());
        // On the sample clock the event at the position is due at the time
        // asked, not a lead time later: what falls inside the lead goes to
        // the synthesizer's next block, at once.
        if (wanted == &sampleClock_)
            anchorAfter_ -= std::chrono::nanoseconds(MidiOutLead());
    }
    if (wanted != wanted_) {
        wanted_ = wanted;
        anchored_ = false;
    }
    if (!anchored_) {
        Anchor(anchorAfter_);
        anchorAfter_ = {};
        anchored_ = true;
    }
    // Real playback waits for each event's due time; the test log does not.
    const bool scheduled = startState == MidiPlaying && timing_->KeepsEventTimes();
    // What the user changed while the player waited (it was woken for it).
    if (scheduled)
        CorrectChannels(timing_->Stamp());

    int64_t wait = 0;
    int32_t index = MidiEventIndexOut.load();
    int64_t total = MidiDeltaTotalOut.load();
    const int32_t limit = EventLimit();
    if (index >= 0 && index < limit) {
        bool first = true;
        const auto batchStart = std::chrono::steady_clock::now();
        do {
            if (scheduled && !MidiFirstNote.load()) {
                // An event that is not due yet ends the batch, and so does a
                // batch that has been sending for a few milliseconds: the
                // next one sees a Pause, Stop, jump or load stored meanwhile.
                const auto now = std::chrono::steady_clock::now();
                if (!first && (!timing_->Due() || now - batchStart > std::chrono::milliseconds(5)))
                    break;
                timing_->Wait(0);
                // Woken before the event is due (a Pause, Stop or seek): the
                // next batch takes it up.
                if (GetSystemState() != MidiPlaying || chaseAsked_.load() || PlayRequestWaiting() || !timing_->Due())
                    break;
            }
            first = false;
            if (CycleJump(index, total, scheduled ? timing_->Stamp() : -1))
                continue;
            const TRuledEvent r = Transform(Song().MidiEvents[index], wait);
            // After Transform: the first audible note starts a new schedule.
            const int64_t at = scheduled ? timing_->Stamp() : -1;
            // Under transposition a note off goes out as stored first.
            if (r.HasFirst) {
                MidiOutMsg(r.First.Value, at);
                NoteSent(r.First);
            }
            CorrectChannels(at);
            if (IsSysExEvent(r.Message)) {
                MidiOutSysExEvent(r.Message, at);
            } else if (r.Send) {
                MidiOutMsg(r.Message.Value, at);
                NoteSent(r.Message);
            }

            const int32_t next = index + 1;
            const int64_t delta = next < EventLimit() ? Song().MidiEventDelta[next] : 0;
            index = next;
            total = SaturatingAdd(total, delta);
            MidiEventIndexOut = index;
            MidiDeltaTotalOut = total;
            const int64_t tempo = MidiTempo.load(), division = Song().MidiDivision.load(),
                          percent = MidiTempoProcent.load();
            wait = SaturatingAdd(wait, MidiDeltaMilliseconds(delta, tempo, division, percent));
            timing_->Advance(delta, tempo, division, percent);
            PublishAdvance(index, total, tempo, delta);
        } while ((wait <= TimeSpan || MidiFirstNote.load()) && index < limit && !PlayRequestWaiting());
        // A loop over the whole song goes back at the time of its end.
        if (index >= limit)
            CycleJump(index, total, scheduled ? timing_->Stamp() : -1);
    }

    if (MidiTest.load() && MidiEventIndexOut.load() >= Song().MidiEventIndexIn.load()) {
        if (!MidiShallClose.load())
            TestDataClose();
        MidiShallClose = true;
    }
    UpdateProgress();

    const TSystemState state = GetSystemState();
    const int32_t out = MidiEventIndexOut.load();
    if (IsPlayingState(state) && out >= 0 && out < EventLimit()) {
        lock.unlock();
        MidiTimeSetEvent(wait);
        return;
    }
    anchored_ = false;
    lock.unlock();
    if (!IsPlayingState(state))
        return; // a Pause, Stop or load came first: its state and position hold
    // The song's last messages sound before the end resets the synthesizer.
    if (scheduled)
        timing_->Drain();
    if (PlayerEndsSong(state))
        ResetWithChosenBank();
}

void MidiPlay::BatchWait(int64_t wait) { timing_->Wait(wait); }

void MidiPlay::AskChase(int64_t delayNs) {
    if (delayNs >= 0 || !chaseAsked_.load())
        chaseDelayNs_.store(std::max<int64_t>(delayNs, 0));
    chaseAsked_.store(true);
    MidiPlayWake();
}

void MidiPlay::KeepRestAtPause() {
    if (chaseAsked_.load())
        return; // a start asked for and not taken up yet keeps its rest
    AskChase(anchored_ && !MidiFirstNote.load() ? timing_->LeftNs() : 0);
}

void MidiPlay::WaitBatchEnd() {
    MidiPlayWake(); // a batch waiting for its next event ends now
    std::lock_guard<std::mutex> lock(batchMutex_);
}

void MidiOutCallbackFunction(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { MidiPlay::Player().Batch(); }

void MidiTimeSetEvent(int64_t wait) { MidiPlay::Player().BatchWait(wait); }

void MidiPlayWaitBatchEnd() { MidiPlay::Player().WaitBatchEnd(); }

void MidiPlayChase(int64_t delayNs) { MidiPlay::Player().AskChase(delayNs); }

// ---------------------------------------------------------------- sending

namespace {
// In test mode the log takes a message in place of the synthesizer.
bool LoggedInstead(uint32_t value) {
    if (!TestLogging())
        return false;
    char line[16];
    std::snprintf(line, sizeof line, "Data: %08X", unsigned(value));
    TestDataWriteLine(line);
    return true;
}
} // namespace

void MidiOutMsg(uint32_t value, int64_t at) {
    TMidiShortMessage m;
    m.Value = value;
    if (LoggedInstead(value))
        return;
    if (at >= 0)
        MidiOutShortMsgAt(m.Bytes[0], m.Bytes[1], m.Bytes[2], m.Bytes[3], at);
    else
        MidiOutShortMsg(m.Bytes[0], m.Bytes[1], m.Bytes[2], m.Bytes[3]);
}

void MidiOutMsgFirst(uint32_t value) {
    TMidiShortMessage m;
    m.Value = value;
    if (LoggedInstead(value))
        return;
    MidiOutShortMsgFirst(m.Bytes[0], m.Bytes[1], m.Bytes[2]);
}

void MidiOutSysExEvent(TMidiShortMessage m, int64_t at) {
    const std::string* message = SysExMessage(m);
    if (!message)
        return;
    if (TestLogging()) {
        TestDataWriteLine("SysEx: " + HexBytes(*message));
        return;
    }
    MidiOutSysEx(*message, at);
}

void MidiOutModeMsg(const TSynthMode& mode, int64_t at) {
    if (TestLogging()) {
        TestDataWriteLine(std::string("Mode: ") + StandardName(mode.Standard) + " " + IntToHex(mode.Drums, 4));
        return;
    }
    MidiOutMode(mode, at);
}

void MidiStopAllNotes() {
    for (int channel = 0; channel < MidiChannels; ++channel)
        for (int note = 0; note < 128; ++note)
            SendShort(uint8_t(0x80 + channel), uint8_t(note), 0);
}

void MidiPlaySetTestLogPaths(const std::string& song, const std::string& userProfile) {
    std::lock_guard<std::mutex> lock(TestLogPathsMutex);
    TestLogSongPath = song;
    TestLogProfilePath = userProfile;
}

// ---------------------------------------------------------------- the thread

void MidiPlay::ThreadStart() {
    ResetWithChosenBank();
    MidiStopAllNotes();
    MidiDelta(300);
    RaisePriority();
    // The position starts at 0 with the model; a song the window set going
    // meanwhile keeps its own.
}

void MidiPlay::LoopOnce() {
    if (IsPlayingState(GetSystemState())) {
        MidiOutCallbackFunction(0, 0, 0, 0, 0);
    } else {
        anchored_ = false;
        // A Play stored after this look wakes the sleep below.
        PlayerTakeWake();
        if (IsPlayingState(GetSystemState()))
            return;
        MidiStopAllNotes();
        PlayerSleepFor(std::chrono::milliseconds(200)); // a Play wakes it
    }
}

void MidiPlay::Execute() {
    ThreadStart();
    for (;;)
        LoopOnce();
}

void MidiPlay::Start() {
    PlayRequestsPlayerStarted();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, StackSize);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    pthread_create(
        &thread, &attr,
        [](void*) -> void* {
            pthread_setname_np(pthread_self(), "velmora-player");
            MidiPlay::Player().Execute();
        },
        nullptr);
    pthread_attr_destroy(&attr);
}
