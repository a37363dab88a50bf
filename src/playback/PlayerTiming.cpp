#include "PlayerTiming.h"

#include "MidiOut.h"
#include "MidiTestLog.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

// While the next event is far off, the sample-clock timing wakes this often
// to pass on the window's pan and instrument changes, a jump and a Pause.
constexpr auto LongestNap = std::chrono::milliseconds(20);
// The longest the end of a song waits for its last stamped messages.
constexpr int64_t FinishWaitLimit = 1000000000;

TPlayTime SampleTime(int64_t ns) { return TPlayTime(std::chrono::nanoseconds(ns)); }
int64_t SampleNs(TPlayTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Never destroyed: the detached player thread may wait on it while the
// process exits.
struct TWake {
    std::mutex Mutex;
    std::condition_variable Signal;
    bool Woken = false; // guarded by Mutex
};

TWake& Wake() {
    static TWake* const wake = new TWake;
    return *wake;
}

} // namespace

// ---------------------------------------------------------------- waking

void MidiPlayWake() {
    TWake& wake = Wake();
    {
        std::lock_guard<std::mutex> lock(wake.Mutex);
        wake.Woken = true;
    }
    wake.Signal.notify_all();
}

void PlayerTakeWake() {
    TWake& wake = Wake();
    std::lock_guard<std::mutex> lock(wake.Mutex);
    wake.Woken = false;
}

bool PlayerSleepUntil(TPlayTime t) {
    TWake& wake = Wake();
    std::unique_lock<std::mutex> lock(wake.Mutex);
    return wake.Signal.wait_until(lock, t, [&] { return wake.Woken; });
}

bool PlayerSleepFor(std::chrono::nanoseconds span) { return PlayerSleepUntil(std::chrono::steady_clock::now() + span); }

// ---------------------------------------------------------------- steady clock

bool TSteadyClockTiming::Anchor(std::chrono::nanoseconds after) {
    clock_.Anchor(std::chrono::steady_clock::now() + after);
    return true;
}

void TSteadyClockTiming::Advance(int64_t delta, int64_t tempo, int64_t division, int64_t percent) {
    clock_.Advance(delta, tempo, division, percent);
}

bool TSteadyClockTiming::Due() { return clock_.Deadline() <= std::chrono::steady_clock::now(); }

void TSteadyClockTiming::Wait(int64_t) { PlayerSleepUntil(clock_.Deadline()); }

int64_t TSteadyClockTiming::LeftNs() const {
    return std::max<int64_t>((clock_.Deadline() - std::chrono::steady_clock::now()).count(), 0);
}

// ---------------------------------------------------------------- sample clock

bool TSampleClockTiming::Anchor(std::chrono::nanoseconds after) {
    const int64_t sample = MidiOutSampleClock();
    if (sample < 0)
        return false;
    clock_.Anchor(SampleTime(sample + MidiOutLead()) + after);
    return true;
}

void TSampleClockTiming::Advance(int64_t delta, int64_t tempo, int64_t division, int64_t percent) {
    clock_.Advance(delta, tempo, division, percent);
}

TPlayTime TSampleClockTiming::Now() const {
    // Should the sample clock go (the synthesizer closed), everything due
    // goes out at once.
    if (const int64_t now = MidiOutSampleClock(); now >= 0)
        return SampleTime(now + MidiOutLead());
    return std::chrono::steady_clock::now();
}

bool TSampleClockTiming::Due() { return clock_.Deadline() <= Now(); }

void TSampleClockTiming::Wait(int64_t) {
    // Until the next event is to be handed over.
    for (;;) {
        const TPlayTime now = Now();
        const auto left = clock_.Deadline() - now;
        if (left <= std::chrono::nanoseconds(0) || GetSystemState() != MidiPlaying)
            return;
        passOn_(SampleNs(now));
        if (PlayerSleepFor(std::min<std::chrono::nanoseconds>(left, LongestNap)))
            return;
    }
}

int64_t TSampleClockTiming::Stamp() const { return SampleNs(clock_.Deadline()); }

void TSampleClockTiming::Drain() { MidiOutWaitScheduled(FinishWaitLimit); }

int64_t TSampleClockTiming::LeftNs() const {
    // Until the event sounds, not until it is handed over.
    const int64_t now = MidiOutSampleClock();
    return now < 0 ? 0 : std::max<int64_t>(SampleNs(clock_.Deadline()) - now, 0);
}

// ---------------------------------------------------------------- test log

void TTestLogTiming::Wait(int64_t batchWait) {
    TestDataWriteLine("Time: " + std::to_string(batchWait));
    MidiDelta(2);
}
