// The player thread: walks the play table and sends every event, through the
// user's overrides, to the synthesizer in real time.
//
// The window thread never calls the player: it steers it through the song
// model (SystemState, the one-shot flags, the per-channel values), which the
// player reads once per batch or at every event. The player owns the play
// position while it plays; a position the window thread stores meanwhile wins
// over the player's own advance.
//
// Time: a batch sends the events that are due and adds up the wait to the
// next one in whole milliseconds, as the test log shows. Real playback keeps
// the exact due time of each event instead (see PlayClock.h), so neither
// sending nor truncated shares make a song drift. The due times run on the
// synthesizer's sample clock when it has one: each message is handed over a
// lead time early, stamped with its due time, and sounds at the audio block
// of that time (see MidiOut.h). Without it they run on the steady clock and
// each message is sent at its due time.
#pragma once

#include "model/UnitMidiDefinitions.h"

#include <atomic>
#include <cstdint>
#include <string>

// The span of one batch in milliseconds: a batch goes on sending while its
// wait is at most this.
extern int64_t TimeSpan;
// Cleared by the first batch after program start.
extern std::atomic<bool> FirstTimeOut;

// How real playback keeps time. SampleClock stamps messages on the
// synthesizer's sample clock and falls back to SteadyClock without one.
// SteadyClock sends each message at its due time on the steady clock.
// SumOfSleeps sleeps each batch wait in whole milliseconds one after the
// other; it drifts and is kept only as a reference for the timing benchmark.
enum class TMidiPlayTiming { SampleClock, SteadyClock, SumOfSleeps };
extern std::atomic<TMidiPlayTiming> MidiPlayTiming;

class MidiPlay {
public:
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
};

// One batch: sends the due events, then waits for the next or finishes the
// song. The arguments are not used.
void MidiOutCallbackFunction(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
// The wait at the end of a batch.
void MidiTimeSetEvent(int64_t wait);
// The last filter before the synthesizer: writes the test log in test mode,
// drops note ons while running silently to a position.
void MidiOutMsg(uint32_t value);
// Note off, velocity 0, for notes 0..127 on channels 1..16, channel by channel.
void MidiStopAllNotes();

// The song path whose ".testdata" file the test log is, and the options
// path written as its first line. The window thread sets them before the
// player starts and after each load's options are read.
void MidiPlaySetTestLogPaths(const std::string& song, const std::string& userProfile);

// Waits until the player thread is outside a batch. Call it after storing a
// SystemState other than MidiPlaying and MidiPositioning (a load does so
// before it refills the tables): from its return on, the player reads no
// table until it sees MidiPlaying again.
void MidiPlayWaitBatchEnd();
