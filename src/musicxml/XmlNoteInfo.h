// The time grid of the part being converted, the grace table beside it, and
// the note writer that turns a filled grid into the track's events.
//
// The grid has one slot per grid tick (TicksPerQuarter slots per quarter
// note). The note routines enter notes into it; NoteInfoWrite then walks it
// from slot 0 and appends note-ons and note-offs in time order, grace steps
// and arpeggio steps just before their beat, pitch-bend and note sequences
// for ornaments, tempo changes, measure numbers and lyric syllables.
//
// Memory follows the music, not the length of the part: the grid holds only
// the slots in use (where something starts, ends or is marked), in slot
// order, and every pass over it visits those alone. The velocity that
// dynamics and wedges give to every slot of a span is kept as runs beside
// the grid (the velocity line): a slot takes its velocity from the line when
// it comes into use, and a fill writes the slots already in use. A slot is
// plain data (its lyric text and channel tables live in tables outside the
// grid). Whoever copies slots copies these references: a copied slot must
// not be edited through both copies.
#pragma once

#include "XmlStateData.h"
#include "model/UnitMidiDefinitions.h"

#include <bitset>
#include <cstdint>
#include <map>
#include <string>

namespace UnitXml {

// A set of MIDI keys 0..127. Keys outside that range are never members.
struct TKeySet {
    uint64_t Bits[2] = {0, 0};

    static bool InRange(int64_t k) { return k >= 0 && k <= 127; }
    bool Has(int64_t k) const { return InRange(k) && ((Bits[k >> 6] >> (k & 63)) & 1u); }
    void Include(int64_t k) {
        if (InRange(k))
            Bits[k >> 6] |= uint64_t(1) << (k & 63);
    }
    void Exclude(int64_t k) {
        if (InRange(k))
            Bits[k >> 6] &= ~(uint64_t(1) << (k & 63));
    }
    bool Empty() const { return (Bits[0] | Bits[1]) == 0; }
    int Count() const { return __builtin_popcountll(Bits[0]) + __builtin_popcountll(Bits[1]); }
    TKeySet operator|(const TKeySet& o) const { return {{Bits[0] | o.Bits[0], Bits[1] | o.Bits[1]}}; }
    TKeySet operator&(const TKeySet& o) const { return {{Bits[0] & o.Bits[0], Bits[1] & o.Bits[1]}}; }
    TKeySet operator~() const { return {{~Bits[0], ~Bits[1]}}; }
    bool operator==(const TKeySet&) const = default;

    // Calls f(k) for every member, in ascending key order.
    template <class F> void ForEach(F&& f) const {
        for (int w = 0; w < 2; ++w)
            for (uint64_t b = Bits[w]; b != 0; b &= b - 1)
                f(w * 64 + __builtin_ctzll(b));
    }
};

// One slot of the time grid: what starts, ends and continues at one grid
// tick. All zero is an empty slot. The slot's lyric text lives beside the grid
// (NoteInfoLyric), and so do per-key channel tables for the few slots whose
// keys use more than one channel (NoteInfoChannelOn): a slot stays small, and
// most slots only carry a velocity.
struct TNoteInfo {
    TKeySet NotesOn;       // keys whose note starts here
    TKeySet NotesOff;      // keys whose note ends here
    TKeySet NotesTied;     // keys that reach here tied and go on into a note starting here
    TKeySet NotesArpeggio; // keys of an arpeggiated chord starting here
    TAttribute Attribute;  // ornament or effect of the note starting here
    int32_t AttributeValue1;
    int32_t AttributeValue2;
    int32_t Velocity;      // 0..127, filled from dynamics
    bool FermataHold;      // a note with a fermata, breath mark or caesura ends here
    bool StaccatoEnd;      // a staccato note ends here
    bool ArpeggioChord;    // an arpeggiated chord starts here
    bool ArpeggioDown;     // ... and rolls downwards, its lowest key on the beat
    int32_t FermataRests;  // fermata rests to wait before the notes of this slot
    int32_t GraceEnd;      // end (exclusive) of this slot's grace run; 0 = none
    int32_t GraceStart;    // start of this slot's grace run
    int32_t PitchBend;     // microtone bend of the note starting here, 1/4096 semitone
    int32_t Tempo;         // tempo in force at the note starting here; 0 = none
    int32_t Measure;       // measure number recorded here; 0 = none
    int32_t Lyric;         // the text sung here: index in the lyric table; 0 = none
    uint8_t ChannelOnAll;  // MIDI channel + 1 of every key starting here, while they share one
    uint8_t ChannelOffAll; // MIDI channel + 1 of every key ending here, while they share one
    int32_t Channels;      // index of the slot's channel tables once its keys use several; 0 = none
};

// The channel tables of a slot whose keys use several channels.
struct TNoteChannels {
    uint8_t ChannelOn[128];  // per key starting here: MIDI channel + 1 (0 = none)
    uint8_t ChannelOff[128]; // per key ending here: MIDI channel + 1
};

// The grid: the slots in use, by slot number 0..XmlSlotsMax.
using TNoteInfoData = std::map<int64_t, TNoteInfo>;

// One grace step: the keys sounding in it.
struct TNoteInfoGrace {
    TKeySet Pitches;
};

constexpr int32_t NoteInfoGraceMax = 1000; // grace entries 0..1000
extern TNoteInfoGrace NoteInfoGrace[NoteInfoGraceMax + 1];

// A tremolo of the grid, named by the slot where it starts (Attribute
// AttributeTremolo, AttributeValue2 its number): the keys it repeats (First)
// and, for a two-note tremolo, the keys it alternates them with (Second),
// one step every Step16 / 16 ticks of the image.
struct TNoteTremolo {
    TKeySet First;
    TKeySet Second;
    int64_t Step16 = 0;
};

// A set of lyric verse numbers 1..255.
using TVerseNumbers = std::bitset<256>;

// ---------------------------------------------------------------- slots

// Slot s for writing (0 <= s <= XmlSlotsMax; callers check). Puts the slot
// in use, with the velocity the line gives it, and raises the highest slot
// in use. A grid that would need more than half of the machine's memory is
// reported before it grows ("... is too long for this computer's memory"),
// and the write goes nowhere.
TNoteInfo& NoteInfoSlot(int64_t s);
// Slot s for reading; an empty slot when s is not in use.
const TNoteInfo& NoteInfoPeek(int64_t s);
// The highest slot written since the last NoteInfoClear, or -1.
int64_t NoteInfoHighestSlot();
// The first slot in use at or after s, or -1 when there is none.
int64_t NoteInfoNextInUse(int64_t s);
// The number of slots in use.
int64_t NoteInfoSlotsInUse();
// Moves every slot in use from k to place(k), a mapping that keeps the
// slots' order and never lands two on one slot (the pickup shift, the swing
// stretch). The velocity line is left as it was: callers move it themselves.
void NoteInfoMoveSlots(int64_t (*place)(int64_t k, int64_t param), int64_t param);

// ---------------------------------------------------------------- the velocity line

// Gives the slots from..to (both included) the velocity
// clamp(v + (k - s) * (t - v) / span + (t - v) / 4, 0, 127) for slot k: a
// constant v when t equals v (a dynamics mark), else a wedge's ramp from
// slot s towards t. Later fills replace earlier ones where they meet.
// Returns the number of slots in use that the fill wrote.
int64_t NoteInfoFillVelocity(int64_t from, int64_t to, int64_t v, int64_t s, int64_t t, int64_t span);
// The velocity the line gives slot s (0 where no fill reached).
int32_t NoteInfoLineVelocity(int64_t s);
// Moves the whole line up by delta slots (the pickup shift): the slots below
// delta have no velocity.
void NoteInfoShiftVelocity(int64_t delta);

// MIDI channel + 1 of key k starting (On) or ending (Off) at slot s; 0 = none.
uint8_t NoteInfoChannelOn(int64_t s, int k);
uint8_t NoteInfoChannelOff(int64_t s, int k);
// Sets the channel (+ 1) of key k starting or ending at slot s. The key is
// already in the slot's NotesOn (for On) or NotesOff or NotesTied (for Off).
void NoteInfoSetChannelOn(int64_t s, int k, uint8_t channelPlusOne);
void NoteInfoSetChannelOff(int64_t s, int k, uint8_t channelPlusOne);

// The lyric text of slot s ("" when none).
const std::string& NoteInfoLyric(int64_t s);
// Sets, or appends to, the lyric text of slot s.
void NoteInfoSetLyric(int64_t s, const std::string& text);
void NoteInfoAppendLyric(int64_t s, const std::string& text);

// How often the grid was cleared: whatever names its slots holds while
// this stays the same.
int64_t NoteInfoGeneration();

// Adds a tremolo: its number (1 and up), or 0 when the table is full.
int32_t NoteInfoAddTremolo(const TNoteTremolo& tremolo);
// The tremolo of number n, or null; valid until the next NoteInfoClear.
TNoteTremolo* NoteInfoTremolo(int32_t n);

// ---------------------------------------------------------------- operations

// Empties every slot in use, the velocity line and the lyric table; TimePosition, NoteIndex,
// FermataInMeasure and the counts of Segno, Coda and DaCapo start again.
void NoteInfoClear();
// Attaches the pending grace run [NoteInfoGraceIndexStart,
// NoteInfoGraceIndex) to the note starting at slot; two runs leading into the
// same slot are merged step by step, aligned at their ends.
void GraceNoteMerge(int64_t slot);
// Appends the events of the filled grid to the open track of image.
void NoteInfoWrite(TMidiData& image);
// The verse numbers listed in a lyric's time-only text: "1, 3" gives {1, 3}.
// 0 and numbers above 255 are not verse numbers and are left out.
TVerseNumbers StringToVerseNumbers(const std::string& text);

} // namespace UnitXml
