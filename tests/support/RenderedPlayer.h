// The real player thread and FluidSynth, rendering through the file driver
// into a WAV file (support/WavFile.h), for the tests and benchmarks that
// measure what playback sounds like.
#pragma once

#include "playback/MidiOut.h"
#include "playback/UnitMidiPlay.h"
#include "support/WavFile.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

// Starts the player with the synthesizer rendering into path and waits until
// its sample clock runs: the clock then, or -1 when it does not run within
// five seconds. Once a process.
inline int64_t StartPlayerRenderingTo(const std::string& path) {
    RenderSynthesizerTo(path);
    SetSystemState(MidiEmpty);
    MidiPlay::Start();
    for (int i = 0; i < 500; ++i) {
        if (const int64_t now = MidiOutSampleClock(); now >= 0)
            return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}
