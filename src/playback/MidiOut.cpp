/*
 * Routes messages and resets to one target, picked under OutMutex at the moment of the call: an
 * installed sink if there is one, else the synthesizer. When the synthesizer has a sample clock
 * queue, messages go through it; otherwise they go straight to the target and a time stamp is
 * ignored. The first reset without a sink creates the synthesizer and hands it the instruments and
 * volume remembered here. Code that needs both locks takes BankMutex first, and holding it keeps
 * Synth alive while OutMutex is free during slow work.
 */
#include "MidiOut.h"

#include "FluidSynthOut.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Held by a reset and by the close for their whole length: a bank is
// prepared outside OutMutex, and the synthesizer stays while it is.
std::mutex BankMutex;
std::mutex OutMutex;                   // guards everything below
TMidiOutSink* InstalledSink = nullptr; // a test's sink, if any
TFluidSynthOut* Synth = nullptr;       // the synthesizer, once created
bool Closed = false;                   // MidiOutClose ran: nothing reopens
std::string Bank;                      // path of the last reset
std::vector<TPreset> Kept;             // the instruments to keep in memory
std::atomic<uint64_t> Resets{0};       // read without the lock
double Volume = 1;                     // the listener's volume

// Null without a sink before the first reset and after the close, so callers test it. They hold
// OutMutex while they use the result.
TMidiOutSink* Target() { return InstalledSink ? InstalledSink : Synth; }

// The queue of stamped messages, when the synthesizer is the target.
TSampleClockQueue* Scheduler() { return !InstalledSink && Synth ? Synth->Scheduler() : nullptr; }

void CloseAtExit() { MidiOutClose(); }

} // namespace

extern "C" void MidiDelta(int64_t milliseconds) {
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

extern "C" void MidiOutShortMsg(uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3) {
    std::lock_guard<std::mutex> lock(OutMutex);
    // The queue carries two data bytes; only a sink gets the third.
    if (TSampleClockQueue* queue = Scheduler())
        queue->PushNow(status, data1, data2);
    else if (TMidiOutSink* sink = Target())
        sink->ShortMsg(status, data1, data2, data3);
}

extern "C" void MidiOutReset(const char* path) {
    std::lock_guard<std::mutex> bank(BankMutex);
    TFluidSynthOut* synth = nullptr;
    {
        std::lock_guard<std::mutex> lock(OutMutex);
        // The pointer is used after OutMutex is released; BankMutex, still held, keeps the close
        // from deleting it. With a sink installed it stays null and no bank is prepared.
        synth = InstalledSink ? nullptr : Synth;
    }
    // A new bank is loaded while the song plays on; the reset then only
    // swaps it in.
    if (synth)
        synth->PrepareBank(path);
    // Held from here to the end, so that no other thread's message falls between the bank switch
    // and the note offs.
    std::lock_guard<std::mutex> lock(OutMutex);
    // Stamped messages go before the switch, or they would still sound with the new bank.
    if (TSampleClockQueue* queue = Scheduler())
        queue->Drop();
    Bank = path ? path : "";
    // Counts each call, also one that goes to a sink or comes after the close.
    Resets.fetch_add(1);
    if (!InstalledSink && !Synth && !Closed) {
        Synth = new TFluidSynthOut(path);
        Synth->KeepPresets(Kept);
        Synth->SetListenerVolume(Volume);
        // Registered once at most: Synth becomes null again only in the close, which also sets
        // Closed.
        std::atexit(CloseAtExit);
    } else if (TMidiOutSink* sink = Target()) {
        sink->Reset(path);
    }
    TMidiOutSink* sink = Target();
    if (!sink)
        return;
    // Looked up again, because the synthesizer and its queue may have been created just above.
    TSampleClockQueue* queue = Scheduler();
    auto send = [&](uint8_t status, uint8_t data1) {
        if (queue)
            queue->PushNow(status, data1, 0);
        else
            sink->ShortMsg(status, data1, 0, 0);
    };
    // The synthesizer's own reset selects the banks of the song's standard
    // (an XG channel 10 stays a drum part); a test's sink sees them sent.
    if (InstalledSink)
        for (int channel = 0; channel < 16; ++channel)
            send(uint8_t(0xB0 + channel), 0);
    // Sends 128 × 16 = 2048 messages, from status 0x80 with note 0 to status 0x8F with note 127.
    for (int note = 0; note < 128; ++note)
        for (int channel = 0; channel < 16; ++channel)
            send(uint8_t(0x80 + channel), uint8_t(note));
}

extern "C" void MidiOutClose(void) {
    std::lock_guard<std::mutex> bank(BankMutex);
    std::lock_guard<std::mutex> lock(OutMutex);
    // Deleting null does nothing, so the call at exit may follow an explicit close.
    delete Synth;
    Synth = nullptr;
    Closed = true;
}

TSynthSound MidiOutSound() {
    std::lock_guard<std::mutex> lock(OutMutex);
    if (InstalledSink || !Synth)
        return {};
    return {true, Synth->HasAudioOutput(), Synth->LoadedSoundFont()};
}

void MidiOutKeepPresets(const std::vector<TPreset>& presets) {
    std::lock_guard<std::mutex> lock(OutMutex);
    Kept = presets;
    // Reaches the synthesizer even while a sink stands in for it, so it is up to date when the
    // sink is removed.
    if (Synth)
        Synth->KeepPresets(presets);
}

void MidiOutWaitUntilKept() {
    std::lock_guard<std::mutex> bank(BankMutex);
    TFluidSynthOut* synth = nullptr;
    {
        std::lock_guard<std::mutex> lock(OutMutex);
        synth = Synth;
    }
    // Waits without OutMutex, so that sends go on; a reset or close has to wait for BankMutex.
    if (synth)
        synth->WaitUntilKept();
}

int64_t MidiOutSampleClock() {
    std::lock_guard<std::mutex> lock(OutMutex);
    TSampleClockQueue* queue = Scheduler();
    return queue ? queue->Now() : -1;
}

int64_t MidiOutLead() {
    std::lock_guard<std::mutex> lock(OutMutex);
    TSampleClockQueue* queue = Scheduler();
    return queue ? queue->Lead() : 0;
}

void MidiOutShortMsgAt(uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3, int64_t at) {
    std::lock_guard<std::mutex> lock(OutMutex);
    if (TSampleClockQueue* queue = Scheduler()) {
        // Internal events stop here: 0x7F is dropped, 0x80 is queued. A sink still sees them.
        if (status >= 0x80)
            queue->Push(status, data1, data2, at);
    } else if (TMidiOutSink* sink = Target())
        sink->ShortMsg(status, data1, data2, data3);
}

void MidiOutShortMsgFirst(uint8_t status, uint8_t data1, uint8_t data2) {
    std::lock_guard<std::mutex> lock(OutMutex);
    if (TSampleClockQueue* queue = Scheduler()) {
        if (status >= 0x80)
            queue->Overtake(status, data1, data2);
    } else if (TMidiOutSink* sink = Target())
        sink->ShortMsg(status, data1, data2, 0);
}

namespace {

// An item that is no short message, stamped or at once (at -1).
void SendItem(TSynthItem item, int64_t at) {
    std::lock_guard<std::mutex> lock(OutMutex);
    // Time 0 is a valid stamp; any negative time means at once.
    if (TSampleClockQueue* queue = Scheduler()) {
        if (at >= 0)
            queue->Push(std::move(item), at);
        else
            queue->PushNow(std::move(item));
    } else if (TMidiOutSink* sink = Target()) {
        // Any kind other than SysEx is taken as a mode change, so callers pass just these two
        // kinds.
        if (item.Kind == TSynthItem::SysEx)
            sink->SysEx(item.Message);
        else
            sink->Mode(item.Mode);
    }
}

} // namespace

void MidiOutSysEx(const std::string& message, int64_t at) {
    TSynthItem item;
    item.Kind = TSynthItem::SysEx;
    item.Message = message;
    SendItem(std::move(item), at);
}

void MidiOutMode(const TSynthMode& mode, int64_t at) {
    TSynthItem item;
    item.Kind = TSynthItem::NewMode;
    item.Mode = mode;
    SendItem(std::move(item), at);
}

bool MidiOutWaitScheduled(int64_t timeoutNs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeoutNs);
    // Takes the lock anew on each pass, so that other threads can send between the checks. A queue
    // that goes away meanwhile counts as empty.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(OutMutex);
            TSampleClockQueue* queue = Scheduler();
            if (!queue || queue->Empty())
                return true;
        }
        // Checked after the queue, so a timeout of 0 still reports whether anything is left.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void MidiOutDropScheduled() {
    std::lock_guard<std::mutex> lock(OutMutex);
    if (TSampleClockQueue* queue = Scheduler())
        queue->Drop();
}

void MidiOutWaitRendered() {
    const auto tick = [](unsigned int& t) {
        std::lock_guard<std::mutex> lock(OutMutex);
        TSampleClockQueue* queue = Scheduler();
        if (queue)
            t = queue->Tick();
        return queue != nullptr;
    };
    unsigned int start = 0, now = 0;
    if (!tick(start))
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    // Any different tick ends the wait, not just a larger one, so a wrap of the unsigned counter
    // does no harm. It also ends when the queue goes away.
    while (tick(now) && now == start && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
}

// The glue never deletes a sink; it stays the caller's. Because sends hold the lock, none is still
// inside the previous sink when this returns.
TMidiOutSink* MidiOutSetSink(TMidiOutSink* sink) {
    std::lock_guard<std::mutex> lock(OutMutex);
    TMidiOutSink* previous = InstalledSink;
    InstalledSink = sink;
    return previous;
}

uint64_t MidiOutResetCount() { return Resets.load(); }

void MidiOutSetVolume(double volume) {
    // Clamping would let a NaN through, since its comparisons are all false.
    if (std::isnan(volume))
        return;
    std::lock_guard<std::mutex> lock(OutMutex);
    // 1.5 becomes 1 and -0.2 becomes 0. The value is stored even without a synthesizer, for the
    // reset that creates one.
    Volume = std::clamp(volume, 0.0, 1.0);
    if (Synth)
        Synth->SetListenerVolume(Volume);
}

double MidiOutVolume() {
    std::lock_guard<std::mutex> lock(OutMutex);
    return Volume;
}

// The path as it was asked for, which can differ from the file MidiOutSound names.
std::string MidiOutBank() {
    std::lock_guard<std::mutex> lock(OutMutex);
    return Bank;
}
