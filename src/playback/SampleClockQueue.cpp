#include "SampleClockQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A message handed to the synthesizer during block k sounds from block k + 1
// on: the synthesizer renders the blocks before it first. So block k takes
// the messages due before the middle of block k + 1, and each sounds at the
// block start nearest to its time.
constexpr int64_t TakeAheadHalfBlocks = 3;

// The few milliseconds of the lead beyond the audio period and the blocks:
// the player's wake-up may be that late.
constexpr int64_t WakeMarginNs = 4000000;

// The newest difference between the clocks counts at once; an older, larger
// one loses a millisecond per second, so that the estimate follows an audio
// clock that runs a little slower than the steady clock.
constexpr int64_t OffsetDecayDivisor = 1000;

} // namespace

TSampleClockQueue::TSampleClockQueue(fluid_synth_t* synth, TSynthDelivery deliver, double sampleRate, int periodFrames)
    : synth_(synth), deliver_(deliver), sampleRate_(sampleRate > 0 ? sampleRate : 44100.0),
      blockFrames_(std::max(1, fluid_synth_get_internal_bufsize(synth))) {
    const double periodNs = double(std::max(periodFrames, 1)) * 1e9 / sampleRate_;
    lead_ = int64_t(periodNs) + 3 * BlockTime(1) + WakeMarginNs;

    // The sequencer runs on the sample clock once the synthesizer is one of
    // its destinations; the player's client only receives the heartbeat.
    sequencer_ = new_fluid_sequencer2(0);
    if (!sequencer_)
        return;
    if (fluid_sequencer_register_fluidsynth(sequencer_, synth) == FLUID_FAILED ||
        (client_ = fluid_sequencer_register_client(sequencer_, "velmora player", Heartbeat, this)) == FLUID_FAILED) {
        delete_fluid_sequencer(sequencer_);
        sequencer_ = nullptr;
        return;
    }
    ScheduleHeartbeat(fluid_sequencer_get_tick(sequencer_) + 1);
}

TSampleClockQueue::~TSampleClockQueue() {
    if (!sequencer_)
        return;
    fluid_sequencer_unregister_client(sequencer_, client_);
    delete_fluid_sequencer(sequencer_);
}

int64_t TSampleClockQueue::BlockTime(int64_t block) const {
    return int64_t(__int128(block) * blockFrames_ * 1000000000 / std::llround(sampleRate_));
}

void TSampleClockQueue::ScheduleHeartbeat(unsigned int time) {
    fluid_event_t* event = new_fluid_event();
    if (!event)
        return;
    fluid_event_set_source(event, -1);
    fluid_event_set_dest(event, client_);
    fluid_event_timer(event, nullptr);
    fluid_sequencer_send_at(sequencer_, event, time, 1);
    delete_fluid_event(event);
}

void TSampleClockQueue::Heartbeat(unsigned int time, fluid_event_t* event, fluid_sequencer_t*, void* data) {
    if (fluid_event_get_type(event) != FLUID_SEQ_TIMER)
        return; // the sequencer says goodbye
    auto* self = static_cast<TSampleClockQueue*>(data);
    self->OnBlock(time);
    // The next block: its start lies in the next millisecond or later.
    self->ScheduleHeartbeat(time + 1);
}

void TSampleClockQueue::OnBlock(unsigned int time) {
    // The sequencer counts whole milliseconds of the synthesizer's 32-bit
    // sample count, which wraps around after a day or so.
    if (time < lastTick_)
        ++wraps_;
    lastTick_ = time;
    // The block whose start falls in this millisecond: blocks last longer
    // than a millisecond up to 64 kHz, so there is only one.
    const int64_t rate = std::llround(sampleRate_);
    const int64_t perTick = 1000 * int64_t(blockFrames_);
    const int64_t block = wraps_ * ((int64_t(1) << 32) / blockFrames_) + (int64_t(time) * rate + perTick - 1) / perTick;
    const int64_t start = BlockTime(block);

    const int64_t steady = SteadyNs();
    int64_t offset = offset_.load(std::memory_order_relaxed);
    if (offset != INT64_MIN)
        offset -= (steady - offsetSeenAt_.load(std::memory_order_relaxed)) / OffsetDecayDivisor;
    offset = std::max(offset, start - steady);
    offsetSeenAt_.store(steady, std::memory_order_relaxed);
    offset_.store(offset, std::memory_order_release);

    const int64_t until = start + TakeAheadHalfBlocks * BlockTime(1) / 2;
    std::lock_guard<std::mutex> lock(mutex_);
    while (!queue_.empty() && queue_.front().at < until) {
        const TQueued& m = queue_.front();
        deliver_(m.item);
        queue_.pop_front();
    }
}

int64_t TSampleClockQueue::Now() {
    if (!sequencer_)
        return -1;
    // After the sample count wrapped, the heartbeat is due at a tick the
    // sequencer will not see again for a day: it starts anew.
    const unsigned int tick = fluid_sequencer_get_tick(sequencer_);
    if (tick + 1000 < seenTick_)
        ScheduleHeartbeat(tick + 1);
    seenTick_ = tick;
    const int64_t offset = offset_.load(std::memory_order_acquire);
    if (offset == INT64_MIN)
        return -1; // nothing rendered yet: no clock to go by
    return SteadyNs() + offset;
}

void TSampleClockQueue::Push(TSynthItem item, int64_t at) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastAt_ = std::max(lastAt_, at);
    queue_.push_back({lastAt_, std::move(item)});
}

void TSampleClockQueue::PushNow(TSynthItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty())
        deliver_(item);
    else
        queue_.push_back({lastAt_, std::move(item)});
}

void TSampleClockQueue::Overtake(uint8_t status, uint8_t data1, uint8_t data2) {
    const TSynthItem message{TSynthItem::Short, status, data1, data2, {}, {}};
    const uint8_t kind = status & 0xF0;
    const bool silence = kind == 0xB0 && (data1 == 120 || data1 == 123);
    const auto superseded = [&](const TSynthItem& item, uint8_t itemKind) {
        return item.Kind == TSynthItem::Short && item.Status == uint8_t(itemKind | (status & 0x0F));
    };
    std::lock_guard<std::mutex> lock(mutex_);
    // A queued fresh start or SysEx message may reset the channel: the
    // message goes right after the last of them, not before.
    size_t after = 0;
    for (size_t i = 0; i < queue_.size(); ++i)
        if (queue_[i].item.Kind != TSynthItem::Short)
            after = i + 1;
    if (silence) {
        queue_.erase(std::remove_if(queue_.begin() + int64_t(after), queue_.end(),
                                    [&](const TQueued& q) { return superseded(q.item, 0x90) && q.item.Data2 > 0; }),
                     queue_.end());
    } else {
        for (size_t i = after; i < queue_.size(); ++i) {
            TSynthItem& item = queue_[i].item;
            if (kind == 0xB0 && superseded(item, 0xB0) && item.Data1 == data1 && (data1 == 7 || data1 == 10))
                item.Data2 = data2;
            else if (kind == 0xC0 && superseded(item, 0xC0))
                item.Data1 = data1;
        }
    }
    if (after == 0)
        deliver_(message);
    else
        queue_.insert(queue_.begin() + int64_t(after), {queue_[after - 1].at, message});
}

void TSampleClockQueue::Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    lastAt_ = 0;
    fluid_synth_all_sounds_off(synth_, -1);
}

unsigned int TSampleClockQueue::Tick() const { return sequencer_ ? fluid_sequencer_get_tick(sequencer_) : 0; }

bool TSampleClockQueue::Empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty();
}
