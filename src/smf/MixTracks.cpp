#include "MidiFileReader.h"

#include <algorithm>
#include <cstdint>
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
    if (song.MidiSysEx.size() <= 1)
        return; // no message to number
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

// The tracks by the time of their next event, earliest first; on equal
// times the lowest-numbered track first: a binary heap of the tracks that
// have events left, whose top is replaced in place as its track moves on.
class TTrackQueue {
public:
    struct TNext {
        int64_t Tick;
        int32_t Track;
        bool operator<(const TNext& other) const {
            return Tick != other.Tick ? Tick < other.Tick : Track < other.Track;
        }
    };
    explicit TTrackQueue(size_t tracks) { heap_.reserve(tracks); }
    bool Empty() const { return heap_.empty(); }
    const TNext& Top() const { return heap_[0]; }
    void Push(TNext next) {
        heap_.push_back(next);
        size_t i = heap_.size() - 1;
        while (i > 0 && heap_[i] < heap_[(i - 1) / 2]) {
            std::swap(heap_[i], heap_[(i - 1) / 2]);
            i = (i - 1) / 2;
        }
    }
    // Whether the top's track, its next event at tick, still comes before
    // every other track.
    bool TopStaysFirst(int64_t tick) const {
        const TNext moved{tick, heap_[0].Track};
        return (heap_.size() < 2 || moved < heap_[1]) && (heap_.size() < 3 || moved < heap_[2]);
    }
    // The top's track moves on to its next event at tick.
    void ReplaceTop(int64_t tick) {
        heap_[0].Tick = tick;
        SiftDown();
    }
    // The top's track has no events left.
    void PopTop() {
        heap_[0] = heap_.back();
        heap_.pop_back();
        if (!heap_.empty())
            SiftDown();
    }

private:
    void SiftDown() {
        const size_t n = heap_.size();
        size_t i = 0;
        for (;;) {
            size_t least = i;
            const size_t l = 2 * i + 1, r = l + 1;
            if (l < n && heap_[l] < heap_[least])
                least = l;
            if (r < n && heap_[r] < heap_[least])
                least = r;
            if (least == i)
                return;
            std::swap(heap_[i], heap_[least]);
            i = least;
        }
    }
    std::vector<TNext> heap_;
};

} // namespace

void MixTracks() {
    TSong& song = Song();
    AlignTextNumbers(song);
    MidiDeltaTotalIn = 0;
    MidiDeltaTotalOut = 0;
    MidiEventIndexOut = 0;

    // Each track's cursor and the number of events it has left.
    const int32_t tracks = song.MidiTrackCount;
    const int64_t staged = int64_t(std::min(song.MidiEventsNew.size(), song.MidiEventDeltaNew.size()));
    // Every staged event has its text number (a missing one reads as 0).
    if (int64_t(song.MidiTextsIndex.size()) < staged)
        song.MidiTextsIndex.resize(size_t(staged));
    std::vector<int32_t> cursor(size_t(tracks) + 1, 0), left(size_t(tracks) + 1, 0);
    TTrackQueue next{size_t(tracks)};
    for (int32_t t = 1; t <= tracks; ++t) {
        cursor[t] = song.MidiEventIndexChannelOutLast[t];
        left[t] = (song.MidiEventIndexChannelInLast[t] - song.MidiEventIndexChannelInStart[t]) -
                  (song.MidiEventIndexChannelOutLast[t] - song.MidiEventIndexChannelOutStart[t]);
        // A region that does not lie inside the staging table is taken as empty.
        if (cursor[t] < 0 || left[t] < 0 || int64_t(cursor[t]) + left[t] > staged)
            left[t] = 0;
        if (left[t] > 0)
            next.Push({song.MidiEventDeltaNew[cursor[t]], t});
    }

    // The play table gets room for every staged event at once; what the
    // merge does not fill is cut off again after it.
    int32_t in = std::max(song.MidiEventIndexIn.load(), 0);
    const size_t held = song.MidiEvents.size();
    const size_t room = size_t(in) + size_t(staged);
    if (held < room) {
        song.MidiEvents.resize(room);
        song.MidiEventDelta.resize(room);
        song.MidiTextsIndexNew.resize(room);
    }
    TMidiShortMessage* events = song.MidiEvents.data();
    int64_t* deltas = song.MidiEventDelta.data();
    int64_t* texts = song.MidiTextsIndexNew.data();
    const TMidiShortMessage* stagedEvents = song.MidiEventsNew.data();
    const int64_t* stagedDeltas = song.MidiEventDeltaNew.data();
    const int64_t* stagedTexts = song.MidiTextsIndex.data();
    int64_t now = 0; // the tick of the last event taken
    while (!next.Empty()) {
        int64_t tick = next.Top().Tick;
        const int32_t t = next.Top().Track;
        // The track's events go in while they come before every other
        // track's next one; then the track takes its place in the queue.
        int32_t k = cursor[t];
        for (;;) {
            events[in] = stagedEvents[k];
            deltas[in] = tick - now;
            texts[in] = stagedTexts[k];
            now = tick;
            ++in;
            ++k;
            if (--left[t] == 0) {
                next.PopTop();
                break;
            }
            tick += stagedDeltas[k];
            if (!next.TopStaysFirst(tick)) {
                next.ReplaceTop(tick);
                break;
            }
        }
        cursor[t] = k;
    }
    if (held < room) {
        const size_t kept = std::max(held, size_t(in));
        song.MidiEvents.resize(kept);
        song.MidiEventDelta.resize(kept);
        song.MidiTextsIndexNew.resize(kept);
    }
    for (int32_t t = 1; t <= tracks; ++t)
        song.MidiEventIndexChannelOutLast[t] = cursor[t];
    song.MidiEventIndexIn = in;
    MidiDeltaTotalIn = now;
    NumberSysExInPlayOrder(song, in);
    // The play table holds every event now: the staging tables' memory goes.
    song.MidiEventsNew.release();
    song.MidiEventDeltaNew.release();
    song.MidiTextsIndex.release();
}
