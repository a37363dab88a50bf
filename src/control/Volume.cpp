/*
 * Converts between the synthesizer's gain, a fraction of 1.0, and whole percent.
 */
#include "Volume.h"

#include "playback/MidiOut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int PlayerVolumePercent() { return int(std::lround(MidiOutVolume() * 100)); }

void SetPlayerVolumePercent(int percent) { MidiOutSetVolume(std::clamp(percent, 0, 100) / 100.0); }

int VolumePercentFromText(const std::string& text) {
    // At most three digits reach atoi, so it cannot overflow; "150" passes here and becomes 100
    // below.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return 100;
    const int percent = std::atoi(text.c_str());
    return percent <= 100 ? percent : 100;
}
