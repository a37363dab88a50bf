#include "MidiFileReader.h"

#include "model/LoadReports.h"

#include <algorithm>
#include <cstdint>
#include <queue>
#include <string>
#include <utility>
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
void AlignTextNumbers(TSong& song) {
    const int32_t tracks = song.MidiTrackCount;
    std::vector<int> count(size_t(std::max(tracks, 1)), 0);
    const int32_t texts = song.MidiTextIndexIn - 1;
    for (int32_t k = 1; k <= texts; ++k)
        if (song.MidiTextsTrack[k] >= 0 && song.MidiTextsTrack[k] < tracks)
            ++count[size_t(song.MidiTextsTrack[k])];
    const int lyricTrack = int(std::max_element(count.begin(), count.end()) - count.begin());
    if (count[size_t(lyricTrack)] == 0)
        return;
    const int64_t staged = int64_t(song.MidiEventDeltaNew.size());
    auto region = [&](int t, int32_t& start, int32_t& end) {
        start = std::max(song.MidiEventIndexChannelInStart[t], 0);
        end = int32_t(std::min<int64_t>(song.MidiEventIndexChannelInLast[t], staged));
    };
    int32_t lyricStart = 0, lyricEnd = 0;
    region(lyricTrack + 1, lyricStart, lyricEnd);
    // What the lyric track's texts are, in time order: their numbers, each
    // text's position when its track is the lyric track.
    std::vector<int32_t> lyricTexts;
    for (int32_t k = 1; k <= texts; ++k)
        if (song.MidiTextsTrack[k] == lyricTrack)
            lyricTexts.push_back(k);
    for (int t = 1; t <= tracks; ++t) {
        if (count[size_t(t - 1)] != 0)
            continue;
        int32_t start = 0, end = 0;
        region(t, start, end);
        int64_t tick = 0;
        size_t next = 0;            // the next text of the lyric track, in time order
        int32_t lyric = lyricStart; // the lyric track's next event
        int64_t lyricTick = lyric < lyricEnd ? song.MidiEventDeltaNew[lyric] : 0;
        int64_t carried = 0; // what the lyric track's last event so far carries; 0 before its first
        for (int32_t i = start; i < end; ++i) {
            tick += song.MidiEventDeltaNew[i];
            while (lyric < lyricEnd && lyricTick <= tick) {
                carried = song.MidiTextsIndex[lyric];
                if (++lyric < lyricEnd)
                    lyricTick += song.MidiEventDeltaNew[lyric];
            }
            while (next < lyricTexts.size() && song.MidiTextsTick[lyricTexts[next]] <= tick)
                ++next;
            song.MidiTextsIndex[i] = carried > 0                ? carried
                                     : next < lyricTexts.size() ? lyricTexts[next]
                                                                : song.MidiTextIndexIn;
        }
    }
}

// The decoder numbers a song's SysEx messages track by track; after the
// merge they are numbered again in the order the song plays them.
void NumberSysExInPlayOrder(TSong& song, int32_t count) {
    std::vector<std::string> messages(1);
    std::vector<int32_t> tracks(1, 0);
    messages.reserve(song.MidiSysEx.size());
    tracks.reserve(song.MidiSysEx.size());
    for (int32_t i = 0; i < count; ++i) {
        if (!IsSysExEvent(song.MidiEvents[i]))
            continue;
        const uint32_t n = SysExNumber(song.MidiEvents[i]);
        if (n < 1 || n >= song.MidiSysEx.size())
            continue;
        song.MidiEvents[i] = MakeSysExEvent(uint32_t(messages.size()));
        messages.push_back(std::move(song.MidiSysEx[n]));
        tracks.push_back(n < song.MidiSysExTrack.size() ? song.MidiSysExTrack[n] : 0);
    }
    song.MidiSysEx = std::move(messages);
    song.MidiSysExTrack = std::move(tracks);
}

} // namespace

void MixTracks() {
    TSong& song = Song();
    AlignTextNumbers(song);
    song.Setup.DeltaTotalIn = 0;

    // Each track's cursor and the number of events it has left.
    const int32_t tracks = song.MidiTrackCount;
    const int64_t staged = int64_t(std::min(song.MidiEventsNew.size(), song.MidiEventDeltaNew.size()));
    std::vector<int32_t> cursor(size_t(tracks) + 1, 0), left(size_t(tracks) + 1, 0);
    // The tracks by the time of their next event, earliest first; on equal
    // times the lowest-numbered track first.
    using TNext = std::pair<int64_t, int32_t>;
    std::priority_queue<TNext, std::vector<TNext>, std::greater<TNext>> next;
    for (int32_t t = 1; t <= tracks; ++t) {
        cursor[t] = song.MidiEventIndexChannelOutLast[t];
        left[t] = (song.MidiEventIndexChannelInLast[t] - song.MidiEventIndexChannelInStart[t]) -
                  (song.MidiEventIndexChannelOutLast[t] - song.MidiEventIndexChannelOutStart[t]);
        // A region that does not lie inside the staging table is taken as empty.
        if (cursor[t] < 0 || left[t] < 0 || int64_t(cursor[t]) + left[t] > staged)
            left[t] = 0;
        if (left[t] > 0)
            next.push({song.MidiEventDeltaNew[cursor[t]], t});
    }

    int32_t in = song.MidiEventIndexIn;
    const int64_t room = int64_t(in) + staged;
    song.MidiEvents.reserve(size_t(room));
    song.MidiEventDelta.reserve(size_t(room));
    song.MidiTextsIndexNew.reserve(size_t(room));
    int64_t now = 0; // the tick of the last event taken
    while (!next.empty()) {
        const auto [tick, t] = next.top();
        next.pop();
        const int32_t k = cursor[t];
        song.MidiEvents[in] = song.MidiEventsNew[k];
        song.MidiEventDelta[in] = tick - now;
        song.MidiTextsIndexNew[in] = song.MidiTextsIndex[k];
        now = tick;
        ++in;
        ++cursor[t];
        if ((in & 0xFFFF) == 0 && LoadCancelled())
            break; // the load ends: nothing of it is kept
        if (--left[t] > 0)
            next.push({tick + song.MidiEventDeltaNew[cursor[t]], t});
    }
    for (int32_t t = 1; t <= tracks; ++t)
        song.MidiEventIndexChannelOutLast[t] = cursor[t];
    song.MidiEventIndexIn = in;
    song.Setup.DeltaTotalIn = now;
    NumberSysExInPlayOrder(song, in);
    // The play table holds every event now: the staging tables' memory goes.
    song.MidiEventsNew.release();
    song.MidiEventDeltaNew.release();
    song.MidiTextsIndex.release();
}
