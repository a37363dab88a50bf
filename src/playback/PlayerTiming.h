// How the player keeps time between the events of a song.
//
// The player sends a song in batches (UnitMidiPlay.h). A timing keeps the
// schedule, the exact due time of the next event (PlayClock.h), and decides
// how the player waits for it:
// - TSampleClockTiming: on the synthesizer's sample clock. Each message is
//   handed over a lead time early, stamped with its due time, and sounds at
//   the audio block of that time (MidiOut.h).
// - TSteadyClockTiming: each message is sent at its due time on the steady
//   clock. It keeps time whenever the timing chosen cannot, for example
//   when the synthesizer renders to no audio output.
// - TTestLogTiming: the test log of switch "-T". Nothing waits for its due
//   time: a batch sends its events at once, and the log gets its wait in
//   whole milliseconds ("Time: N") before a pause of 2 ms.
// The player owns one of each and uses the one chosen with
// MidiPlay::UseTiming; a benchmark or a test may choose a timing of its
// own. Only the thread that runs the batches calls a timing.
#pragma once

#include "PlayClock.h"

#include <chrono>
#include <cstdint>

// The player's waits end early when the window thread wakes it (a Pause,
// Stop, seek or loop mark asked for): MidiPlayWake. A wake holds until the
// player takes it up at its next batch (PlayerTakeWake), so none is lost
// between a check and a wait.
void MidiPlayWake();
void PlayerTakeWake();
// Sleeps until t on the steady clock; returns early (true) when woken.
bool PlayerSleepUntil(TPlayTime t);
bool PlayerSleepFor(std::chrono::nanoseconds span);

class TPlayerTiming {
public:
    virtual ~TPlayerTiming() = default;
    // Starts a new schedule: the next event is due after this span from
    // now. False when this timing cannot keep time now; the steady clock
    // keeps it instead.
    virtual bool Anchor(std::chrono::nanoseconds after) = 0;
    // Moves the due time on by delta ticks (TPlayClock::Advance).
    virtual void Advance(int64_t delta, int64_t tempo, int64_t division, int64_t percent) = 0;
    // True: each event waits for its due time, and a batch ends at the
    // first event that is not due yet. False: a batch sends its events at
    // once while their waits, summed in whole milliseconds, stay within the
    // batch's span, and waits at its end.
    virtual bool KeepsEventTimes() const = 0;
    // Whether the next event is due now (asked only when KeepsEventTimes).
    virtual bool Due() { return true; }
    // Waits before the next event: until it is due, or for batchWait, the
    // batch's summed wait in whole milliseconds. May return early when the
    // window thread pauses, stops or jumps.
    virtual void Wait(int64_t batchWait) = 0;
    // The sample-clock time (ns) the messages that go out now are stamped
    // with; -1: they are sent at once.
    virtual int64_t Stamp() const { return -1; }
    // The song has ended: returns once what was handed over has sounded.
    virtual void Drain() {}
    // How long, in nanoseconds, until the next event sounds; 0 when it is
    // due or nothing waits.
    virtual int64_t LeftNs() const { return 0; }
};

class TSteadyClockTiming : public TPlayerTiming {
public:
    bool Anchor(std::chrono::nanoseconds after) override;
    void Advance(int64_t delta, int64_t tempo, int64_t division, int64_t percent) override;
    bool KeepsEventTimes() const override { return true; }
    bool Due() override;
    void Wait(int64_t) override;
    int64_t LeftNs() const override;

private:
    TPlayClock clock_;
};

class TSampleClockTiming : public TPlayerTiming {
public:
    // While a wait lasts, the timing wakes every 20 ms: a Pause, Stop or
    // jump ends the wait, and passOn hands over what the window thread
    // asked for meanwhile (the strips' pan and instruments), stamped with
    // the time given.
    explicit TSampleClockTiming(void (*passOn)(int64_t stamp)) : passOn_(passOn) {}
    // False while the synthesizer offers no sample clock.
    bool Anchor(std::chrono::nanoseconds after) override;
    void Advance(int64_t delta, int64_t tempo, int64_t division, int64_t percent) override;
    bool KeepsEventTimes() const override { return true; }
    bool Due() override;
    void Wait(int64_t) override;
    int64_t Stamp() const override;
    void Drain() override;
    int64_t LeftNs() const override;

private:
    // What is handed over now sounds at this time of the schedule's clock.
    TPlayTime Now() const;

    TPlayClock clock_;
    void (*passOn_)(int64_t stamp);
};

class TTestLogTiming : public TPlayerTiming {
public:
    bool Anchor(std::chrono::nanoseconds) override { return true; }
    void Advance(int64_t, int64_t, int64_t, int64_t) override {}
    bool KeepsEventTimes() const override { return false; }
    void Wait(int64_t batchWait) override;
};
