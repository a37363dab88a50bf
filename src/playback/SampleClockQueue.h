// Messages scheduled on the synthesizer's own sample clock.
//
// FluidSynth renders audio in blocks of 64 samples and applies a message at
// the start of a block. A message handed over at the moment the player wakes
// lands in whatever block the synthesizer renders next, up to one audio
// period late. Here the player hands each message over a little ahead of its
// time, stamped with that time on the sample clock; a sequencer running on
// the synthesizer's rendering calls back at every block, in the audio
// thread, and the messages whose block has come go to the synthesizer from
// there. The messages wait in a queue of their own, in the order they were
// given: the sequencer's queue does not keep the order of messages of equal
// time.
//
// Times are nanoseconds of the sample clock since the queue was made.
//
// Used inside playback only (and by its tests): it brings in FluidSynth's
// header.
#pragma once

#include "MidiOut.h"

#include <fluidsynth.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

// One thing for the synthesizer: a short message, a SysEx message (Kind
// SysEx, its bytes in Message) or a fresh start of the song's channels in
// Mode.
struct TSynthItem {
    enum TKind : uint8_t { Short, SysEx, NewMode } Kind = Short;
    uint8_t Status = 0, Data1 = 0, Data2 = 0;
    std::string Message;
    TSynthMode Mode;
};

// Delivers one item to the synthesizer at once (the glue's translation of
// it into the synthesizer's calls).
using TSynthDelivery = std::function<void(const TSynthItem& item)>;

class TSampleClockQueue {
public:
    // Makes the sequencer on the synthesizer's sample clock. Make it before
    // the audio output starts rendering. Ready() is false when the
    // sequencer could not be made; then nothing is scheduled.
    TSampleClockQueue(fluid_synth_t* synth, TSynthDelivery deliver, double sampleRate, int periodFrames);
    // Stop the audio output first: the sequencer goes with the queue.
    ~TSampleClockQueue();
    TSampleClockQueue(const TSampleClockQueue&) = delete;
    TSampleClockQueue& operator=(const TSampleClockQueue&) = delete;

    bool Ready() const { return sequencer_ != nullptr; }

    // The sample clock now: the start of the block rendered last, carried on
    // by the steady clock since. Rendering runs ahead of what is heard, so
    // this is the newest block the synthesizer has made.
    int64_t Now();
    // How far ahead of Now() a message must be handed over to make its
    // block: one audio period, the block it is handed to early, and a few
    // milliseconds for the player's wake-up.
    int64_t Lead() const { return lead_; }

    // Queues a message for time at. A time before that of the message queued
    // last counts as that time: messages keep their order.
    void Push(TSynthItem item, int64_t at);
    void Push(uint8_t status, uint8_t data1, uint8_t data2, int64_t at) {
        Push(TSynthItem{TSynthItem::Short, status, data1, data2, {}, {}}, at);
    }
    // A message for now: after everything queued, or at once when nothing is.
    void PushNow(TSynthItem item);
    void PushNow(uint8_t status, uint8_t data1, uint8_t data2) {
        PushNow(TSynthItem{TSynthItem::Short, status, data1, data2, {}, {}});
    }
    // A short message that goes ahead of everything queued: to the
    // synthesizer at once. The queued messages of its channel that it
    // supersedes are corrected: a sound off or notes off drops the queued
    // note ons of its channel; a volume or pan controller, or a program
    // change, gives the queued ones of its kind its value.
    void Overtake(uint8_t status, uint8_t data1, uint8_t data2);
    // Drops every queued message and silences the synthesizer at once.
    void Drop();
    // True when every queued message has gone to the synthesizer.
    bool Empty();
    // The synthesizer's sequencer tick: it moves on as audio is rendered.
    unsigned int Tick() const;

private:
    struct TQueued {
        int64_t at;
        TSynthItem item;
    };

    static void Heartbeat(unsigned int time, fluid_event_t* event, fluid_sequencer_t* sequencer, void* data);
    void OnBlock(unsigned int time);
    void ScheduleHeartbeat(unsigned int time);
    // Nanoseconds of block number k.
    int64_t BlockTime(int64_t block) const;

    fluid_synth_t* synth_;
    TSynthDelivery deliver_;
    fluid_sequencer_t* sequencer_ = nullptr;
    fluid_seq_id_t client_ = -1;
    double sampleRate_;
    int blockFrames_;
    int64_t lead_ = 0;

    // Guards the queue and every delivery to the synthesizer made from here,
    // so that a message sent at once never overtakes one being delivered.
    std::mutex mutex_;
    std::deque<TQueued> queue_;
    int64_t lastAt_ = 0; // the time of the message queued last

    // The audio thread's view: the time of the last heartbeat tick and how
    // often the sequencer's millisecond clock has wrapped around.
    unsigned int lastTick_ = 0;
    int64_t wraps_ = 0;
    // The sample clock minus the steady clock, as seen at the newest block
    // (the largest of recent differences, decaying slowly so that a drift
    // between the two clocks is followed).
    std::atomic<int64_t> offset_{INT64_MIN};
    std::atomic<int64_t> offsetSeenAt_{0};
    // The sequencer tick the heartbeat was last seen at, by Now().
    unsigned int seenTick_ = 0;
};
