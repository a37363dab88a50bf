#include "PlayRequests.h"

#include "EventRules.h"
#include "MidiOut.h"
#include "PlayClock.h"
#include "PlayerTiming.h"
#include "UnitMidiPlay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace {

int64_t Clamp64(__int128 v) {
    return int64_t(std::clamp<__int128>(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

bool IsPlaying(TSystemState s) { return s == MidiPlaying || s == MidiPositioning; }

// ---------------------------------------------------------------- the published position

// A sequence lock: the count is odd while the one writer changes the
// fields, and a reader reads again when the count moved meanwhile. Every
// field is an atomic of its own, so a reader never sees a torn number.
struct TPublished {
    std::atomic<uint64_t> Sequence{0};
    std::atomic<int64_t> Event{0}, Tick{0}, Tempo{MidiTempoDefault}, Time{0}, Behind{0}, Bar{0}, FirstNote{0},
        LoopStart{-1}, LoopEnd{-1}, LoopStartBar{0};
};

// Never destroyed: the detached player thread may publish while the
// process exits.
TPublished& Published() {
    static TPublished* const published = new TPublished;
    return *published;
}

TPlayPosition& Owned() {
    static TPlayPosition* const position = new TPlayPosition;
    return *position;
}

// ---------------------------------------------------------------- the slot

struct TSlot {
    std::mutex Mutex; // guards what follows, and the position while no song plays
    std::condition_variable Done;
    bool Full = false;
    TPlayRequest Request;
    bool Answer = false;
    std::atomic<bool> Waiting{false};
    std::atomic<bool> PlayerRuns{false};
};

TSlot& Slot() {
    static TSlot* const slot = new TSlot;
    return *slot;
}

// The whole position goes to the place a target names, published.
void MoveTo(const TPlayTarget& target) {
    TPlayPosition& p = Owned();
    const int64_t loopStart = p.LoopStart, loopEnd = p.LoopEnd;
    const int32_t loopBar = p.LoopStartBar;
    p = target.At;
    p.LoopStart = loopStart;
    p.LoopEnd = loopEnd;
    p.LoopStartBar = loopBar;
    MidiEventIndexOut = target.At.Event;
    MidiDeltaTotalOut = target.At.Tick;
    MidiTempo = target.At.Tempo;
    MidiMeasureNumberDisplay = target.At.Bar;
}

// What was handed over ahead of time is dropped and every voice stops. The
// player goes on at once with the state of the new position: it first lets
// the synthesizer take the silence up, which the channels' fresh start
// would otherwise turn into a release of the voices.
void DropScheduled(bool byPlayer) {
    MidiOutDropScheduled();
    if (byPlayer)
        MidiOutWaitRendered();
}

void ClearCycle() {
    MidiCycleStartMark = -1;
    MidiCycleEndMark = -1;
    Owned().LoopStart = Owned().LoopEnd = -1;
}

// One request, on the player's thread between two batches or, while no
// song plays, on the caller's. Only one of them owns the position at a
// time. What the player handed over ahead of time is dropped, so the
// synthesizer follows at once.
bool CarryOut(const TPlayRequest& r, bool byPlayer) {
    const TSystemState state = GetSystemState();
    bool answer = false;
    // Playing on is stored last: from then on the player may run a batch,
    // and the position it moves must be published before.
    bool playOn = false;
    switch (r.Ask) {
    case TPlayAsk::Play:
        if (state == MidiPaused) {
            // What was handed over ahead of the pause was dropped: the
            // state at the position goes out again.
            MidiPlayChase(-1);
            answer = true;
        } else {
            SetSystemState(MidiUp); // nothing plays while the position moves
            DropScheduled(byPlayer);
            MoveTo(r.Target);
            MidiFirstNote = true;
            MidiDeltaTotalIn = r.SongLength;
            MidiPlayChase(0);
        }
        playOn = true; // once the position is published
        break;
    case TPlayAsk::Pause:
        // Play goes on after what is left of the rest the song waits in.
        if (byPlayer)
            MidiPlay::Player().KeepRestAtPause();
        MidiStopAllNotes();
        SetSystemState(MidiPaused);
        MidiOutDropScheduled();
        break;
    case TPlayAsk::Stop:
        MidiProgress = 0;
        SetSystemState(MidiUp);
        MoveTo(r.Target);
        ClearCycle();
        MidiPositionChange = false;
        MidiPositionForward = -1;
        DropScheduled(byPlayer);
        // The song's channels as at its start.
        MidiOutModeMsg({Song().MidiStandard, SongDrumChannels()});
        break;
    case TPlayAsk::Seek: {
        // A playing song goes on from the place; a paused one stays paused
        // there; a stopped one becomes paused there, so that Play starts
        // from it.
        if (!IsPlaying(state)) {
            if (state != MidiPaused)
                MidiDeltaTotalIn = r.SongLength; // taken up as Play takes it up
            SetSystemState(MidiPaused);
        }
        DropScheduled(byPlayer);
        MidiStopAllNotes();
        MidiPositionChange = false;
        MidiPositionForward = -1;
        MidiFirstNote = false;
        MoveTo(r.Target);
        // The strips show the programs in force there; the player sends
        // the song's whole state there at its next batch.
        for (int ch = 1; ch <= MidiChannels; ++ch)
            if (r.Target.Programs[ch] >= 0) {
                MidiDataInstrumentOrg[ch] = uint8_t(r.Target.Programs[ch]);
                MidiProgramSet[ch] = true;
            }
        MidiPlayChase(r.Target.DelayNs);
        answer = true;
        break;
    }
    case TPlayAsk::CycleStart:
        MidiCycleStartMark = MidiEventIndexOut.load();
        MidiCycleStartTime = MidiDeltaTotalOut.load();
        MidiCycleStartTempo = MidiTempo.load();
        MidiCycleEndMark = -1;
        Owned().LoopStart = Owned().Time;
        Owned().LoopStartBar = Owned().Bar;
        Owned().LoopEnd = -1;
        break;
    case TPlayAsk::CycleEnd:
        if (state == MidiUp) {
            // Nothing is playing: the loop is the whole song, from its
            // first note (the silence before it is skipped) to the time of
            // its last event.
            MidiCycleStartMark = r.Target.At.Event;
            MidiCycleStartTime = r.Target.At.Tick;
            MidiCycleStartTempo = r.Target.At.Tempo;
            MidiCycleEndMark = Song().PlayCount();
            Owned().LoopStart = r.Target.At.Time;
            Owned().LoopStartBar = r.Target.At.Bar;
            Owned().LoopEnd = r.SongEndTime;
        } else {
            // The player jumps back when it comes to the mark: the event
            // there is due at the end of the pass.
            MidiCycleEndMark = MidiEventIndexOut.load();
            Owned().LoopEnd = Owned().Time;
        }
        break;
    case TPlayAsk::CycleContinue: ClearCycle(); break;
    case TPlayAsk::FinishAtEnd:
        if (MidiEventIndexOut.load() < Song().MidiEventIndexIn.load())
            break;
        SetSystemState(MidiUp);
        MidiProgress = 0;
        if (r.CloseAfter)
            MidiShallClose = true;
        answer = true;
        break;
    }
    PublishPlayPosition();
    if (playOn)
        SetSystemState(MidiPlaying);
    if (!byPlayer && GetSystemState() == MidiPlaying)
        MidiPlayWake(); // the player, idle or waiting, takes the song up at once
    return answer;
}

} // namespace

// ---------------------------------------------------------------- song time

int64_t SongTimeUnits(int64_t delta, int64_t tempo) { return Clamp64(__int128(delta) * tempo); }

int64_t SongTimeMs(int64_t units) {
    return MidiDeltaMilliseconds(units, 1, Song().MidiDivision.load(), MidiTempoProcent.load());
}

int64_t SongTimeUnitsOfMs(int64_t ms) {
    // The inverse of MidiDeltaMilliseconds with a tempo of 1.
    const int64_t division = std::max<int64_t>(Song().MidiDivision.load(), 1);
    const int64_t percent = std::max<int64_t>(MidiTempoProcent.load(), 1);
    return Clamp64(__int128(ms) * division * 10 * percent);
}

int64_t SongTimeNs(int64_t units) {
    const int64_t division = std::max<int64_t>(Song().MidiDivision.load(), 1);
    const int64_t percent = std::max<int64_t>(MidiTempoProcent.load(), 1);
    return Clamp64(__int128(units) * 100000 / (__int128(division) * percent));
}

// ---------------------------------------------------------------- publishing

TPlayPosition& PlayerPosition() { return Owned(); }

void PublishPlayPosition() {
    TPublished& out = Published();
    const TPlayPosition& p = Owned();
    const uint64_t s = out.Sequence.load(std::memory_order_relaxed);
    out.Sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    constexpr auto relaxed = std::memory_order_relaxed;
    out.Event.store(p.Event, relaxed);
    out.Tick.store(p.Tick, relaxed);
    out.Tempo.store(p.Tempo, relaxed);
    out.Time.store(p.Time, relaxed);
    out.Behind.store(p.Behind, relaxed);
    out.Bar.store(p.Bar, relaxed);
    out.FirstNote.store(p.FirstNote, relaxed);
    out.LoopStart.store(p.LoopStart, relaxed);
    out.LoopEnd.store(p.LoopEnd, relaxed);
    out.LoopStartBar.store(p.LoopStartBar, relaxed);
    out.Sequence.store(s + 2, std::memory_order_release);
}

TPlayPosition PublishedPlayPosition() {
    const TPublished& in = Published();
    constexpr auto relaxed = std::memory_order_relaxed;
    for (;;) {
        const uint64_t before = in.Sequence.load(std::memory_order_acquire);
        if (before & 1) {
            std::this_thread::yield();
            continue;
        }
        TPlayPosition p;
        p.Event = int32_t(in.Event.load(relaxed));
        p.Tick = in.Tick.load(relaxed);
        p.Tempo = in.Tempo.load(relaxed);
        p.Time = in.Time.load(relaxed);
        p.Behind = in.Behind.load(relaxed);
        p.Bar = int32_t(in.Bar.load(relaxed));
        p.FirstNote = int32_t(in.FirstNote.load(relaxed));
        p.LoopStart = in.LoopStart.load(relaxed);
        p.LoopEnd = in.LoopEnd.load(relaxed);
        p.LoopStartBar = int32_t(in.LoopStartBar.load(relaxed));
        std::atomic_thread_fence(std::memory_order_acquire);
        if (in.Sequence.load(relaxed) == before)
            return p;
    }
}

// ---------------------------------------------------------------- requests

bool AskPlayer(const TPlayRequest& request) {
    TSlot& slot = Slot();
    std::unique_lock<std::mutex> lock(slot.Mutex);
    if (slot.PlayerRuns.load() && IsPlaying(GetSystemState())) {
        slot.Request = request;
        slot.Full = true;
        slot.Waiting = true;
        MidiPlayWake();
        // The player takes it up between two batches; should it leave the
        // song first (its end), the request is carried out here.
        while (slot.Full && IsPlaying(GetSystemState()))
            slot.Done.wait_for(lock, std::chrono::milliseconds(20));
        if (!slot.Full)
            return slot.Answer;
        slot.Full = false;
        slot.Waiting = false;
    }
    return CarryOut(request, false);
}

void PlayPositionAtStart() {
    std::lock_guard<std::mutex> lock(Slot().Mutex);
    Owned() = TPlayPosition{};
    Owned().Tempo = MidiTempo.load();
    PublishPlayPosition();
}

void PlayRequestsPlayerStarted() { Slot().PlayerRuns = true; }

bool PlayRequestWaiting() { return Slot().Waiting.load(std::memory_order_acquire); }

void PlayerTakeRequest() {
    TSlot& slot = Slot();
    if (!slot.Waiting.load(std::memory_order_acquire))
        return;
    {
        std::lock_guard<std::mutex> lock(slot.Mutex);
        if (!slot.Full)
            return;
        slot.Answer = CarryOut(slot.Request, true);
        slot.Full = false;
        slot.Waiting = false;
        // A chase asked for here wakes nobody but this thread: the batch
        // that follows takes it up without a wait of its own ending early.
        PlayerTakeWake();
    }
    slot.Done.notify_all();
}

bool PlayerEndsSong(TSystemState seen) {
    TSlot& slot = Slot();
    {
        std::lock_guard<std::mutex> lock(slot.Mutex);
        if (!SystemState.compare_exchange_strong(seen, MidiUp, std::memory_order_acq_rel))
            return false; // a Pause, Stop or load came first: leave its state and position alone
        MidiProgress = 0;
        MidiPositionChange = false;
        MidiDeltaTotalOut = 0;
        MidiPositionForward = -1;
        Owned().Tick = 0;
        PublishPlayPosition();
    }
    slot.Done.notify_all(); // a request waiting is carried out by its caller
    return true;
}
