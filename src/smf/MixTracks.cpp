#include "MidiFileReader.h"

#include "model/LoadReports.h"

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
// The position in ticks (from from on) of the first entry later than tick:
// from moves on while the entries are at or before tick. In ticks that are
// in order it gallops, so that a walk over a long table costs what it skips
// in steps of growing length, not one step an entry.
size_t PastTick(const std::vector<int64_t>& ticks, bool inOrder, size_t from, int64_t tick) {
    const size_t n = ticks.size();
    if (!inOrder) {
        while (from < n && ticks[from] <= tick)
            ++from;
        return from;
    }
    if (from >= n || ticks[from] > tick)
        return from;
    size_t step = 1; // ticks[from] <= tick
    while (from + step < n && ticks[from + step] <= tick) {
        from += step;
        step *= 2;
    }
    const auto end = ticks.begin() + int64_t(std::min(from + step, n));
    return size_t(std::upper_bound(ticks.begin() + int64_t(from) + 1, end, tick) - ticks.begin());
}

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
    // The caller gave every staged event its text number.
    const int64_t staged = int64_t(song.MidiEventDeltaNew.size());
    const int64_t* deltas = song.MidiEventDeltaNew.data();
    int64_t* numbers = song.MidiTextsIndex.data();
    auto region = [&](int t, int32_t& start, int32_t& end) {
        start = std::max(song.MidiEventIndexChannelInStart[t], 0);
        end = int32_t(std::min<int64_t>(song.MidiEventIndexChannelInLast[t], staged));
    };
    int32_t lyricStart = 0, lyricEnd = 0;
    region(lyricTrack + 1, lyricStart, lyricEnd);
    // The ticks of the lyric track's events.
    std::vector<int64_t> lyricTicks;
    lyricTicks.reserve(size_t(std::max(lyricEnd - lyricStart, 0)));
    for (int64_t j = lyricStart, tick = 0; j < lyricEnd; ++j)
        lyricTicks.push_back(tick += deltas[j]);
    // What the lyric track's texts are, in time order: their numbers and
    // ticks, each text's position when its track is the lyric track.
    std::vector<int32_t> lyricTexts;
    std::vector<int64_t> textTicks;
    for (int32_t k = 1; k <= texts; ++k)
        if (song.MidiTextsTrack[k] == lyricTrack) {
            lyricTexts.push_back(k);
            textTicks.push_back(song.MidiTextsTick[k]);
        }
    const bool eventsInOrder = std::is_sorted(lyricTicks.begin(), lyricTicks.end());
    const bool textsInOrder = std::is_sorted(textTicks.begin(), textTicks.end());
    for (int t = 1; t <= tracks; ++t) {
        if (count[size_t(t - 1)] != 0)
            continue;
        int32_t start = 0, end = 0;
        region(t, start, end);
        int64_t tick = 0;
        size_t passed = 0; // the lyric track's events at or before tick
        size_t next = 0;   // the next text of the lyric track, in time order
        for (int32_t i = start; i < end; ++i) {
            tick += deltas[i];
            passed = PastTick(lyricTicks, eventsInOrder, passed, tick);
            next = PastTick(textTicks, textsInOrder, next, tick);
            // What the lyric track's last event so far carries; 0 before its first.
            const int64_t carried = passed > 0 ? numbers[lyricStart + int64_t(passed) - 1] : 0;
            numbers[i] = carried > 0 ? carried : next < lyricTexts.size() ? lyricTexts[next] : song.MidiTextIndexIn;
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
    explicit TTrackQueue(size_t tracks) : heap_(std::max<size_t>(tracks, 1)) {}
    bool Empty() const { return n_ == 0; }
    const TNext& Top() const { return heap_[0]; }
    // Room for every track was made at the start.
    void Push(TNext next) {
        size_t i = n_++;
        heap_[i] = next;
        while (i > 0 && heap_[i] < heap_[(i - 1) / 2]) {
            std::swap(heap_[i], heap_[(i - 1) / 2]);
            i = (i - 1) / 2;
        }
    }
    // Whether the top's track, its next event at tick, still comes before
    // every other track.
    bool TopStaysFirst(int64_t tick) const {
        const TNext moved{tick, heap_[0].Track};
        return (n_ < 2 || moved < heap_[1]) && (n_ < 3 || moved < heap_[2]);
    }
    // The top's track moves on to its next event at tick.
    void ReplaceTop(int64_t tick) {
        heap_[0].Tick = tick;
        SiftDown();
    }
    // The top's track has no events left.
    void PopTop() {
        heap_[0] = heap_[--n_];
        if (n_ > 0)
            SiftDown();
    }

private:
    void SiftDown() {
        TNext* const h = heap_.data();
        const TNext moving = h[0];
        size_t i = 0;
        for (;;) {
            const size_t l = 2 * i + 1;
            if (l >= n_)
                break;
            const size_t least = l + 1 < n_ && h[l + 1] < h[l] ? l + 1 : l;
            if (!(h[least] < moving))
                break;
            h[i] = h[least];
            i = least;
        }
        h[i] = moving;
    }
    std::vector<TNext> heap_;
    size_t n_ = 0;
};

} // namespace

void MixTracks() {
    TSong& song = Song();
    // Every staged event has its text number (a missing one reads as 0).
    if (song.MidiTextsIndex.size() < song.MidiEventDeltaNew.size())
        song.MidiTextsIndex.resize(song.MidiEventDeltaNew.size());
    AlignTextNumbers(song);
    song.Setup.DeltaTotalIn = 0;

    // Each track's cursor and the number of events it has left.
    const int32_t tracks = song.MidiTrackCount;
    const int64_t staged = int64_t(std::min(song.MidiEventsNew.size(), song.MidiEventDeltaNew.size()));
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
        // Mapped in one step each, then filled.
        song.MidiEvents.reserve(room);
        song.MidiEventDelta.reserve(room);
        song.MidiTextsIndexNew.reserve(room);
        song.MidiEvents.Prefault(held, room - held);
        song.MidiEventDelta.Prefault(held, room - held);
        song.MidiTextsIndexNew.Prefault(held, room - held);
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
    int64_t now = 0;                    // the tick of the last event taken
    int32_t cancelCheck = in + 0x10000; // how often the merge asks whether the load goes on
    while (!next.Empty()) {
        if (in >= cancelCheck) {
            if (LoadCancelled())
                break; // the load ends: nothing of it is kept
            cancelCheck = in + 0x10000;
        }
        int64_t tick = next.Top().Tick;
        const int32_t t = next.Top().Track;
        // The track's events go in while they come before every other
        // track's next one; then the track takes its place in the queue.
        int32_t k = cursor[t];
        // The tracks are read side by side, each at its own place: what a
        // track reads next is fetched ahead.
        if (k + 64 < staged) {
            __builtin_prefetch(stagedEvents + k + 64);
            __builtin_prefetch(stagedDeltas + k + 32);
            __builtin_prefetch(stagedTexts + k + 32);
        }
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
    song.Setup.DeltaTotalIn = now;
    NumberSysExInPlayOrder(song, in);
    // The play table holds every event now: the staging tables' memory goes.
    song.MidiEventsNew.release();
    song.MidiEventDeltaNew.release();
    song.MidiTextsIndex.release();
}
