// The status timer's load step, ticked until the load it starts has ended
// and been taken up: what a test of the steps after a load waits for.
#pragma once

#include "control/SongControl.h"

inline TLoadStep LoadStepToEnd(TSongLoader& loader) {
    TLoadStep step = LoadRequestedSong(loader);
    while (step.Running) {
        WaitForSongLoad();
        step = LoadRequestedSong(loader);
    }
    return step;
}
