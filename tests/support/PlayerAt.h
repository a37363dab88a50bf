// Puts the song where the player would have published it, for tests that
// play the player's part while no song plays or no player thread runs.
#pragma once

#include "playback/PlayRequests.h"

inline void PublishPlayerAt(int32_t event) {
    MidiEventIndexOut = event;
    PlayerPosition().Event = event;
    PublishPlayPosition();
}
