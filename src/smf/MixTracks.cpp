#include "MidiFileReader.h"

namespace {
inline bool HasEventsLeft(int t) {
    return MidiEventIndexChannelOutLast[t] - MidiEventIndexChannelOutStart[t] <
               MidiEventIndexChannelInLast[t] - MidiEventIndexChannelInStart[t] &&
           MidiEventIndexChannelOutLast[t] >= 0 && MidiEventIndexChannelOutLast[t] < MidiEventsMax;
}
} // namespace

void MixTracks() {
    MidiDeltaTotalIn = 0;
    MidiDeltaTotalOut = 0;
    MidiEventIndexOut = 0;
    int32_t in = MidiEventIndexIn;
    int64_t total = 0;
    for (;;) {
        // The track whose next event comes first; on equal times the
        // lowest-numbered track wins.
        int64_t smallest = 2147483647;
        int chosen = 0;
        bool anyLeft = false;
        for (int t = 1; t <= MidiTracksMax; ++t) {
            if (!HasEventsLeft(t))
                continue;
            anyLeft = true;
            if (MidiEventDeltaNew[MidiEventIndexChannelOutLast[t]] < smallest) {
                smallest = MidiEventDeltaNew[MidiEventIndexChannelOutLast[t]];
                chosen = t;
            }
        }
        if (!anyLeft || in >= MidiEventsMax)
            break;
        for (int t = 1; t <= MidiTracksMax; ++t)
            if (HasEventsLeft(t))
                MidiEventDeltaNew[MidiEventIndexChannelOutLast[t]] -= smallest;
        if (chosen != 0) {
            const int32_t k = MidiEventIndexChannelOutLast[chosen];
            MidiEvents[in] = MidiEventsNew[k];
            MidiEventDelta[in] = smallest;
            total += smallest;
            MidiTextsIndexNew[in] = MidiTextsIndex[k];
            ++MidiEventIndexChannelOutLast[chosen];
            ++in;
        }
    }
    MidiEventIndexIn = in;
    MidiDeltaTotalIn = total;
}
