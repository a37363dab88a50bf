#include "XmlNoteInfo.h"

#include "XmlMidiWriter.h"
#include "XmlNumbers.h"
#include "XmlTokenizer.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <queue>
#include <vector>

namespace UnitXml {

TNoteInfoGrace NoteInfoGrace[NoteInfoGraceMax + 1];

namespace {

// The grid and the channel tables of its slots. Table 0 is the empty one;
// a slot takes at most one table. Both are deques, so that a reference into
// them stays good while they grow.
TNoteInfoData GridSlots;
std::deque<TNoteChannels> ChannelTable(1);

int64_t HighestSlot = -1;
// Lyric texts of the grid; entry 0 is the empty text, slots refer to the rest.
std::vector<std::string> Lyrics(1);
// Tremolos of the grid; entry 0 is none, slots refer to the rest.
constexpr size_t TremolosMax = 100000;
std::vector<TNoteTremolo> Tremolos(1);

const TNoteInfo EmptySlot{};

// The last slot looked up: the note routines touch one slot several times
// in a row.
int64_t CachedSlot = -1;
TNoteInfo* CachedInfo = nullptr;

void ForgetCache() {
    CachedSlot = -1;
    CachedInfo = nullptr;
}

TNoteInfoData* Grid() {
    if (PNoteInfo == nullptr)
        PNoteInfo = &GridSlots;
    return PNoteInfo;
}

// ---- the velocity line: runs of slots First..Last, each with the fill
// that gave them their velocity. Runs do not overlap.
struct TVelocityRun {
    int64_t Last;
    int64_t V, S, T, Span;
    int32_t At(int64_t k) const {
        return int32_t(std::clamp<int64_t>(V + (k - S) * (T - V) / Span + (T - V) / 4, 0, 127));
    }
};
std::map<int64_t, TVelocityRun> VelocityLine; // by first slot

// What a slot and the grid's tables take, with the map's own bookkeeping.
constexpr int64_t BytesPerSlot = int64_t(sizeof(TNoteInfo)) + 48;
// The slot count at which the grid is weighed against the memory next.
int64_t SlotsWeighedAt = 1 << 16;
bool MemoryReported = false;

// Whether one slot more fits in half of the machine's memory; the grid is
// weighed each time it has doubled.
bool RoomForSlot() {
    const int64_t count = int64_t(GridSlots.size()) + 1;
    if (count < SlotsWeighedAt)
        return true;
    const int64_t memory = MachineMemory();
    const int64_t wanted = 2 * count * BytesPerSlot + int64_t(ChannelTable.size()) * int64_t(sizeof(TNoteChannels));
    if (memory > 0 && wanted > memory / 2) {
        if (!MemoryReported)
            XmlError("The score " + FileName + " is too long for this computer's memory: its time grid would need " +
                     "more than half of the memory");
        MemoryReported = true;
        return false;
    }
    SlotsWeighedAt = 2 * count;
    return true;
}

bool GraceIndexValid(int64_t i) { return i >= 0 && i <= NoteInfoGraceMax; }

} // namespace

// ---------------------------------------------------------------- slots

TNoteInfo& NoteInfoSlot(int64_t s) {
    static TNoteInfo scratch;
    if (s == CachedSlot && CachedInfo != nullptr)
        return *CachedInfo;
    TNoteInfoData& grid = *Grid();
    if (s < 0 || s > XmlSlotsMax) {
        scratch = TNoteInfo{}; // a write nobody will read
        return scratch;
    }
    auto at = grid.lower_bound(s);
    if (at == grid.end() || at->first != s) {
        if (!RoomForSlot()) {
            scratch = TNoteInfo{};
            return scratch;
        }
        at = grid.emplace_hint(at, s, TNoteInfo{});
        at->second.Velocity = NoteInfoLineVelocity(s);
    }
    HighestSlot = std::max(HighestSlot, s);
    CachedSlot = s;
    CachedInfo = &at->second;
    return at->second;
}

const TNoteInfo& NoteInfoPeek(int64_t s) {
    if (s == CachedSlot && CachedInfo != nullptr)
        return *CachedInfo;
    if (PNoteInfo == nullptr || s < 0 || s > HighestSlot)
        return EmptySlot;
    const auto at = PNoteInfo->find(s);
    return at == PNoteInfo->end() ? EmptySlot : at->second;
}

int64_t NoteInfoHighestSlot() { return HighestSlot; }

int64_t NoteInfoNextInUse(int64_t s) {
    const auto at = Grid()->lower_bound(s);
    return at == PNoteInfo->end() ? -1 : at->first;
}

int64_t NoteInfoSlotsInUse() { return int64_t(Grid()->size()); }

void NoteInfoMoveSlots(int64_t (*place)(int64_t k, int64_t param), int64_t param) {
    TNoteInfoData moved;
    for (auto& [k, info] : *Grid())
        moved.emplace_hint(moved.end(), place(k, param), info);
    GridSlots = std::move(moved);
    ForgetCache();
    if (!GridSlots.empty())
        HighestSlot = std::max(HighestSlot, GridSlots.rbegin()->first);
}

// ---------------------------------------------------------------- the velocity line

int64_t NoteInfoFillVelocity(int64_t from, int64_t to, int64_t v, int64_t s, int64_t t, int64_t span) {
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, XmlSlotsMax);
    if (from > to || span == 0)
        return 0;
    const TVelocityRun run{to, v, s, t, span};
    // The runs the new one overlaps keep their parts outside it.
    auto at = VelocityLine.lower_bound(from);
    if (at != VelocityLine.begin()) {
        auto before = std::prev(at);
        if (before->second.Last >= from) {
            const TVelocityRun old = before->second;
            before->second.Last = from - 1;
            if (old.Last > to) {
                TVelocityRun rest = old;
                VelocityLine.emplace_hint(at, to + 1, rest);
            }
        }
    }
    at = VelocityLine.lower_bound(from);
    while (at != VelocityLine.end() && at->first <= to) {
        if (at->second.Last > to) {
            const TVelocityRun rest = at->second;
            VelocityLine.erase(at);
            at = VelocityLine.emplace(to + 1, rest).first;
            break;
        }
        at = VelocityLine.erase(at);
    }
    VelocityLine.emplace_hint(at, from, run);
    // The slots in use take their velocity now.
    int64_t written = 0;
    if (PNoteInfo != nullptr)
        for (auto slot = PNoteInfo->lower_bound(from); slot != PNoteInfo->end() && slot->first <= to; ++slot) {
            slot->second.Velocity = run.At(slot->first);
            ++written;
        }
    return written;
}

int32_t NoteInfoLineVelocity(int64_t s) {
    auto at = VelocityLine.upper_bound(s);
    if (at == VelocityLine.begin())
        return 0;
    --at;
    return at->second.Last >= s ? at->second.At(s) : 0;
}

void NoteInfoShiftVelocity(int64_t delta) {
    std::map<int64_t, TVelocityRun> shifted;
    for (const auto& [first, run] : VelocityLine) {
        // A run and its ramp move as one: its slots keep their velocities.
        const TVelocityRun moved{run.Last + delta, run.V, run.S + delta, run.T, run.Span};
        if (moved.Last < 0 || first + delta > XmlSlotsMax)
            continue;
        shifted.emplace_hint(shifted.end(), std::max<int64_t>(first + delta, 0),
                             TVelocityRun{std::min(moved.Last, XmlSlotsMax), moved.V, moved.S, moved.T, moved.Span});
    }
    VelocityLine = std::move(shifted);
}

namespace {

// The channels of one slot's keys, as the slot holds them: one channel for
// all its keys (the keys being those of NotesOn, or of NotesOff and
// NotesTied), or tables when the keys use several.
class TChannelView {
public:
    explicit TChannelView(const TNoteInfo& slot) : slot_(slot) {
        if (slot.Channels > 0 && size_t(slot.Channels) < ChannelTable.size())
            table_ = &ChannelTable[size_t(slot.Channels)];
    }
    uint8_t On(int k) const { return table_ ? table_->ChannelOn[k] : slot_.NotesOn.Has(k) ? slot_.ChannelOnAll : 0; }
    uint8_t Off(int k) const {
        return table_ ? table_->ChannelOff[k] : (slot_.NotesOff | slot_.NotesTied).Has(k) ? slot_.ChannelOffAll : 0;
    }

private:
    const TNoteInfo& slot_;
    const TNoteChannels* table_ = nullptr;
};

// The tables of slot s, made from its shared channels when the slot has
// none yet; null when there is no room for them.
TNoteChannels* ChannelTables(TNoteInfo& slot) {
    if (slot.Channels > 0 && size_t(slot.Channels) < ChannelTable.size())
        return &ChannelTable[size_t(slot.Channels)];
    if (ChannelTable.size() > size_t(INT32_MAX - 1))
        return nullptr;
    const TChannelView shared(slot);
    TNoteChannels& made = ChannelTable.emplace_back();
    for (int k = 0; k < 128; ++k) {
        made.ChannelOn[k] = shared.On(k);
        made.ChannelOff[k] = shared.Off(k);
    }
    slot.Channels = int32_t(ChannelTable.size() - 1);
    return &made;
}

// Sets the channel of a key in one direction: into the slot's shared channel
// while the keys agree, else into its tables.
void SetChannel(int64_t s, int k, uint8_t channelPlusOne, uint8_t TNoteInfo::*shared,
                uint8_t (TNoteChannels::*tables)[128]) {
    if (s < 0 || s > XmlSlotsMax || !TKeySet::InRange(k))
        return;
    TNoteInfo& slot = NoteInfoSlot(s);
    if (slot.Channels == 0 && (slot.*shared == 0 || slot.*shared == channelPlusOne)) {
        slot.*shared = channelPlusOne;
        return;
    }
    if (TNoteChannels* table = ChannelTables(slot))
        (table->*tables)[k] = channelPlusOne;
}

} // namespace

uint8_t NoteInfoChannelOn(int64_t s, int k) { return TKeySet::InRange(k) ? TChannelView(NoteInfoPeek(s)).On(k) : 0; }
uint8_t NoteInfoChannelOff(int64_t s, int k) { return TKeySet::InRange(k) ? TChannelView(NoteInfoPeek(s)).Off(k) : 0; }

void NoteInfoSetChannelOn(int64_t s, int k, uint8_t channelPlusOne) {
    SetChannel(s, k, channelPlusOne, &TNoteInfo::ChannelOnAll, &TNoteChannels::ChannelOn);
}

void NoteInfoSetChannelOff(int64_t s, int k, uint8_t channelPlusOne) {
    SetChannel(s, k, channelPlusOne, &TNoteInfo::ChannelOffAll, &TNoteChannels::ChannelOff);
}

const std::string& NoteInfoLyric(int64_t s) {
    const int32_t i = NoteInfoPeek(s).Lyric;
    return i > 0 && size_t(i) < Lyrics.size() ? Lyrics[size_t(i)] : Lyrics[0];
}

void NoteInfoSetLyric(int64_t s, const std::string& text) {
    TNoteInfo& slot = NoteInfoSlot(s);
    if (slot.Lyric > 0 && size_t(slot.Lyric) < Lyrics.size()) {
        Lyrics[size_t(slot.Lyric)] = text;
    } else if (!text.empty()) {
        Lyrics.push_back(text);
        slot.Lyric = int32_t(Lyrics.size() - 1);
    }
}

namespace {
int64_t Generation = 0;
}

int64_t NoteInfoGeneration() { return Generation; }

int32_t NoteInfoAddTremolo(const TNoteTremolo& tremolo) {
    if (Tremolos.size() > TremolosMax)
        return 0;
    Tremolos.push_back(tremolo);
    return int32_t(Tremolos.size() - 1);
}

TNoteTremolo* NoteInfoTremolo(int32_t n) {
    return n > 0 && size_t(n) < Tremolos.size() ? &Tremolos[size_t(n)] : nullptr;
}

void NoteInfoAppendLyric(int64_t s, const std::string& text) {
    if (!text.empty())
        NoteInfoSetLyric(s, NoteInfoLyric(s) + text);
}

// ---------------------------------------------------------------- clear, grace merge, verses

void NoteInfoClear() {
    TXmlStateData& state = XmlStateData;
    Grid()->clear();
    ForgetCache();
    HighestSlot = -1;
    VelocityLine.clear();
    SlotsWeighedAt = 1 << 16;
    MemoryReported = false;
    ChannelTable.resize(1);
    ChannelTable.shrink_to_fit();
    Lyrics.resize(1);
    Tremolos.resize(1);
    ++Generation;
    state.TimePosition = 0;
    std::fill(std::begin(state.FermataInMeasure), std::end(state.FermataInMeasure), false);
    state.NoteIndex = 0;
    state.Segno.Count = 0;
    state.Coda.Count = 0;
    state.DaCapo.Count = 0;
}

void GraceNoteMerge(int64_t slot) {
    const int32_t n = NoteInfoGraceIndex - NoteInfoGraceIndexStart;
    if (n <= 0 || slot < 0 || slot > XmlSlotsMax)
        return;
    TNoteInfo& info = NoteInfoSlot(slot);
    if (info.GraceEnd < 1) {
        info.GraceEnd = NoteInfoGraceIndex;
        info.GraceStart = NoteInfoGraceIndexStart;
        return;
    }
    const int32_t m = info.GraceEnd - info.GraceStart;
    for (int32_t k = 1; k <= std::min(m, n); ++k) {
        const int64_t attached = int64_t(info.GraceEnd) - k;
        const int64_t pending = int64_t(NoteInfoGraceIndex) - k;
        if (!GraceIndexValid(attached) || !GraceIndexValid(pending))
            continue;
        const TKeySet both = NoteInfoGrace[attached].Pitches | NoteInfoGrace[pending].Pitches;
        NoteInfoGrace[m < n ? pending : attached].Pitches = both;
    }
    if (m < n) {
        info.GraceEnd = NoteInfoGraceIndex;
        info.GraceStart = NoteInfoGraceIndexStart;
    }
}

TVerseNumbers StringToVerseNumbers(const std::string& text) {
    TVerseNumbers verses;
    int64_t value = 0;
    auto add = [&] {
        if (value > 0 && value <= 255)
            verses.set(size_t(value));
        value = 0;
    };
    for (char c : text) {
        if (c >= '0' && c <= '9')
            value = std::min<int64_t>(value * 10 + (c - '0'), 1000); // anything above 255 stays too big
        else
            add();
    }
    add();
    return verses;
}

// ---------------------------------------------------------------- the note writer

namespace {

// Ticks of one grace or arpeggio step: a sixty-fourth note.
constexpr int64_t StepTicks = 30;
// A trill moves in 32nd notes, at most this many notes a second.
constexpr int64_t TrillStepTicks = 60;
constexpr int64_t TrillNotesPerSecond = 12;

// The writer of one track: the working variables of NoteInfoWrite and its
// nested routines. Nothing carries over to the next track.
class TNoteWriter {
public:
    TNoteWriter(TXmlStateData& state, TMidiData& image) : state_(state), image_(image) {
        const int32_t entry = state.ReadingEntry;
        offVelocity_ = entry >= 0 && entry <= XmlInstrumentTracksMax ? state.InstrumentVolume[entry] & 0x7F : 64;
        ticksPerQuarter_ = std::max<int64_t>(state.TicksPerQuarter, 1);
    }

    void Write() {
        XmlMidiWriteTimeSignature(image_, state_.Beats, state_.BeatType);
        XmlMidiWriteKeySignature(image_, StringToInt(state_.KeyFifths));

        const int64_t limit =
            std::clamp<int64_t>(state_.TimePosition + int64_t(state_.MaxBeats) * ticksPerQuarter_, 0, XmlSlotsMax);
        state_.SlotLimit = limit;
        // Slots not in use are empty and write nothing.
        const TNoteInfoData& grid = *PNoteInfo;
        scanBudget_ = 4 * int64_t(grid.size()) + 1000000;
        for (auto at = grid.begin(); at != grid.end() && at->first <= limit; ++at)
            WriteSlot(at->first, at->second);
        EndAllOrnaments();
    }

private:
    TXmlStateData& state_;
    TMidiData& image_;
    int64_t offVelocity_ = 64;
    int64_t ticksPerQuarter_ = 1;

    int64_t pending_ = 0;   // ticks before the next event
    int64_t lastSlot_ = 0;  // slot of the last note-on or note-off written
    int64_t leadIn_ = 480;  // every track starts one quarter late
    int64_t holdExtra_ = 0; // fermata: the ending note held longer
    int64_t gapExtra_ = 0;  // fermata: silence before the next note
    int64_t staccatoRemainder_ = 0;
    int64_t borrowed_ = 0; // time taken from a note ending at a slot with grace or arpeggio steps
    int64_t stepBudget_ = 0;
    int64_t arpeggioSteps_ = 0; // A
    int64_t graceSteps_ = 0;    // G
    int64_t steps_ = 0;         // M
    bool earlyOff_ = false;     // the last note-off went out 2 ticks early
    int64_t lastTempo_ = 120;

    enum TEffect { Vibrato, Scoop, Plop, Doit, Falloff, Bend, Trill, WavyLine, EffectCount };
    bool effects_[EffectCount] = {};
    int64_t effectKey_ = 0;
    int64_t effectUpper_ = -1; // the note a wavy line alternates with; -1: a semitone up
    int64_t effectVelocity_ = 0;

    // ---- ornaments played out: trills and tremolos
    //
    // A trill or tremolo repeats notes between the grid's slots, at a rate of
    // its own. Its events wait in a queue, stamped with their time in ticks of
    // the image (now_ is the time of the last event written), and every event
    // the grid writes first lets the queued ones before it out. The note-off
    // of one of an ornament's own keys (its owners) ends it: what it still
    // holds of other keys is let go there, and its queued events are dropped.
    struct TQueued {
        int64_t Time;
        int64_t Order; // events of one time go out in the order they were queued
        int32_t Ornament;
        uint8_t Status;
        uint8_t Key;
        uint8_t Velocity;
        bool operator>(const TQueued& o) const { return Time != o.Time ? Time > o.Time : Order > o.Order; }
    };
    struct TOrnament {
        uint8_t Channel = 0;
        TKeySet Owners;   // a note-off of one of these keys ends the ornament
        TKeySet Sounding; // keys the ornament holds down now
        bool Active = false;
    };
    int64_t now_ = 0;
    std::priority_queue<TQueued, std::vector<TQueued>, std::greater<TQueued>> queue_;
    int64_t queued_ = 0; // events queued and not yet written or dropped
    int64_t order_ = 0;
    std::vector<TOrnament> ornaments_;
    std::vector<int32_t> active_; // the ornaments not ended yet
    int64_t scanBudget_ = 0;      // grid slots the searches for an ornament's end may still look at

    void Bytes(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            XmlMidiWriteByte(image_, b);
    }
    // Writes the delta of the next event: first the queued events before it.
    void Delta(int64_t ticks) {
        const int64_t target = now_ + ticks;
        while (!queue_.empty() && queue_.top().Time < target) {
            const TQueued e = queue_.top();
            queue_.pop();
            --queued_;
            TOrnament& o = ornaments_[size_t(e.Ornament)];
            if (!o.Active)
                continue;
            XmlMidiWriteValue(image_, e.Time - now_);
            now_ = e.Time;
            Bytes({e.Status, e.Key, e.Velocity});
            if ((e.Status & 0xF0) == 0x90)
                o.Sounding.Include(e.Key);
            else
                o.Sounding.Exclude(e.Key);
        }
        XmlMidiWriteValue(image_, target - now_);
        now_ = target;
    }
    uint8_t Channel() const { return uint8_t(state_.NoteChannel & 0x0F); }
    static uint8_t Data(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 127)); }
    int64_t Ticks(int64_t slots) const { return slots * 480 / ticksPerQuarter_; }

    void ChannelFrom(uint8_t channelPlusOne) {
        if (channelPlusOne > 0)
            state_.NoteChannel = channelPlusOne - 1;
    }

    void WriteSlot(int64_t s, const TNoteInfo& slot) {
        if (slot.FermataHold) {
            holdExtra_ += 480;
            gapExtra_ += 240;
        }
        if (slot.FermataRests > 0)
            leadIn_ += 720 * int64_t(slot.FermataRests);
        SetNumberOfArpeggiateAndGrace(slot);
        if (!slot.NotesOff.Empty() || !slot.NotesTied.Empty())
            NoteOffs(s, slot, TChannelView(slot));
        // A grace run also sounds where no note follows it (at the part's end).
        if (!slot.NotesOn.Empty() || graceSteps_ > 0) {
            NoteOns(s, slot, TChannelView(slot));
        } else if (MeasureDue(slot)) {
            pending_ = Ticks(s - lastSlot_) + gapExtra_ + holdExtra_ + leadIn_ + staccatoRemainder_;
            gapExtra_ = holdExtra_ = leadIn_ = staccatoRemainder_ = 0;
            MeasureMark(s, slot);
        }
    }

    // A measure starts at this slot: its number goes out at the slot's time,
    // before the slot's notes, as a cue point of three bytes.
    // Every reading of a measure has its mark, a measure repeated onto
    // itself too.
    bool MeasureDue(const TNoteInfo& slot) const { return slot.Measure > 0; }
    void MeasureMark(int64_t s, const TNoteInfo& slot) {
        DeltaToSlot();
        const int64_t m = slot.Measure;
        Bytes({0xFF, 0x07, 0x03, uint8_t(m >> 16), uint8_t(m >> 8), uint8_t(m)});
        lastSlot_ = s;
    }
    // The pending delta, and the 2 ticks an early note-off took from it.
    void DeltaToSlot() {
        if (earlyOff_) {
            earlyOff_ = false;
            Delta(pending_ + 2);
        } else {
            Delta(pending_);
        }
        pending_ = 0;
    }

    void SetNumberOfArpeggiateAndGrace(const TNoteInfo& slot) {
        arpeggioSteps_ = slot.ArpeggioChord ? std::max(slot.NotesArpeggio.Count() - 1, 0) : 0;
        graceSteps_ = std::max<int64_t>(int64_t(slot.GraceEnd) - slot.GraceStart, 0);
        steps_ = std::max(arpeggioSteps_, graceSteps_);
        stepBudget_ = steps_ * StepTicks;
    }

    void NoteOffs(int64_t s, const TNoteInfo& slot, const TChannelView& channels) {
        pending_ = Ticks(s - lastSlot_);
        if (slot.StaccatoEnd) {
            staccatoRemainder_ = pending_ / 2;
            pending_ -= staccatoRemainder_;
        }
        pending_ += holdExtra_;
        holdExtra_ = 0;
        if (stepBudget_ > 0 && pending_ > stepBudget_) {
            pending_ -= stepBudget_;
            borrowed_ += stepBudget_;
            stepBudget_ = 0;
        }
        pending_ += leadIn_;
        leadIn_ = 0;

        const TKeySet ending = slot.NotesOff | (slot.NotesTied & ~slot.NotesOn);
        ending.ForEach([&](int k) {
            ChannelFrom(channels.Off(k));
            RenderEffect();
            if (!earlyOff_ && pending_ > 2) {
                earlyOff_ = true;
                Delta(pending_ - 2);
            } else {
                Delta(pending_);
            }
            EndOrnaments(Channel(), k);
            Bytes({uint8_t(0x80 + Channel()), uint8_t(k), uint8_t(offVelocity_)});
            pending_ = 0;
            lastSlot_ = s;
        });
    }

    void NoteOns(int64_t s, const TNoteInfo& slot, const TChannelView& channels) {
        pending_ = Ticks(s - lastSlot_) + gapExtra_ + holdExtra_;
        gapExtra_ = 0;
        holdExtra_ = 0;
        pending_ += leadIn_;
        leadIn_ = 0;

        // The arpeggio's keys in ascending order (descending when it rolls
        // down); a key that continues a tie is not struck again.
        int arpeggio[128];
        int arpeggioCount = 0;
        (slot.NotesArpeggio & ~slot.NotesTied).ForEach([&](int k) { arpeggio[arpeggioCount++] = k; });
        if (slot.ArpeggioDown)
            std::reverse(arpeggio, arpeggio + arpeggioCount);
        int played = 0;
        if (steps_ > 0)
            played = FreeGraceNotes(s, slot, channels, arpeggio, slot.ArpeggioChord ? arpeggioCount : 0);
        pending_ += staccatoRemainder_;
        staccatoRemainder_ = 0;
        if (MeasureDue(slot)) {
            // A tempo change still goes out at the event before the beat.
            Tempo(slot);
            MeasureMark(s, slot);
        }

        // Every key with a channel sets the channel in ascending key order, as
        // the keys that start here are struck.
        for (int k = 0; k < 128; ++k) {
            ChannelFrom(channels.On(k));
            if (played < arpeggioCount && arpeggio[played] == k) {
                HandleOnNote(s, slot, k);
                ++played;
            }
        }
        // An ornament's figure may start on another note than its own.
        const TFigure figure = FigureOf(s, slot);
        const TKeySet others = slot.NotesOn & ~slot.NotesTied & ~slot.NotesArpeggio;
        for (int k = 0; k < 128; ++k) {
            ChannelFrom(channels.On(k));
            if (others.Has(k)) {
                HandleOnNote(s, slot, figure.Count > 0 && k == figure.Main ? figure.Keys[0] : k);
                effectKey_ = k;
                effectVelocity_ = slot.Velocity;
            }
        }

        const std::string& lyric = NoteInfoLyric(s);
        if (!lyric.empty())
            XmlMidiWriteMetaText(image_, 0x05, UtfToCodePage(lyric));

        // The note's own key and the note it alternates with, when the note
        // routine gave them (a wavy line on a chord alternates its own note).
        auto alternation = [&] {
            if (TKeySet::InRange(slot.AttributeValue1) && TKeySet::InRange(slot.AttributeValue2) &&
                slot.NotesOn.Has(slot.AttributeValue1)) {
                effectKey_ = slot.AttributeValue1;
                effectUpper_ = slot.AttributeValue2;
            } else {
                effectUpper_ = -1;
            }
        };
        switch (slot.Attribute) {
        case AttributeVibrato:
            effects_[Vibrato] = true;
            effectKey_ = slot.AttributeValue1;
            effectVelocity_ = slot.AttributeValue2;
            break;
        case AttributeTrill: PlayTrill(s, slot, channels); break;
        case AttributeTremolo: PlayTremolo(s, slot, channels); break;
        case AttributeTurn:
        case AttributeDelayedTurn:
        case AttributeInvertedTurn:
        case AttributeMordent:
        case AttributeInvertedMordent:
        case AttributeSchleifer:
            if (figure.Count > 0)
                PlayFigure(figure, slot, channels);
            break;
        case AttributeWavyLine:
            effects_[WavyLine] = true;
            alternation();
            break;
        case AttributeScoop: effects_[Scoop] = true; break;
        case AttributePlop: effects_[Plop] = true; break;
        case AttributeDoit: effects_[Doit] = true; break;
        case AttributeFalloff: effects_[Falloff] = true; break;
        case AttributeBend:
            effects_[Bend] = true;
            effectKey_ = slot.AttributeValue1;
            effectVelocity_ = slot.AttributeValue2;
            break;
        default: break;
        }
    }

    // The steps before the beat of slot s: the grace run, and the arpeggio
    // keys below the highest one. There are M steps; the grace run takes the
    // last G of them and ends on the beat, the arpeggio keys take the last
    // ones so that the highest key falls on the beat. A step lasts 30 ticks,
    // taken from the note that ended here (borrowed) or the rest before; when
    // there is less time, the steps are shortened so that the beat stays where
    // it is. Returns how many arpeggio keys were struck.
    int FreeGraceNotes(int64_t s, const TNoteInfo& slot, const TChannelView& channels, const int* arpeggio,
                       int arpeggioCount) {
        const int64_t M = steps_;
        const int64_t G = graceSteps_;
        const int64_t available = pending_ + leadIn_ + borrowed_ + staccatoRemainder_;
        const int64_t step = available >= M * StepTicks ? StepTicks : std::max<int64_t>(available, 0) / M;
        pending_ = available - M * step;
        leadIn_ = borrowed_ = staccatoRemainder_ = 0;

        const int64_t graceFirst = M - G; // the step where the grace run starts
        const int64_t arpeggioFirst = M - (arpeggioCount - 1);
        const int64_t g0 = slot.GraceStart;
        // The grace run keeps the channel in force before the slot's keys,
        // and every grace note it strikes it also ends on that channel.
        const uint8_t graceChannel = Channel();
        TKeySet sounding; // grace notes struck and not yet ended
        TKeySet struck;   // arpeggio keys struck so far
        auto graceEvent = [&](uint8_t status, int k) {
            Delta(pending_);
            pending_ = 0;
            Bytes({uint8_t(status + graceChannel), uint8_t(k), Data(slot.Velocity)});
        };
        auto graceStep = [&](int64_t i, bool on) {
            if (!GraceIndexValid(i))
                return;
            NoteInfoGrace[i].Pitches.ForEach([&](int k) {
                if (on) {
                    if (!struck.Has(k)) {
                        graceEvent(0x90, k);
                        sounding.Include(k);
                    }
                } else if (sounding.Has(k)) {
                    graceEvent(0x80, k);
                    sounding.Exclude(k);
                }
            });
        };
        int played = 0;
        for (int64_t t = 0; t <= M; ++t) {
            if (t > 0)
                pending_ += step;
            const int64_t ending = t - 1 - graceFirst;
            if (ending >= 0 && ending < G)
                graceStep(g0 + ending, false);
            const int64_t starting = t - graceFirst;
            if (t < M && starting >= 0 && starting < G)
                graceStep(g0 + starting, true);
            // The highest arpeggio key is struck on the beat with the rest. A
            // grace note of the same key ends first, and is not struck again
            // while the chord's note sounds, so that it cannot cut it short.
            if (t < M && t >= arpeggioFirst && played < arpeggioCount - 1) {
                const int k = arpeggio[played++];
                struck.Include(k);
                if (sounding.Has(k)) {
                    graceEvent(0x80, k);
                    sounding.Exclude(k);
                }
                ChannelFrom(channels.On(k));
                HandleOnNote(s, slot, k);
            }
        }
        if (G > 0) {
            pending_ = 0;
            lastSlot_ = s;
        }
        return played;
    }

    void Tempo(const TNoteInfo& slot) {
        if (slot.Tempo > 0 && slot.Tempo != lastTempo_) {
            lastTempo_ = slot.Tempo;
            XmlMidiWriteTempo(image_, slot.Tempo, state_.Swing);
        }
    }

    void HandleOnNote(int64_t s, const TNoteInfo& slot, int k) {
        Tempo(slot);
        DeltaToSlot();
        if (state_.Microtones) {
            const int64_t v = std::clamp<int64_t>(int64_t(slot.PitchBend) + 8192, 0, 16383);
            Bytes({uint8_t(0xE0 + Channel()), uint8_t(v % 128), uint8_t(v / 128), 0x00});
        }
        Bytes({uint8_t(0x90 + Channel()), uint8_t(k), Data(slot.Velocity)});
        pending_ = 0;
        lastSlot_ = s;
    }

    // ---- effects, rendered at the first note-off after their note started

    void PitchBendEvent(int64_t delta, int64_t value) {
        Delta(delta);
        Bytes({uint8_t(0xE0 + Channel()), 0x00, Data(value)});
    }

    // A run of 30 bends from start by increment, step ticks apart, opened at
    // once by the bend first and closed by the centre after the rest of D.
    void BendRun(int64_t first, int64_t start, int64_t increment) {
        const int64_t step = pending_ / 32;
        PitchBendEvent(0, first);
        for (int i = 0; i < 30; ++i) {
            PitchBendEvent(step, start + i * increment);
            pending_ -= step;
        }
        PitchBendEvent(pending_, 64);
        pending_ = 0;
    }

    // r alternations of the effect key and its upper neighbour (the key itself
    // on the drum channel, a roll).
    void Alternate(int64_t divisor) {
        const int64_t r = Channel() == 9 ? 12 : 4;
        const int64_t step = pending_ / (divisor * r + 1);
        const uint8_t key = Data(effectKey_);
        const uint8_t upper = Channel() == 9 ? key : Data(effectUpper_ >= 0 ? effectUpper_ : effectKey_ + 1);
        const uint8_t velocity = Data(effectVelocity_);
        const uint8_t on = uint8_t(0x90 + Channel()), off = uint8_t(0x80 + Channel());
        for (int64_t i = 0; i < r; ++i) {
            Delta(step);
            Bytes({off, key, velocity, 0x00, on, upper, velocity});
            Delta(step);
            Bytes({off, upper, velocity, 0x00, on, key, velocity});
            pending_ -= 2 * step;
        }
    }

    // ---- trills and tremolos

    // The slot where the note of key k starting at slot s ends, through its
    // ties; -1 when it cannot be found within the search's budget.
    int64_t EndOf(int k, int64_t s) {
        const TNoteInfoData& grid = *PNoteInfo;
        for (auto at = grid.upper_bound(s); at != grid.end() && scanBudget_ > 0; ++at, --scanBudget_) {
            const TNoteInfo& slot = at->second;
            if (slot.NotesOff.Has(k) || (slot.NotesTied.Has(k) && !slot.NotesOn.Has(k)))
                return at->first;
        }
        return -1;
    }

    // Whether an ornament of n more events is played out: one ornament adds
    // at most OrnamentEventsMax events (a hostile note length would make a
    // trill of millions), and the image keeps room for the notes of later
    // tracks. An ornament left out still sounds its note, once.
    static constexpr int64_t OrnamentEventsMax = 75000;
    bool RoomFor(int64_t n) const {
        return n <= OrnamentEventsMax && image_.Length + 4 * (queued_ + n) < image_.Limit * 3 / 4;
    }

    // A new ornament on channel, holding its owner keys down.
    int32_t StartOrnament(uint8_t channel, const TKeySet& owners) {
        TOrnament o;
        o.Channel = channel;
        o.Owners = owners;
        o.Sounding = owners;
        o.Active = true;
        ornaments_.push_back(o);
        active_.push_back(int32_t(ornaments_.size() - 1));
        return int32_t(ornaments_.size() - 1);
    }

    void Queue(int32_t ornament, int64_t time, uint8_t status, int key, int64_t velocity) {
        queue_.push({time, order_++, ornament, status, uint8_t(key), Data(velocity)});
        ++queued_;
    }

    // The note-off of key on channel: every ornament it owns ends here.
    // The delta before it is written; the note-off follows at once.
    void EndOrnaments(uint8_t channel, int key) {
        for (size_t i = 0; i < active_.size();) {
            TOrnament& o = ornaments_[size_t(active_[i])];
            if (o.Channel != channel || !o.Owners.Has(key)) {
                ++i;
                continue;
            }
            o.Active = false;
            (o.Sounding & ~o.Owners).ForEach([&](int k) {
                Bytes({uint8_t(0x80 + o.Channel), uint8_t(k), uint8_t(offVelocity_)});
                XmlMidiWriteValue(image_, 0);
            });
            active_[i] = active_.back();
            active_.pop_back();
        }
    }

    // The end of the track: what an ornament still holds is let go.
    void EndAllOrnaments() {
        for (const int32_t i : active_) {
            TOrnament& o = ornaments_[size_t(i)];
            o.Active = false;
            o.Sounding.ForEach([&](int k) {
                XmlMidiWriteValue(image_, 0);
                Bytes({uint8_t(0x80 + o.Channel), uint8_t(k), uint8_t(offVelocity_)});
            });
        }
        active_.clear();
        queue_ = {};
        queued_ = 0;
    }

    // The channel key k was struck on at a slot.
    uint8_t ChannelOf(const TChannelView& channels, int k) const {
        const uint8_t c = channels.On(k);
        return c > 0 ? uint8_t((c - 1) & 0x0F) : Channel();
    }

    // The step of a trill at the tempo of slot: a 32nd note, or at most
    // TrillNotesPerSecond a second.
    int64_t TrillStep(const TNoteInfo& slot) const {
        const int64_t tempo = std::max<int64_t>(slot.Tempo > 0 ? slot.Tempo : lastTempo_, 1);
        return std::max<int64_t>(TrillStepTicks,
                                 (480 * tempo + 60 * TrillNotesPerSecond - 1) / (60 * TrillNotesPerSecond));
    }

    // The figure of a mordent, turn or schleifer: its keys and when each
    // starts (ticks after the note's start); the last key is the note's own
    // and lasts to its end. Count 0: no figure (no neighbour there, a drum,
    // a note too short for it, no room in the image).
    struct TFigure {
        int Main = -1;
        int Count = 0;
        int Keys[5] = {};
        int64_t Times[5] = {};
    };
    TFigure FigureOf(int64_t s, const TNoteInfo& slot) {
        TFigure f;
        const TAttribute a = slot.Attribute;
        if (a != AttributeTurn && a != AttributeDelayedTurn && a != AttributeInvertedTurn && a != AttributeMordent &&
            a != AttributeInvertedMordent && a != AttributeSchleifer)
            return f;
        const int k = slot.AttributeValue1;
        // The note's own key struck here, not by an arpeggio (which strikes it
        // before the beat), and not on the drums.
        if (!TKeySet::InRange(k) || !(slot.NotesOn & ~slot.NotesTied & ~slot.NotesArpeggio).Has(k) ||
            ChannelOf(TChannelView(slot), k) == 9)
            return f;
        const TOrnamentNeighbours n = TOrnamentNeighbours::Unpack(slot.AttributeValue2);
        int keys[5];
        int count = 0;
        switch (a) {
        case AttributeMordent: keys[0] = k, keys[1] = n.Lower, keys[2] = k, count = 3; break;
        case AttributeInvertedMordent: keys[0] = k, keys[1] = n.Upper, keys[2] = k, count = 3; break;
        case AttributeSchleifer: keys[0] = n.Lower2, keys[1] = n.Lower, keys[2] = k, count = 3; break;
        case AttributeInvertedTurn: keys[0] = n.Lower, keys[1] = k, keys[2] = n.Upper, keys[3] = k, count = 4; break;
        default: // a turn, or the turn after the note of a delayed turn
            keys[0] = n.Upper, keys[1] = k, keys[2] = n.Lower, keys[3] = k, count = 4;
            break;
        }
        // A neighbour that another note of the slot strikes would cut that
        // note short: the note then sounds alone, as it does where the
        // image has no room left for the figure.
        for (int i = 0; i < count; ++i)
            if (!TKeySet::InRange(keys[i]) || (keys[i] != k && slot.NotesOn.Has(keys[i])))
                return f;
        if (!RoomFor(2 * count))
            return f;
        const int64_t end = EndOf(k, s);
        if (end < 0)
            return f;
        const int64_t length = Ticks(end - s);
        // A delayed turn starts half way through the note, after the note.
        const bool delayed = a == AttributeDelayedTurn;
        const int64_t start = delayed ? length / 2 : 0;
        const int64_t step = std::min(TrillStep(slot), (length - start) / count);
        if (step < 1)
            return f;
        f.Main = k;
        if (delayed)
            f.Keys[f.Count] = k, f.Times[f.Count++] = 0;
        for (int i = 0; i < count; ++i)
            f.Keys[f.Count] = keys[i], f.Times[f.Count++] = start + i * step;
        return f;
    }

    // Plays a figure out after its first key was struck: each key gives way
    // to the next at its time, and the last (the note's own) lasts until the
    // note ends.
    void PlayFigure(const TFigure& f, const TNoteInfo& slot, const TChannelView& channels) {
        const uint8_t channel = ChannelOf(channels, f.Main);
        TKeySet owners;
        owners.Include(f.Main);
        const int32_t o = StartOrnament(channel, owners);
        ornaments_[size_t(o)].Sounding = TKeySet{};
        ornaments_[size_t(o)].Sounding.Include(f.Keys[0]);
        for (int i = 1; i < f.Count; ++i) {
            if (f.Keys[i] == f.Keys[i - 1])
                continue;
            Queue(o, now_ + f.Times[i], uint8_t(0x80 + channel), f.Keys[i - 1], offVelocity_);
            Queue(o, now_ + f.Times[i], uint8_t(0x90 + channel), f.Keys[i], slot.Velocity);
        }
    }

    // A trill: the note (AttributeValue1) and the note above it in the scale
    // (AttributeValue2) alternate over the whole sounding length of the note,
    // ties included, in 32nd notes, or at most TrillNotesPerSecond a second
    // when the tempo makes 32nds faster. It starts and ends on the note
    // itself.
    void PlayTrill(int64_t s, const TNoteInfo& slot, const TChannelView& channels) {
        const int64_t k = slot.AttributeValue1, upper = slot.AttributeValue2;
        const bool named = TKeySet::InRange(k) && TKeySet::InRange(upper) && (slot.NotesOn & ~slot.NotesTied).Has(k);
        const uint8_t channel = named ? ChannelOf(channels, int(k)) : Channel();
        if (!named || channel == 9 || upper == k) {
            // A trill on a drum is a roll; without its notes (a grid not
            // made by the note routine) the trill is the short alternation
            // with the semitone above the highest key.
            effects_[Trill] = true;
            effectUpper_ = -1;
            return;
        }
        const int64_t end = EndOf(int(k), s);
        if (end < 0)
            return;
        const int64_t step = TrillStep(slot);
        int64_t steps = Ticks(end - s) / step;
        if (steps % 2 == 0)
            --steps; // the last step is the note's own
        if (steps < 3 || !RoomFor(2 * steps))
            return;
        TKeySet owners;
        owners.Include(k);
        const int32_t o = StartOrnament(channel, owners);
        for (int64_t i = 1; i < steps; ++i) {
            const int64_t from = i % 2 ? k : upper, to = i % 2 ? upper : k;
            Queue(o, now_ + i * step, uint8_t(0x80 + channel), int(from), offVelocity_);
            Queue(o, now_ + i * step, uint8_t(0x90 + channel), int(to), slot.Velocity);
        }
    }

    // A tremolo (the tremolo table's entry AttributeValue2): a single-note
    // tremolo strikes its keys again at every step until they end; a
    // two-note tremolo alternates its first and second keys, the note
    // routine having made the first keys last as long as both.
    void PlayTremolo(int64_t s, const TNoteInfo& slot, const TChannelView& channels) {
        const TNoteTremolo* tremolo = NoteInfoTremolo(slot.AttributeValue2);
        if (tremolo == nullptr || tremolo->Step16 < 16)
            return;
        const TKeySet first = tremolo->First & slot.NotesOn & ~slot.NotesTied;
        int lowest = -1;
        first.ForEach([&](int k) { lowest = lowest < 0 ? k : lowest; });
        if (lowest < 0)
            return;
        const int64_t end = EndOf(lowest, s);
        if (end < 0)
            return;
        const int64_t length = Ticks(end - s);
        const int64_t steps = (length * 16 - 1) / tremolo->Step16 + 1; // the note's own step included
        const int64_t keys = first.Count() + tremolo->Second.Count();
        if (steps < 2 || !RoomFor(steps * keys))
            return;
        const uint8_t channel = ChannelOf(channels, lowest);
        const int32_t o = StartOrnament(channel, first);
        const bool two = !tremolo->Second.Empty();
        for (int64_t i = 1; i < steps; ++i) {
            const int64_t time = now_ + i * tremolo->Step16 / 16;
            const TKeySet& from = two && i % 2 == 0 ? tremolo->Second : first;
            const TKeySet& to = two && i % 2 == 1 ? tremolo->Second : first;
            from.ForEach([&](int k) { Queue(o, time, uint8_t(0x80 + channel), k, offVelocity_); });
            to.ForEach([&](int k) { Queue(o, time, uint8_t(0x90 + channel), k, slot.Velocity); });
        }
    }

    void RenderEffect() {
        const int64_t D = pending_;
        if (effects_[Vibrato] && effectKey_ >= 1 && D >= 8 * effectKey_ + 1) {
            effects_[Vibrato] = false;
            const int64_t cycles = effectKey_;
            const int64_t step = D / (8 * cycles + 1);
            const int64_t u = std::min<int64_t>(std::max<int64_t>(effectVelocity_ * 127 / 800, 0), 31) / 2;
            const int64_t shape[8] = {64 + u, 64 + 2 * u, 64 + 3 * u, 64 + 4 * u, 64 + 3 * u, 64 + 2 * u, 64 + u, 64};
            for (int64_t c = 0; c < cycles; ++c) {
                for (int64_t b : shape)
                    PitchBendEvent(step, b);
                pending_ -= 8 * step;
            }
        } else if (effects_[Scoop] && D > 67) {
            effects_[Scoop] = false;
            BendRun(0, 2, 2);
        } else if (effects_[Plop] && D > 67) {
            effects_[Plop] = false;
            BendRun(64, 62, -2);
        } else if (effects_[Doit] && D > 67) {
            effects_[Doit] = false;
            BendRun(64, 66, 2);
        } else if (effects_[Falloff] && D > 67) {
            effects_[Falloff] = false;
            BendRun(64, 62, -2);
        } else if (effects_[Bend] && D > 67) {
            effects_[Bend] = false;
            const int64_t n = std::min<int64_t>(std::max<int64_t>(effectKey_, 10), 63);
            const int64_t step = D * 2 / (n * 3);
            PitchBendEvent(0, 64);
            for (int64_t i = 1; i <= n; ++i) {
                PitchBendEvent(step, 64 + i);
                pending_ -= step;
            }
            PitchBendEvent(pending_, 64);
            pending_ = 0;
        } else if (effects_[Trill] && D > 27) {
            effects_[Trill] = false;
            Alternate(3);
        } else if (effects_[WavyLine] && D > 27) {
            effects_[WavyLine] = false;
            Alternate(2);
        }
    }
};

} // namespace

void NoteInfoWrite(TMidiData& image) {
    Grid();
    TNoteWriter(XmlStateData, image).Write();
}

} // namespace UnitXml
