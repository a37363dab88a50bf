#include "MidiFileReader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The events of a track without texts of its own point to the texts of the
// song's main lyric track (the one with the most texts) by time: each event
// carries what the lyric track's own last event at or before its time
// carries. So the accompaniment follows the lyrics as the melody does: a
// converted score writes a syllable after its note, whose note-on therefore
// points to that syllable, and the notes sounding with it point there too; a
// song whose lyrics come before their notes points to the next syllable
// throughout. Before the lyric track's first event, and for a lyric track
// without events (the texts alone), an event points to the first text after
// it.
void AlignTextNumbers() {
    int count[MidiTracksMax] = {};
    const int32_t texts = std::min(MidiTextIndexIn - 1, MidiTextsMax);
    for (int32_t k = 1; k <= texts; ++k)
        if (MidiTextsTrack[k] >= 0 && MidiTextsTrack[k] < MidiTracksMax)
            ++count[MidiTextsTrack[k]];
    const int lyricTrack = int(std::max_element(std::begin(count), std::end(count)) - std::begin(count));
    if (count[lyricTrack] == 0)
        return;
    auto region = [](int t, int32_t& start, int32_t& end) {
        start = std::max(MidiEventIndexChannelInStart[t], 0);
        end = std::min(MidiEventIndexChannelInLast[t], MidiEventsMax);
    };
    int32_t lyricStart = 0, lyricEnd = 0;
    region(lyricTrack + 1, lyricStart, lyricEnd);
    for (int t = 1; t <= MidiTracksMax; ++t) {
        if (count[t - 1] != 0)
            continue;
        int32_t start = 0, end = 0;
        region(t, start, end);
        int64_t tick = 0;
        int32_t k = 1;              // the next text of the lyric track, in time order
        int32_t lyric = lyricStart; // the lyric track's next event
        int64_t lyricTick = lyric < lyricEnd ? MidiEventDeltaNew[lyric] : 0;
        int64_t carried = 0; // what the lyric track's last event so far carries; 0 before its first
        for (int32_t i = start; i < end; ++i) {
            tick += MidiEventDeltaNew[i];
            while (lyric < lyricEnd && lyricTick <= tick) {
                carried = MidiTextsIndex[lyric];
                if (++lyric < lyricEnd)
                    lyricTick += MidiEventDeltaNew[lyric];
            }
            while (k <= texts && (MidiTextsTrack[k] != lyricTrack || MidiTextsTick[k] <= tick))
                ++k;
            MidiTextsIndex[i] = carried > 0 ? carried : k <= texts ? k : MidiTextIndexIn;
        }
    }
}

// The decoder numbers a song's SysEx messages track by track; after the
// merge they are numbered again in the order the song plays them.
void NumberSysExInPlayOrder(int32_t count) {
    std::vector<std::string> messages(1);
    std::vector<int32_t> tracks(1, 0);
    messages.reserve(MidiSysEx.size());
    tracks.reserve(MidiSysEx.size());
    for (int32_t i = 0; i < count; ++i) {
        if (!IsSysExEvent(MidiEvents[i]))
            continue;
        const uint32_t n = SysExNumber(MidiEvents[i]);
        if (n < 1 || n >= MidiSysEx.size())
            continue;
        MidiEvents[i] = MakeSysExEvent(uint32_t(messages.size()));
        messages.push_back(std::move(MidiSysEx[n]));
        tracks.push_back(n < MidiSysExTrack.size() ? MidiSysExTrack[n] : 0);
    }
    MidiSysEx = std::move(messages);
    MidiSysExTrack = std::move(tracks);
}

} // namespace

void MixTracks() {
    AlignTextNumbers();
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
        int64_t smallest = INT64_MAX;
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
    NumberSysExInPlayOrder(in);
}
