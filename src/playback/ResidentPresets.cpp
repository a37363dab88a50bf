#include "ResidentPresets.h"

#include <algorithm>

namespace {

// Selects preset on channel from font, or the preset a program change
// falls back to when the font lacks it (the synthesizer's own rule: a
// drum kit falls back to the standard kit, an instrument to bank 0, then
// to the piano), so that the holder keeps what the song will really get.
bool SelectOrFallback(fluid_synth_t* synth, int channel, int font, TPreset preset) {
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(synth, font);
    if (!sfont)
        return false;
    std::vector<TPreset> tries{preset};
    if (preset.Bank == 128)
        tries.push_back({128, 0});
    else
        tries.insert(tries.end(), {{0, preset.Program}, {0, 0}});
    for (const TPreset& p : tries)
        if (fluid_sfont_get_preset(sfont, p.Bank, p.Program))
            return fluid_synth_program_select(synth, channel, font, p.Bank, p.Program) == FLUID_OK;
    return false;
}

} // namespace

TResidentPresets::TResidentPresets(fluid_synth_t* synth) : synth_(synth), worker_([this] { Work(); }) {}

TResidentPresets::~TResidentPresets() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void TResidentPresets::Keep(const std::vector<TPreset>& presets) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_.assign(presets.begin(), presets.begin() + std::min<size_t>(presets.size(), HolderChannels));
        pending_ = true;
    }
    changed_.notify_all();
}

void TResidentPresets::UseFont(int fontId) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    font_ = fontId;
    Apply(lock);
}

void TResidentPresets::WaitUntilKept() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_ && !busy_; });
}

void TResidentPresets::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return (pending_ && !busy_) || stop_; });
        if (stop_)
            return;
        Apply(lock);
    }
}

void TResidentPresets::Apply(std::unique_lock<std::mutex>& lock) {
    pending_ = false;
    if (font_ < 0)
        return;
    busy_ = true;
    const std::vector<TPreset> wanted = wanted_;
    const int font = font_;
    const bool sameFont = font == heldFont_;
    std::vector<TPreset> held = held_;
    // The selections read the disk: other callers wait for busy_ only.
    lock.unlock();
    held.resize(std::max(held.size(), wanted.size()), TPreset{-1, -1});
    for (size_t i = 0; i < held.size(); ++i) {
        const int channel = SongChannels + int(i);
        if (i < wanted.size()) {
            if (sameFont && held[i] == wanted[i])
                continue;
            if (SelectOrFallback(synth_, channel, font, wanted[i]))
                held[i] = wanted[i];
            else
                held[i] = TPreset{-1, -1}; // nothing to fall back to in this bank
        } else if (held[i].Bank >= 0) {
            fluid_synth_unset_program(synth_, channel);
            held[i] = TPreset{-1, -1};
        }
    }
    held.resize(wanted.size());
    lock.lock();
    held_ = held;
    heldFont_ = font;
    busy_ = false;
    changed_.notify_all();
}
