// One loaded song: its tables and scalars as one object.
//
// A load fills a fresh TSong (NewSong) and the window and the player read the
// published one through Song(). The tables grow with the file: an entry
// written past a table's end makes room for it, and an entry read past its
// end reads as zero, so no table is ever read or written outside its bounds.
// What the user sets on a channel strip and the player's transport state are
// the session's, not the song's: they stay in UnitMidiDefinitions.h.
#pragma once

#include "ChannelStrip.h"
#include "UnitMidiDefinitions.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Has the system map the pages of the bytes from begin now, in one step,
// instead of one page at a time as they are first written: for a table about
// to be filled. Only whole pages inside the range are mapped; where the
// system cannot, they come as they are written.
void PrefaultMemory(void* begin, size_t bytes);

// A table that grows as it is written: entry i of a table of fewer entries
// is made (with the entries before it) when it is written. Reading past the
// end through a const table gives a zero entry.
template <typename T> class TGrowingTable {
public:
    T& operator[](int64_t i) {
        // A negative i converts to a size no table has: Grow takes it.
        if (size_t(i) < items_.size()) [[likely]]
            return items_[size_t(i)];
        return Grow(i);
    }
    const T& operator[](int64_t i) const {
        static const T zero{};
        return (i >= 0 && size_t(i) < items_.size()) ? items_[size_t(i)] : zero;
    }
    size_t size() const { return items_.size(); }
    size_t capacity() const { return items_.capacity(); }
    void reserve(size_t n) { items_.reserve(n); }
    void resize(size_t n) { items_.resize(n); }
    // Appends an entry: entry size() written, the way a load fills a table.
    void push_back(const T& item) { items_.push_back(item); }
    void clear() { items_.clear(); }
    // The room for entries from .. from + count - 1 (what of it the table
    // has) is mapped now: the table is about to be filled that far.
    void Prefault(size_t from, size_t count) {
        if (from < items_.capacity())
            PrefaultMemory(items_.data() + from, std::min(count, items_.capacity() - from) * sizeof(T));
    }
    // Empties the table and gives its memory back.
    void release() { std::vector<T>().swap(items_); }
    T* data() { return items_.data(); }
    const T* data() const { return items_.data(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    // Entry i of a table that does not hold it yet (a negative i: a scratch
    // entry nobody reads).
    [[gnu::noinline]] T& Grow(int64_t i) {
        if (i < 0) {
            scratch_ = T{};
            return scratch_;
        }
        if (size_t(i) == items_.size())
            items_.emplace_back();
        else
            items_.resize(size_t(i) + 1);
        return items_[size_t(i)];
    }

    std::vector<T> items_;
    T scratch_{};
};

// What a song sets in the session when it comes up, as the load found it:
// the channel strips, the channels' programs, the channels a score starts
// silent, the tempo and the song's length in ticks. A load fills it beside
// the session's own values (which the song that is up still uses); the
// window thread takes it over when it publishes the song.
struct TSongSetup {
    TChannelStrip Strips[MidiChannels + 1];
    bool ProgramSet[MidiChannels + 1] = {};
    uint8_t InstrumentOrg[MidiChannels + 1] = {};
    bool StartsSilent[MidiChannels + 1] = {}; // its level starts at 0
    int64_t Tempo = MidiTempoDefault;
    int64_t CycleStartTempo = MidiTempoDefault;
    int64_t DeltaTotalIn = 0; // the sum of the deltas read
    TSongSetup() {
        for (int c = 1; c <= MidiChannels; ++c)
            Strips[c].Caption = "Channel " + IntToStr(c);
    }
};

struct TSong {
    // ---- the play table: events 0 .. MidiEventIndexIn - 1
    TGrowingTable<TMidiShortMessage> MidiEvents;
    TGrowingTable<int64_t> MidiEventDelta;
    TGrowingTable<int64_t> MidiTextsIndexNew;
    std::atomic<int32_t> MidiEventIndexIn{0};
    // The events of the play table that are there: MidiEventIndexIn, within
    // the entries the event table holds (a load fills the delta and text
    // tables to the same length).
    int32_t PlayCount() const {
        return int32_t(std::clamp<int64_t>(MidiEventIndexIn.load(), 0, int64_t(MidiEvents.size())));
    }

    // ---- staging tables of format 1 and 2 images, one region per track
    TGrowingTable<TMidiShortMessage> MidiEventsNew;
    TGrowingTable<int64_t> MidiEventDeltaNew;
    TGrowingTable<int64_t> MidiTextsIndex;
    // Tracks 1..MidiTrackCount (entry 0 is the empty region before the first).
    TGrowingTable<int32_t> MidiEventIndexChannelInStart;
    TGrowingTable<int32_t> MidiEventIndexChannelInLast;
    TGrowingTable<int32_t> MidiEventIndexChannelOutStart;
    TGrowingTable<int32_t> MidiEventIndexChannelOutLast;
    // The number of tracks the decoder opened regions for.
    int32_t MidiTrackCount = 0;

    // ---- song texts 1 .. MidiTextIndexIn - 1
    TGrowingTable<std::string> MidiTexts;
    TGrowingTable<int32_t> MidiTextsTrack; // track number - 1
    TGrowingTable<int64_t> MidiTextsTick;  // ticks from the start of its track
    int32_t MidiTextIndexIn = 1;
    TGrowingTable<int64_t> MidiTextIndexLine;
    TGrowingTable<int64_t> MidiTextIndexPos;
    TGrowingTable<std::string> MidiTrackNames; // tracks 1..
    bool TextsAreInitialised = false;
    // The song texts are a karaoke song's text events: syllables that carry
    // their own spaces, a leading "/" starting a line and "\" a paragraph.
    bool MidiKaraoke = false;

    // ---- SysEx
    // The SysEx messages of the song, in the order the merged song plays
    // them, from the leading F0 to the closing F7. Entry 0 is unused: a SysEx
    // event names its message by number (data 1..3, low byte first).
    std::vector<std::string> MidiSysEx = std::vector<std::string>(1);
    // The track (number - 1) each message came from, beside MidiSysEx.
    std::vector<int32_t> MidiSysExTrack = std::vector<int32_t>(1, 0);
    TMidiStandard MidiStandard = MidiStandardGM;
    // The standard the song's options ask for instead of the one its SysEx
    // and banks say: 0 = as detected, 1..4 = GM, GM2, GS, XG.
    int32_t MidiStandardChoice = 0;
    TMidiChannelStart MidiChannelStart[MidiChannels + 1]; // channels 1..16; channel 10 a drum part

    // ---- tempo and metre
    // Tempo slots 1 .. MidiTempoIndex - 1, named by the tempo events.
    TGrowingTable<int64_t> MidiTempos;
    int32_t MidiTempoIndex = 1;
    std::atomic<int64_t> MidiDivision{MidiDivisionDefault};
    int32_t MidiTimeSignatureUpper = 4;
    int32_t MidiTimeSignatureLowerExp = 2;
    int32_t MidiTimeSignatureLower = 4;

    // ---- the image and what the decoder keeps of it
    // The song's Standard MIDI File image (for a score, the converted one).
    TMidiData MidiData;
    // The cue points that are texts ("Chorus", "Take 2"): every cue point
    // but the measure numbers the score converter writes. Each with its
    // track (number - 1) and its tick from the start of that track.
    struct TCuePoint {
        int32_t Track = 0;
        int64_t Tick = 0;
        std::string Text;
    };
    std::vector<TCuePoint> CuePoints;

    // ---- what the song says of itself
    // Its title and its composer ("" when it names none), for the window
    // title and the desktop's sound menu.
    std::string SongTitle;
    std::string SongComposer;
    bool MidiXmlFile = false; // read from a score

    // ---- what the song sets in the session when it comes up
    TSongSetup Setup;

    // Which song object this is, unique for the program's run: what is
    // worked out once for a song (its whole length) is known by it.
    const uint64_t Serial = NextSerial();

    TSong() { MidiChannelStart[10].Drum = true; }
    TSong(const TSong&) = delete;
    static uint64_t NextSerial() {
        static std::atomic<uint64_t> made{0};
        return ++made;
    }
    TSong& operator=(const TSong&) = delete;
};

namespace SongDetail {
extern std::atomic<TSong*> Published;
// The song a load fills on this thread (LoadReports.h), or none.
extern thread_local constinit TSong* Filling;
TSong& First(); // the empty song before the first load, made once
} // namespace SongDetail

// The published song: the one the window and the player read. On a thread
// that runs a load, the song that load fills.
inline TSong& Song() {
    if (TSong* filling = SongDetail::Filling) [[unlikely]]
        return *filling;
    TSong* song = SongDetail::Published.load(std::memory_order_acquire);
    return song != nullptr ? *song : SongDetail::First();
}
// A fresh, empty song becomes the published one: the reset before a load.
// The song it replaces stays readable until the next call, for a reader that
// took it up just before.
void NewSong();
// A song a load filled becomes the published one, in one step (a release
// store); the one it replaces stays readable until the next swap.
void PublishSong(std::unique_ptr<TSong> song);

// The memory the machine has, in bytes (0 when the system does not say).
int64_t MachineMemory();

// The message of a SysEx event, or nullptr when its number names none.
inline const std::string* SysExMessage(TMidiShortMessage m) {
    const uint32_t n = SysExNumber(m);
    const std::vector<std::string>& pool = Song().MidiSysEx;
    return (n >= 1 && n < pool.size()) ? &pool[n] : nullptr;
}
