// The player thread: walks the play table and sends every event, through the
// user's overrides, to the synthesizer in real time.
//
// The window thread never calls the player: it steers it through the song
// model (the per-channel values, after which it wakes the player with
// MidiPlayWake so that a change is heard at once) and through requests
// (PlayRequests.h):
// Play, Pause, Stop, a seek and the loop marks wait in one slot that the
// player takes up at once, waking from its waits (PlayerTiming.h). The
// player alone moves the play position while it plays, jumps back at the
// loop's end mark itself, and publishes where it is after every event.
//
// Time: a batch sends the events that are due and adds up the wait to the
// next one in whole milliseconds, as the test log shows. Real playback keeps
// the exact due time of each event instead (see PlayClock.h), so neither
// sending nor truncated shares make a song drift. The due times run on the
// synthesizer's sample clock when it has one, else on the steady clock
// (PlayerTiming.h).
#pragma once

#include "EventRules.h"
#include "MidiOut.h"
#include "PlayerTiming.h"
#include "model/UnitMidiDefinitions.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// The span of one batch in milliseconds: a batch goes on sending while its
// wait is at most this.
extern int64_t TimeSpan;
// Cleared by the first batch after program start.
extern std::atomic<bool> FirstTimeOut;

class MidiPlay {
public:
    // The player of the program: its thread (Start) runs the batches, and
    // MidiOutCallbackFunction and MidiTimeSetEvent act on it. It lives until
    // the process ends.
    static MidiPlay& Player();
    // Starts the player thread with a 4 MiB stack. It runs until the process
    // ends; nothing keeps a reference to it.
    static void Start();

    // The thread body: start-up, then the endless play/idle loop.
    [[noreturn]] void Execute();
    // Start-up: synthesizer reset, all notes off, 300 ms of quiet. (The
    // test log starts with the first batch, once a song was read.)
    void ThreadStart();
    // One turn of the loop: a batch while playing or positioning, else all
    // notes off and 200 ms of sleep.
    void LoopOnce();

    // Chooses how the player keeps time (PlayerTiming.h) from its next
    // batch on: timing, which must live as long as the player may use it,
    // or nullptr for the synthesizer's sample clock. Whenever the timing
    // chosen cannot keep time, the steady clock does; in test mode the test
    // log's timing does. Any thread may call it.
    void UseTiming(TPlayerTiming* timing);

    // One batch (MidiOutCallbackFunction).
    void Batch();
    // The wait at the end of a batch (MidiTimeSetEvent).
    void BatchWait(int64_t wait);
    // Returns once no batch runs (MidiPlayWaitBatchEnd).
    void WaitBatchEnd();
    // MidiPlayChase.
    void AskChase(int64_t delayNs);
    // Makes the user's changes of the channels heard at once (see the
    // definition); at: the stamp for what goes out in order.
    void CorrectChannels(int64_t at);
    // A Pause carried out between two batches: the next start (Play) sends
    // the state at the position and plays its event after what is left of
    // the wait for it.
    void KeepRestAtPause();

private:
    MidiPlay();
    // Starts a new schedule whose next event is due after the given span.
    void Anchor(std::chrono::nanoseconds after = {});
    // One event on its way out (see the definition).
    TRuledEvent Transform(TMidiShortMessage m, int64_t& wait);
    bool CycleJump(int32_t& index, int64_t& total, int64_t at);
    void SendChase(int32_t target, int64_t at);

    // Held by a batch while it reads the tables (not during its final wait).
    std::mutex batchMutex_;
    std::atomic<TPlayerTiming*> chosen_{nullptr};
    TSampleClockTiming sampleClock_;
    TSteadyClockTiming steadyClock_;
    TTestLogTiming testLog_;
    // Only the thread that runs the batches uses what follows.
    TPlayerTiming* wanted_ = nullptr;       // the timing of the schedule: chosen, or the test log's
    TPlayerTiming* timing_ = &steadyClock_; // what keeps it: wanted_, or the steady clock in its place
    // False when the next batch must start a new schedule: after idling, a
    // position stored by the window thread, a chase, or another timing
    // chosen.
    bool anchored_ = false;
    std::chrono::nanoseconds anchorAfter_{}; // the next schedule's first event is due after this
    std::atomic<bool> chaseAsked_{false};
    // Channels whose notes may sound: a note on went out since the last cut
    // or fresh start.
    bool maySound_[MidiChannels + 1] = {};
    TLevelledVolumes volumes_; // what each channel's volume controller holds
    uint64_t resetsSeen_ = 0;  // the synthesizer's resets up to the last look
    // The velocity of each key down on each channel, as sent (0: up).
    uint8_t keys_[MidiChannels + 1][128] = {};
    // The channels are fresh (a fresh start, a reset): no note sounds, every
    // volume is the reset's.
    void ForgetSounding();
    // ForgetSounding when the synthesizer was reset since the last look.
    void NoteResets();
    // A note on or off went out: the keys down follow.
    void NoteSent(TMidiShortMessage m);
    void StrikeAgain(int ch);
    std::atomic<int64_t> chaseDelayNs_{0};
};

// One batch: sends the due events, then waits for the next or finishes the
// song. The arguments are not used.
void MidiOutCallbackFunction(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// The wait at the end of a batch.
void MidiTimeSetEvent(int64_t wait);
// The last filter before the synthesizer: writes the test log in test mode.
// at: the sample-clock time (ns) the message is stamped with (see MidiOut.h);
// -1: sent at once.
void MidiOutMsg(uint32_t value, int64_t at = -1);
// A message the user's change sends: ahead of the messages handed over
// already, which it corrects (MidiOutShortMsgFirst); the test log records it.
void MidiOutMsgFirst(uint32_t value);
// A SysEx event's message, and a fresh start of the song's channels in mode
// (MidiOut.h), through the same last filter: the test log records them
// ("SysEx: F0 .. F7", "Mode: GS 0200").
void MidiOutSysExEvent(TMidiShortMessage m, int64_t at = -1);
void MidiOutModeMsg(const TSynthMode& mode, int64_t at = -1);
// Note off, velocity 0, for notes 0..127 on channels 1..16, channel by channel.
void MidiStopAllNotes();

// The song path whose ".testdata" file the test log is, and the options
// path written as its first line. The window thread sets them before the
// player starts and after each load's options are read.
void MidiPlaySetTestLogPaths(const std::string& song, const std::string& userProfile);

// Wakes the player and waits until it is outside a batch. Call it after
// storing a SystemState other than MidiPlaying and MidiPositioning (a load
// does so before it refills the tables): from its return on, the player
// reads no table until it sees MidiPlaying again.
void MidiPlayWaitBatchEnd();

// The position was moved (a start from the beginning, a seek; see
// PlayRequests.h): the player's next batch sends the song's state at the
// position (ChannelChase.h) and plays the event there delayNs later (the
// rest between the time asked for and that event). A player that waits
// wakes at once. A negative delayNs keeps the delay of a chase asked for
// before and not taken up yet (a seek while paused, then Play).
void MidiPlayChase(int64_t delayNs = 0);
