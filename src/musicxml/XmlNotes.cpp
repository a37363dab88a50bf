#include "XmlNotes.h"

#include "XmlNoteInfo.h"
#include "XmlNumbers.h"
#include "XmlTokenizer.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace UnitXml {

namespace {

bool InGrid(int64_t s) { return s >= 0 && s <= XmlSlotsMax; }

int32_t ToInt32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void TooManyTimeDivisions() { XmlError("Too many time divisions (notes) in " + FileName); }

void AdvanceTime(TXmlStateData& state) {
    state.TimePosition += state.Duration;
    if (state.TimePosition > XmlTimePositionMax)
        TooManyTimeDivisions();
    if (state.MeasureEnd < state.TimePosition)
        state.MeasureEnd = state.TimePosition;
}

void CheckPartIndex(const TXmlStateData& state, int32_t highest) {
    if (state.PartIndex < 0 || state.PartIndex > highest)
        XmlError("PartNumber is out of Range(" + IntToStr(state.PartIndex) + ")");
}

// A note's tuplet count (actual-notes of a sounding note, normal-notes of a
// rest or foreign note); false ends the conversion.
bool TupletValid(const std::string& count) {
    if (StringToInt(count) >= 1)
        return true;
    XmlError("NormalNotes = 0 in " + FileName);
    return false;
}

// The note's key enters its start slot: channel, arpeggio and the pending
// grace run.
void EnterStart(TXmlStateData& state, int64_t start, int32_t key) {
    TNoteInfo& slot = NoteInfoSlot(start);
    slot.NotesOn.Include(key);
    NoteInfoSetChannelOn(start, key, uint8_t((state.NoteChannel & 0x0F) + 1));
    if (state.Arpeggiate) {
        slot.ArpeggioChord = true;
        slot.NotesArpeggio.Include(key);
        slot.ArpeggioDown = slot.ArpeggioDown || state.ArpeggioDown;
    }
    GraceNoteMerge(start);
}

// The note's key enters its end slot: tied on into a continuing note, or off.
void EnterEnd(TXmlStateData& state, int64_t end, int32_t key) {
    TNoteInfo& slot = NoteInfoSlot(end);
    if (state.TieStart)
        slot.NotesTied.Include(key);
    else
        slot.NotesOff.Include(key);
    NoteInfoSetChannelOff(end, key, uint8_t((state.NoteChannel & 0x0F) + 1));
}

void TakeLyric(TXmlStateData& state, int64_t start) {
    if (!state.LyricText.empty() && InGrid(start) && NoteInfoLyric(start).empty())
        NoteInfoSetLyric(start, state.LyricText);
    state.LyricText.clear();
}

// The same key already starts at pos (another voice, or a repeated chord
// member): the note ending first is extended to this one's end; true when
// the existing note lasts at least as long, and this one is absorbed.
bool SameKeyAbsorbs(const TXmlStateData& state, int64_t pos, int32_t key) {
    if (!NoteInfoPeek(pos).NotesOn.Has(key))
        return false;
    for (int64_t s = NoteInfoNextInUse(pos); s >= 0; s = NoteInfoNextInUse(s + 1)) {
        if (!NoteInfoPeek(s).NotesOff.Has(key))
            continue;
        if (s - pos >= state.Duration)
            return true;
        NoteInfoSlot(s).NotesOff.Exclude(key);
        return false;
    }
    return false;
}

void Ritardando(TXmlStateData& state) {
    if (state.RitardandoTicks > 0 && state.Duration < state.RitardandoTicks) {
        const int64_t divisions = std::max<int64_t>(state.Divisions, 1);
        state.Tempo -= state.Tempo * state.Duration / (divisions * 5);
        state.RitardandoTicks -= state.Duration;
    }
}

// The marks a note leaves where it ends.
void EndMarks(TXmlStateData& state) {
    const int64_t p = state.TimePosition;
    if (state.Fermata) {
        if (InGrid(p))
            NoteInfoSlot(p).FermataHold = true;
        state.Fermata = false;
    }
    if (state.FermataHolds > 0) {
        if (InGrid(state.LastNoteTime))
            NoteInfoSlot(state.LastNoteTime).FermataRests += state.FermataHolds;
        state.FermataHolds = 0;
    }
    if (InGrid(p) && state.Staccato)
        NoteInfoSlot(p).StaccatoEnd = true;
    state.Attribute = AttributeNone;
}

void FillVelocity(TXmlStateData& state, int64_t from, int64_t to) {
    state.VelocitySlotsWritten += NoteInfoFillVelocity(from, to, state.Dynamic, from, state.Dynamic, 1);
}

} // namespace

int32_t NoteToMidiPitch(const std::string& step, const std::string& octave, const std::string& alter) {
    static const int32_t base[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (step.size() == 1 && step[0] >= 'A' && step[0] <= 'G' && octave.size() == 1 && octave[0] >= '0' &&
        octave[0] <= '9')
        return ToInt32((octave[0] - '0' + 1) * 12 + base[step[0] - 'A'] + StringToInt(alter));
    XmlError("Note value" + step + "/" + octave + (step.empty() ? "Pitch is missing" : "Pitch is outside range"));
    return 0;
}

namespace {

// The alter that a key signature of the given fifths gives a step: sharps
// come in the order F C G D A E B, flats in the reverse order.
int32_t KeyAlter(char step, int64_t fifths) {
    static const char order[] = "FCGDAEB";
    const int64_t f = std::clamp<int64_t>(fifths, -7, 7);
    const char* at = std::strchr(order, step);
    if (at == nullptr || step == 0)
        return 0;
    const int64_t i = at - order;
    if (f > 0 && i < f)
        return 1;
    if (f < 0 && 6 - i < -f)
        return -1;
    return 0;
}

// The alter an accidental-mark text names; fallback for any other text.
int32_t AccidentalAlter(const std::string& text, int32_t fallback) {
    static const struct {
        const char* Text;
        int32_t Alter;
    } marks[] = {{"sharp", 1},         {"natural", 0},    {"flat", -1},        {"double-sharp", 2},
                 {"sharp-sharp", 2},   {"flat-flat", -2}, {"double-flat", -2}, {"natural-sharp", 1},
                 {"natural-flat", -1}, {"sharp-up", 1},   {"sharp-down", 1},   {"flat-up", -1},
                 {"flat-down", -1},    {"natural-up", 0}, {"natural-down", 0}, {"triple-sharp", 3},
                 {"triple-flat", -3}};
    for (const auto& m : marks)
        if (text == m.Text)
            return m.Alter;
    return fallback;
}

// The key of the note of the scale `steps` steps above (or below, when
// negative) the current note: that step, altered as the key signature says
// or as the accidental-mark says (any other mark text: the key signature),
// transposed as the note is; -1 when the note has no such neighbour.
int64_t ScaleNeighbour(const TXmlStateData& state, int steps, const std::string& mark) {
    static const int32_t base[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    static const char names[] = "CDEFGAB";
    if (state.Step.size() != 1 || state.Step[0] < 'A' || state.Step[0] > 'G' || state.Octave.size() != 1 ||
        state.Octave[0] < '0' || state.Octave[0] > '9')
        return -1;
    // Steps counted from C, so that the octave changes between B and C.
    const int64_t from = (state.Octave[0] - '0') * 7 + (std::strchr(names, state.Step[0]) - names) + steps;
    if (from < 0)
        return -1;
    const char step = names[from % 7];
    const int64_t octave = from / 7;
    const int32_t alter = AccidentalAlter(mark, KeyAlter(step, StringToInt(state.KeyFifths)));
    const int64_t key = (octave + 1) * 12 + base[step - 'A'] + alter + state.Transpose;
    return TKeySet::InRange(key) ? key : -1;
}

// The next note of the scale above the current note, as a trill takes it.
int64_t UpperNeighbour(const TXmlStateData& state) { return ScaleNeighbour(state, 1, state.AccidentalMark); }

// The neighbours an ornament's figure plays: the upper note altered by the
// accidental-mark above, the lower one by the mark below (a mordent, which
// has only a lower note, takes a mark above as well).
TOrnamentNeighbours FigureNeighbours(const TXmlStateData& state) {
    const std::string& lowerMark = state.AccidentalMarkLower.empty() && state.Attribute == AttributeMordent
                                       ? state.AccidentalMark
                                       : state.AccidentalMarkLower;
    TOrnamentNeighbours n;
    n.Upper = int32_t(UpperNeighbour(state));
    n.Lower = int32_t(ScaleNeighbour(state, -1, lowerMark));
    n.Lower2 = int32_t(ScaleNeighbour(state, -2, std::string()));
    return n;
}

// Trills alternate with the upper note; the short figures play their own
// neighbours.
bool Alternates(TAttribute a) { return a == AttributeTrill || a == AttributeWavyLine; }
bool PlaysFigure(TAttribute a) {
    return a == AttributeTurn || a == AttributeDelayedTurn || a == AttributeInvertedTurn || a == AttributeMordent ||
           a == AttributeInvertedMordent || a == AttributeSchleifer;
}

// Ticks of the image, in 1/16, between the strokes of a tremolo: a tremolo
// of n marks on a note with b beams of its own (as its written value shows:
// 1 for an eighth, 2 for a 16th, 0 for a quarter and longer) repeats in
// notes of 1/2^(n+b+2) of a whole, and a tuplet shortens them as it does
// the note; an unmeasured tremolo moves in 32nd notes. Never below a 128th.
int64_t TremoloStep16(const TXmlStateData& state) {
    constexpr int64_t Whole16 = 4 * 480 * 16;
    if (state.AttributeValue2 == TremoloUnmeasured)
        return Whole16 / 32;
    int64_t actual = StringToInt(state.ActualNotes), normal = StringToInt(state.NormalNotes);
    if (actual < 1 || normal < 1)
        actual = normal = 1;
    actual = std::min<int64_t>(actual, 10000); // no real tuplet comes near; the products stay small
    normal = std::min<int64_t>(normal, 10000);
    // The note's written value in 1/16 tick: its sounding length undone by
    // its tuplet.
    const int64_t written16 =
        int64_t(state.Duration) * 480 * 16 / std::max<int64_t>(state.TicksPerQuarter, 1) * actual / normal;
    int64_t beams = 0;
    while (beams < 8 && (480 * 16 >> beams) > written16)
        ++beams;
    const int64_t marks = std::clamp<int64_t>(state.AttributeValue1, 0, 8);
    // The notes of a two-note tremolo carry a time modification that holds
    // 2:1 (two halves in the time of one): that part only says both share
    // the time and does not quicken the strokes; what is left of it (3:1 is
    // a triplet besides) is a tuplet as for any note.
    if ((state.AttributeValue2 == TremoloStart || state.AttributeValue2 == TremoloStop) && actual >= 2 * normal)
        normal *= 2;
    const int64_t step = Whole16 * normal / ((int64_t(1) << (marks + beams + 2)) * actual);
    return std::max<int64_t>(step, Whole16 / 128);
}

// The chord being entered: its start slot and keys; a tremolo on one of its
// notes repeats all of them.
int64_t ChordSlot = -1;
TKeySet ChordKeys;
// A two-note tremolo waiting for its second note: the tremolo's number, the
// slots where its first chord starts and ends.
int32_t OpenTremolo = 0;
int64_t OpenTremoloStart = -1;
int64_t OpenTremoloEnd = -1;
// The second chord of a two-note tremolo being read: its start slot.
int64_t TremoloSecondSlot = -1;

// Whether the slot's tremolo is number n.
bool TremoloAt(int64_t slot, int32_t n) {
    const TNoteInfo& info = NoteInfoPeek(slot);
    return n > 0 && info.Attribute == AttributeTremolo && info.AttributeValue2 == n;
}

// The tremolo that the note at start carries: a new one for the chord's
// keys, or the chord's own when one of its notes had it already. A chord's
// first note sets the slot's ornament whatever it was, a later note only an
// ornament the chord does not have yet.
void EnterTremolo(TXmlStateData& state, int64_t start, int32_t key, bool first) {
    TNoteInfo& slot = NoteInfoSlot(start);
    if (!first && slot.Attribute == AttributeTremolo) {
        if (TNoteTremolo* t = NoteInfoTremolo(slot.AttributeValue2))
            t->First.Include(key);
        return;
    }
    if (!first && slot.Attribute != AttributeNone)
        return;
    TNoteTremolo tremolo;
    tremolo.First = ChordKeys;
    tremolo.First.Include(key);
    tremolo.Step16 = TremoloStep16(state);
    const int32_t n = NoteInfoAddTremolo(tremolo);
    if (n == 0)
        return;
    slot.Attribute = AttributeTremolo;
    slot.AttributeValue1 = 0;
    slot.AttributeValue2 = n;
    if (state.AttributeValue2 == TremoloStart) {
        OpenTremolo = n;
        OpenTremoloStart = start;
        OpenTremoloEnd = start + state.Duration;
    }
}

// The second note of a two-note tremolo (or a note of its chord): it sounds
// as the tremolo's second keys, and the first keys, which alternate with
// them, last until it ends. True when the note was taken so.
bool TremoloSecondNote(TXmlStateData& state, int64_t pos, int32_t key) {
    if (state.IsChord) {
        TNoteTremolo* t = NoteInfoTremolo(OpenTremolo);
        if (TremoloSecondSlot < 0 || state.LastNoteTime != TremoloSecondSlot || t == nullptr)
            return false;
        t->Second.Include(key);
        return true;
    }
    TremoloSecondSlot = -1;
    const int32_t n = OpenTremolo;
    TNoteTremolo* t = NoteInfoTremolo(n);
    if (t == nullptr || pos != OpenTremoloEnd || !TremoloAt(OpenTremoloStart, n) ||
        state.Attribute != AttributeTremolo || state.AttributeValue2 != TremoloStop) {
        OpenTremolo = 0;
        return false;
    }
    const int64_t end = pos + state.Duration;
    if (!InGrid(end) || end <= pos) {
        OpenTremolo = 0;
        return false;
    }
    // The first keys end where the second note ends.
    t->First.ForEach([&](int k) {
        if (!NoteInfoPeek(pos).NotesOff.Has(k))
            return;
        const uint8_t channel = NoteInfoChannelOff(pos, k);
        NoteInfoSlot(pos).NotesOff.Exclude(k);
        NoteInfoSlot(end).NotesOff.Include(k);
        NoteInfoSetChannelOff(end, k, channel);
    });
    t->Second.Include(key);
    TremoloSecondSlot = pos;
    return true;
}

// Where each key's last tied note ends (-1: none), in the grid of one
// generation: a tie may lead to a note that starts later, as the ties of a
// broken chord lead into the chord. The searches for notes between may look
// at so many slots in use of one grid.
constexpr int64_t TieSearchSlotsMax = 8000000;
int64_t TieEnds[128];
int64_t TieGeneration = -1;
int64_t TieSearchBudget = 0;

// The note of key starting at start ends a tie that ended earlier, within a
// measure and with no note of the key between: the tied note is held until
// this one, which goes on from it.
void JoinTie(const TXmlStateData& state, int64_t start, int32_t key) {
    if (TieGeneration != NoteInfoGeneration()) {
        std::fill(std::begin(TieEnds), std::end(TieEnds), -1);
        TieGeneration = NoteInfoGeneration();
        TieSearchBudget = TieSearchSlotsMax;
    }
    if (!TKeySet::InRange(key))
        return;
    const int64_t end = TieEnds[key];
    TieEnds[key] = -1;
    if (!state.TieStop || end < 0 || end >= start || !NoteInfoPeek(end).NotesTied.Has(key) ||
        NoteInfoPeek(end).NotesOn.Has(key))
        return;
    const int64_t measure =
        int64_t(std::max(state.TicksPerQuarter, 1)) * std::max(state.Beats, 1) * 4 / std::max(state.BeatType, 1);
    if (start - end > measure || TieSearchBudget <= 0)
        return;
    for (int64_t t = NoteInfoNextInUse(end + 1); t >= 0 && t < start; t = NoteInfoNextInUse(t + 1)) {
        const TNoteInfo& between = NoteInfoPeek(t);
        if (--TieSearchBudget < 0 || between.NotesOn.Has(key) || between.NotesOff.Has(key) ||
            between.NotesTied.Has(key))
            return;
    }
    const uint8_t channel = NoteInfoChannelOff(end, key);
    NoteInfoSlot(end).NotesTied.Exclude(key);
    NoteInfoSlot(start).NotesTied.Include(key);
    NoteInfoSetChannelOff(start, key, channel);
}

// The note of key ending at end starts a tie.
void TieFrom(const TXmlStateData& state, int64_t end, int32_t key) {
    if (state.TieStart && TKeySet::InRange(key) && TieGeneration == NoteInfoGeneration())
        TieEnds[key] = end;
}

} // namespace

void XmlMidiNoteOn(TXmlStateData& state) {
    const int64_t pos = state.TimePosition;
    CheckPartIndex(state, 64);

    int64_t key = int64_t(NoteToMidiPitch(state.Step, state.Octave, state.Alter)) + state.Transpose;
    int64_t bend = AlterStringToInt(state.Alter);
    if (bend > 2047) {
        bend -= 4096;
        ++key;
    } else if (bend < -2047) {
        bend += 4096;
        --key;
    }
    if (!TupletValid(state.ActualNotes))
        return;
    if (pos + state.Duration > XmlTimePositionMax)
        TooManyTimeDivisions();

    const int32_t k = int32_t(std::clamp<int64_t>(key, -1, 128));
    // A note of no length (its duration rounds to 0 grid ticks) would start
    // and end in one slot, where the note-off goes out first: it is left out
    // like a key outside 0..127.
    const bool sounds = TKeySet::InRange(key) && state.Duration > 0;
    // A part that a transposition doubles sounds every note an octave
    // below as well.
    const int64_t doubled = key - 12;
    const bool doubles = state.TransposeDouble && sounds && TKeySet::InRange(doubled);
    // A trill or turn alternates with the next note of the scale.
    if (Alternates(state.Attribute)) {
        state.AttributeValue1 = k;
        state.AttributeValue2 = int32_t(UpperNeighbour(state));
    } else if (PlaysFigure(state.Attribute)) {
        state.AttributeValue1 = k;
        state.AttributeValue2 = FigureNeighbours(state).Pack();
    }
    const bool tremolo = state.Attribute == AttributeTremolo && sounds;
    if (sounds && InGrid(pos) && TremoloSecondNote(state, state.IsChord ? state.LastNoteTime : pos, k)) {
        // The second chord of a two-note tremolo sounds in the first's.
        TakeLyric(state, state.IsChord ? state.LastNoteTime : pos);
        if (!state.IsChord) {
            state.LastNoteTime = pos;
            AdvanceTime(state);
        }
    } else if (sounds && InGrid(pos) && SameKeyAbsorbs(state, pos, k)) {
        if (!state.LyricText.empty())
            NoteInfoAppendLyric(pos, state.LyricText);
        state.LyricText.clear();
        // Its grace notes still lead into the note that sounds for it.
        GraceNoteMerge(pos);
        state.LastNoteTime = pos;
        if (!state.IsChord)
            AdvanceTime(state);
    } else if (state.IsChord) {
        // A chord member starts with the chord's first note and takes no time.
        const int64_t start = state.LastNoteTime;
        const int64_t end = start + state.Duration;
        if (sounds && InGrid(start) && InGrid(end) && end >= start) {
            JoinTie(state, start, k);
            EnterStart(state, start, k);
            EnterEnd(state, end, k);
            TieFrom(state, end, k);
            if (doubles) {
                EnterStart(state, start, int32_t(doubled));
                EnterEnd(state, end, int32_t(doubled));
            }
            if (start == ChordSlot)
                ChordKeys.Include(k);
            // An ornament on a later note of the chord counts when the
            // chord's first note had none.
            TNoteInfo& slot = NoteInfoSlot(start);
            if (tremolo && start == ChordSlot) {
                EnterTremolo(state, start, k, false);
            } else if (slot.Attribute == AttributeTremolo) {
                if (TNoteTremolo* t = NoteInfoTremolo(slot.AttributeValue2); t && start == ChordSlot)
                    t->First.Include(k);
            } else if (slot.Attribute == AttributeNone && state.Attribute != AttributeNone) {
                slot.Attribute = state.Attribute;
                slot.AttributeValue1 = state.AttributeValue1;
                slot.AttributeValue2 = state.AttributeValue2;
            }
        }
        TakeLyric(state, start);
    } else {
        const int64_t end = pos + state.Duration;
        const bool fits = InGrid(pos) && InGrid(end) && end >= pos;
        Ritardando(state);
        ChordSlot = -1;
        ChordKeys = TKeySet{};
        if (fits) {
            TNoteInfo& slot = NoteInfoSlot(pos);
            // A note of another voice that starts at the same moment keeps
            // the ornament a note there has already.
            if (sounds && !tremolo && (state.Attribute != AttributeNone || slot.Attribute == AttributeNone)) {
                slot.Attribute = state.Attribute;
                slot.AttributeValue1 = state.AttributeValue1;
                slot.AttributeValue2 = state.AttributeValue2;
            }
            if (sounds)
                slot.PitchBend = int32_t(bend);
            slot.Tempo = ToInt32(state.Tempo);
            if (sounds) {
                JoinTie(state, pos, k);
                EnterStart(state, pos, k);
                EnterEnd(state, end, k);
                TieFrom(state, end, k);
                if (doubles) {
                    EnterStart(state, pos, int32_t(doubled));
                    EnterEnd(state, end, int32_t(doubled));
                }
                ChordSlot = pos;
                ChordKeys.Include(k);
                if (tremolo)
                    EnterTremolo(state, pos, k, true);
            }
        }
        TakeLyric(state, pos);
        state.LastNoteTime = pos;
        AdvanceTime(state);
    }
    state.Arpeggiate = false;
    state.ArpeggioDown = false;
    EndMarks(state);
}

void XmlMidiNotePause(TXmlStateData& state) {
    // A fermata on a rest is one of the score's pauses, which every part
    // holds where the rest ends (XmlFermataHold).
    state.Fermata = false;
    CheckPartIndex(state, XmlPartsMax);
    if (!TupletValid(state.NormalNotes))
        return;
    if (!state.IsChord)
        AdvanceTime(state);
}

void XmlMidiNoNote(TXmlStateData& state) {
    CheckPartIndex(state, XmlPartsMax);
    if (!TupletValid(state.NormalNotes))
        return;
    if (!state.IsChord) {
        state.LastNoteTime = state.TimePosition;
        AdvanceTime(state);
    }
}

void ComputeTimeSignature(TXmlStateData& state) {
    const int32_t n = std::clamp(state.BeatsIndex, 0, XmlBeatsListMax);
    bool valid = n >= 1;
    for (int32_t i = 1; i <= n; ++i)
        valid = valid && state.BeatTypeList[i] != 0;
    if (valid) {
        int64_t b = 1;
        for (int32_t i = 1; i <= n; ++i)
            b = std::max<int64_t>(b, state.BeatTypeList[i]);
        int64_t beats = 0;
        for (int32_t i = 1; i <= n; ++i) {
            state.BeatsList[i] = ToInt32(int64_t(state.BeatsList[i]) * b / state.BeatTypeList[i]);
            state.BeatTypeList[i] = int32_t(b);
            beats += state.BeatsList[i];
        }
        state.Beats = ToInt32(beats);
        state.BeatType = int32_t(b);
    } else {
        state.Beats = 4;
        state.BeatType = 4;
    }
    state.BeatsIndex = 0;
}

// ---------------------------------------------------------------- expression rules

int32_t DynamicsVelocity(TXmlState mark) {
    switch (mark) {
    case XmlStateDynamicsPPP: return 20;
    case XmlStateDynamicsPP: return 40;
    case XmlStateDynamicsP: return 60;
    case XmlStateDynamicsMP: return 80;
    case XmlStateDynamicsMF: return 90;
    case XmlStateDynamicsF: return 100;
    case XmlStateDynamicsFF: return 110;
    case XmlStateDynamicsFFF: return 120;
    case XmlStateDynamicsSF:
    case XmlStateDynamicsSFZ: return 127;
    default: return -1;
    }
}

void XmlVelocityFill(TXmlStateData& state) { FillVelocity(state, state.DynamicTime, state.TimePosition); }

void XmlDynamicsMark(TXmlStateData& state, int32_t velocity) {
    XmlVelocityFill(state);
    state.DynamicTime = ToInt32(state.TimePosition);
    state.Dynamic = uint8_t(std::clamp(velocity, 0, 127));
}

void XmlWedge(TXmlStateData& state, const std::string& type) {
    if (type == "\"crescendo\"" || type == "\"diminuendo\"") {
        XmlVelocityFill(state);
        state.DynamicTime = ToInt32(state.TimePosition);
        state.Crescendo = type == "\"crescendo\"";
        return;
    }
    if (type != "\"stop\"")
        return;
    const int64_t v = state.Dynamic;
    const int64_t s = state.DynamicTime;
    const int64_t e = state.TimePosition;
    const int64_t t = state.Crescendo ? 127 - (127 - v) / 2 : 3 * v / 4;
    const int64_t span = (e - s + 3) * 3 / 4;
    state.VelocitySlotsWritten += NoteInfoFillVelocity(s, e, v, s, t, span);
    state.Dynamic = uint8_t(t);
    state.DynamicTime = ToInt32(e);
}

int32_t BendAlterValue(const std::string& text) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string magnitude = negative ? text.substr(1) : text;
    int64_t value = (StringToInt(magnitude) * 4096 + AlterStringToInt(magnitude)) / 128;
    if (negative)
        value = -value;
    return int32_t(std::clamp<int64_t>(value, -63, 63));
}

void XmlNotation(TXmlStateData& state, TXmlState symbol, const std::string& text) {
    auto attribute = [&](TAttribute a) { state.Attribute = a; };
    switch (symbol) {
    case XmlStateFermata:
    case XmlStateFermataBegin:
        if (state.Staff == 1)
            state.Fermata = true;
        if (state.MeasureNumber >= 0 && state.MeasureNumber <= XmlMeasuresMax)
            state.FermataInMeasure[state.MeasureNumber] = true;
        break;
    case XmlStateArpeggiate: state.Arpeggiate = true; break;
    case XmlStateStaccato:
    case XmlStateStaccatissimo:
    case XmlStateSpiccato: state.Staccato = true; break;
    case XmlStateBreathMark:
    case XmlStateCaesura: state.Fermata = true; break;
    case XmlStateScoop: attribute(AttributeScoop); break;
    case XmlStatePlop: attribute(AttributePlop); break;
    case XmlStateDoit: attribute(AttributeDoit); break;
    case XmlStateFalloff: attribute(AttributeFalloff); break;
    case XmlStateBreath: attribute(AttributeBreath); break;
    case XmlStateVibrato:
        attribute(AttributeVibrato);
        state.AttributeValue1 = 10;
        state.AttributeValue2 = 100;
        break;
    case XmlStateVibratoEnd:
        attribute(AttributeVibrato);
        state.AttributeValue1 = ToInt32(StringToInt(text) + 1);
        state.AttributeValue2 = 200;
        break;
    case XmlStateTrillMark:
    case XmlStateShake: attribute(AttributeTrill); break;
    case XmlStateMordent: attribute(AttributeMordent); break;
    case XmlStateInvertedMordent: attribute(AttributeInvertedMordent); break;
    case XmlStateSchleifer: attribute(AttributeSchleifer); break;
    // A tremolo repeats the note; the walker has put the tremolo's type in
    // AttributeValue2. An empty tremolo element has three marks.
    case XmlStateTremolo:
        attribute(AttributeTremolo);
        state.AttributeValue1 = 3;
        break;
    case XmlStateTremoloEnd:
        attribute(AttributeTremolo);
        state.AttributeValue1 = int32_t(std::clamp<int64_t>(StringToInt(text), 0, 8));
        break;
    case XmlStateTurn: attribute(AttributeTurn); break;
    case XmlStateDelayedTurn: attribute(AttributeDelayedTurn); break;
    case XmlStateInvertedTurn: attribute(AttributeInvertedTurn); break;
    // A wavy line beside a trill mark is the trill's extension; on a TAB
    // staff it is a vibrato, which bends the note and adds none.
    case XmlStateWavyLine:
        if (state.ClefSign == "TAB") {
            attribute(AttributeVibrato);
            state.AttributeValue1 = 10;
            state.AttributeValue2 = 100;
        } else if (state.Attribute != AttributeTrill) {
            attribute(AttributeWavyLine);
        }
        break;
    case XmlStateBendAlterEnd:
        state.AttributeValue1 = BendAlterValue(text);
        state.AttributeValue2 = 1;
        break;
    case XmlStateBendEnd: attribute(AttributeBend); break;
    default: break; // release, with-bar, pre-bend and the rest: no effect
    }
}

} // namespace UnitXml
