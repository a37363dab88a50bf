#include "MidiOut.h"

#include "FluidSynthOut.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::mutex OutMutex;                 // guards everything below
TMidiOutSink* InstalledSink = nullptr; // a test's sink, if any
TFluidSynthOut* Synth = nullptr;     // the synthesizer, once created
bool Closed = false;                 // MidiOutClose ran: nothing reopens
std::string Bank;                    // path of the last reset

TMidiOutSink* Target() { return InstalledSink ? InstalledSink : Synth; }

void CloseAtExit() { MidiOutClose(); }

} // namespace

extern "C" void MidiDelta(int64_t milliseconds) {
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

extern "C" void MidiOutShortMsg(uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3) {
    std::lock_guard<std::mutex> lock(OutMutex);
    if (TMidiOutSink* sink = Target())
        sink->ShortMsg(status, data1, data2, data3);
}

extern "C" void MidiOutReset(const char* path) {
    std::lock_guard<std::mutex> lock(OutMutex);
    Bank = path ? path : "";
    if (!InstalledSink && !Synth && !Closed) {
        Synth = new TFluidSynthOut(path);
        std::atexit(CloseAtExit);
    } else if (TMidiOutSink* sink = Target()) {
        sink->Reset(path);
    }
    TMidiOutSink* sink = Target();
    if (!sink)
        return;
    for (int channel = 0; channel < 16; ++channel)
        sink->ShortMsg(uint8_t(0xB0 + channel), 0, 0, 0);
    for (int note = 0; note < 128; ++note)
        for (int channel = 0; channel < 16; ++channel)
            sink->ShortMsg(uint8_t(0x80 + channel), uint8_t(note), 0, 0);
}

extern "C" void MidiOutClose(void) {
    std::lock_guard<std::mutex> lock(OutMutex);
    delete Synth;
    Synth = nullptr;
    Closed = true;
}

TMidiOutSink* MidiOutSetSink(TMidiOutSink* sink) {
    std::lock_guard<std::mutex> lock(OutMutex);
    TMidiOutSink* previous = InstalledSink;
    InstalledSink = sink;
    return previous;
}

std::string MidiOutBank() {
    std::lock_guard<std::mutex> lock(OutMutex);
    return Bank;
}
