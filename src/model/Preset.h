// An instrument of a sound bank: the bank and program a channel selects.
// The song's program changes and the channel strip's drop-downs name
// instruments this way; the synthesizer keeps the ones a song may need in
// memory ahead of time.
#pragma once

#include <algorithm>
#include <vector>

struct TPreset {
    int Bank = 0;    // 0: melodic instruments, 128: drum kits
    int Program = 0; // 0..127
    bool operator==(const TPreset&) const = default;
};

// Adds preset to presets unless it is there already.
inline void AddPreset(std::vector<TPreset>& presets, TPreset preset) {
    if (std::find(presets.begin(), presets.end(), preset) == presets.end())
        presets.push_back(preset);
}
