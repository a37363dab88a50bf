// The listener's volume: how loud the program plays, apart from the song's
// own master volume and the mixer's levels. The main window's volume slider
// and the desktop's media-player service set it; the window keeps it in the
// settings. An audio export renders at the song's own level.
#pragma once

#include <string>

// In percent, 0..100 (100: the synthesizer's full gain).
int PlayerVolumePercent();
// Held within 0..100.
void SetPlayerVolumePercent(int percent);
// The percentage a setting's text gives: a whole number 0..100, else
// (none, no number, out of range) 100.
int VolumePercentFromText(const std::string& text);
