// Instruments kept in memory before they are needed.
//
// The synthesizer loads an instrument's samples from the SoundFont file only
// when a channel selects it (dynamic sample loading), and frees them when no
// channel uses it any more. A program change during playback would then
// read the disk in the player's thread. So the synthesizer has channels
// beyond the song's sixteen that never sound: each holds one instrument the
// song may need, selected ahead of time by a worker thread, so that a later
// program change finds its samples in memory.
//
// Used inside playback only: it brings in FluidSynth's header.
#pragma once

#include "model/Preset.h"

#include <fluidsynth.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

constexpr int SongChannels = 16;
constexpr int HolderChannels = 240;
// The synthesizer's channel count: the song's and the holders'.
constexpr int SynthChannels = SongChannels + HolderChannels;

class TResidentPresets {
public:
    explicit TResidentPresets(fluid_synth_t* synth);
    // Waits for the worker to finish what it is doing.
    ~TResidentPresets();
    TResidentPresets(const TResidentPresets&) = delete;
    TResidentPresets& operator=(const TResidentPresets&) = delete;

    // The instruments to keep from now on (at most HolderChannels); the
    // worker selects them and releases the others.
    void Keep(const std::vector<TPreset>& presets);
    // The SoundFont to take the kept instruments from: they are selected
    // from it at once, in the calling thread (a bank switch prepares the
    // new bank's instruments this way before it swaps).
    void UseFont(int fontId);
    // Waits until the worker has selected everything asked for.
    void WaitUntilKept();

private:
    void Work();
    // Selects wanted_ from font_ on the holder channels; mutex_ held.
    void Apply(std::unique_lock<std::mutex>& lock);

    fluid_synth_t* synth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TPreset> wanted_;
    std::vector<TPreset> held_; // what the holder channels hold, by font_
    int font_ = -1;
    int heldFont_ = -1;
    bool pending_ = false, busy_ = false, stop_ = false;
    std::thread worker_;
};
