// The song as playing it from the start sends it, walked at once: every
// message with its time after the start, for the exports. The walk follows
// the player's rules (EventRules.h): what the strips ask for before the first
// event, the rules of each event, the song's tempo changes and the tempo
// percent, the silence before the first audible note skipped. It reads
// nothing but its snapshot of the song (model/SongSnapshot.h).
#pragma once

#include "model/SongSnapshot.h"

#include <cstdint>

class TRenderTarget {
public:
    virtual ~TRenderTarget() = default;
    // One message, ns nanoseconds after the start. False stops the walk.
    virtual bool Send(int64_t ns, TMidiShortMessage m) = 0;
};

// Walks the snapshot's play table. Returns the time of the last event, or
// -1 when the target stopped the walk.
int64_t WalkSong(const TSongSnapshot& song, TRenderTarget& target);
