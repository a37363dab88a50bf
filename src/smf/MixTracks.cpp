#include "MidiFileReader.h"

void MixTracks() {
    MidiDeltaTotalIn = 0;
    MidiDeltaTotalOut = 0;
    MidiEventIndexOut = 0;

    // Each track's cursor and the number of events it has left, kept in local
    // tables while the merge runs and written back at its end.
    int32_t cursor[MidiTracksMax + 1];
    int32_t left[MidiTracksMax + 1];
    for (int t = 1; t <= MidiTracksMax; ++t) {
        cursor[t] = MidiEventIndexChannelOutLast[t];
        left[t] = (MidiEventIndexChannelInLast[t] - MidiEventIndexChannelInStart[t]) -
                  (MidiEventIndexChannelOutLast[t] - MidiEventIndexChannelOutStart[t]);
        // A region that does not lie inside the staging table is taken as empty.
        if (cursor[t] < 0 || left[t] < 0 || int64_t(cursor[t]) + left[t] > MidiEventsMax)
            left[t] = 0;
    }

    int32_t in = MidiEventIndexIn;
    int64_t total = 0;
    while (in < MidiEventsMax) {
        // The track whose next event comes first; on equal times the
        // lowest-numbered track wins.
        int64_t smallest = 2147483647;
        int chosen = 0;
        bool anyLeft = false;
        for (int t = 1; t <= MidiTracksMax; ++t) {
            if (left[t] == 0)
                continue;
            anyLeft = true;
            if (MidiEventDeltaNew[cursor[t]] < smallest) {
                smallest = MidiEventDeltaNew[cursor[t]];
                chosen = t;
            }
        }
        if (!anyLeft)
            break;
        // Cursor deltas stay relative to the last event taken from anywhere.
        for (int t = 1; t <= MidiTracksMax; ++t)
            if (left[t] != 0)
                MidiEventDeltaNew[cursor[t]] -= smallest;
        if (chosen != 0) {
            const int32_t k = cursor[chosen];
            MidiEvents[in] = MidiEventsNew[k];
            MidiEventDelta[in] = smallest;
            total += smallest;
            MidiTextsIndexNew[in] = MidiTextsIndex[k];
            ++cursor[chosen];
            --left[chosen];
            ++in;
        }
    }
    for (int t = 1; t <= MidiTracksMax; ++t)
        MidiEventIndexChannelOutLast[t] = cursor[t];
    MidiEventIndexIn = in;
    MidiDeltaTotalIn = total;
}
