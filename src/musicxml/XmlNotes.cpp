#include "XmlNotes.h"

#include "XmlNoteInfo.h"
#include "XmlNumbers.h"
#include "XmlTokenizer.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>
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
    const int64_t highest = NoteInfoHighestSlot();
    for (int64_t s = pos; s <= highest; ++s) {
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
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, XmlSlotsMax);
    state.VelocitySlotsWritten += std::max<int64_t>(to - from + 1, 0);
    for (int64_t k = from; k <= to; ++k)
        NoteInfoSlot(k).Velocity = state.Dynamic;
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
    if (sounds && InGrid(pos) && SameKeyAbsorbs(state, pos, k)) {
        if (!state.LyricText.empty())
            NoteInfoAppendLyric(pos, state.LyricText);
        state.LyricText.clear();
        state.LastNoteTime = pos;
        if (!state.IsChord)
            AdvanceTime(state);
    } else if (state.IsChord) {
        // A chord member starts with the chord's first note and takes no time.
        const int64_t start = state.LastNoteTime;
        const int64_t end = start + state.Duration;
        if (sounds && InGrid(start) && InGrid(end) && end >= start) {
            EnterStart(state, start, k);
            EnterEnd(state, end, k);
        }
        TakeLyric(state, start);
    } else {
        const int64_t end = pos + state.Duration;
        const bool fits = InGrid(pos) && InGrid(end) && end >= pos;
        Ritardando(state);
        if (fits) {
            TNoteInfo& slot = NoteInfoSlot(pos);
            if (sounds) {
                slot.Attribute = state.Attribute;
                slot.AttributeValue1 = state.AttributeValue1;
                slot.AttributeValue2 = state.AttributeValue2;
                slot.PitchBend = int32_t(bend);
            }
            slot.Tempo = ToInt32(state.Tempo);
            if (sounds) {
                EnterStart(state, pos, k);
                EnterEnd(state, end, k);
            }
        }
        TakeLyric(state, pos);
        state.LastNoteTime = pos;
        AdvanceTime(state);
    }
    state.Arpeggiate = false;
    EndMarks(state);
}

void XmlMidiNotePause(TXmlStateData& state) {
    if (state.Fermata)
        ++state.FermataHolds;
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
    state.VelocitySlotsWritten += std::max<int64_t>(std::min<int64_t>(e, XmlSlotsMax) - std::max<int64_t>(s, 0) + 1, 0);
    for (int64_t k = std::max<int64_t>(s, 0); k <= std::min<int64_t>(e, XmlSlotsMax); ++k)
        NoteInfoSlot(k).Velocity = int32_t(std::clamp<int64_t>(v + (k - s) * (t - v) / span + (t - v) / 4, 0, 127));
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
    case XmlStateShake:
    case XmlStateMordent:
    case XmlStateInvertedMordent:
    case XmlStateTremolo:
    case XmlStateTremoloBegin:
    case XmlStateSchleifer: attribute(AttributeTrill); break;
    case XmlStateTurn: attribute(AttributeTurn); break;
    case XmlStateDelayedTurn: attribute(AttributeDelayedTurn); break;
    case XmlStateInvertedTurn: attribute(AttributeInvertedTurn); break;
    case XmlStateWavyLine: attribute(AttributeWavyLine); break;
    case XmlStateBendAlterEnd:
        state.AttributeValue1 = BendAlterValue(text);
        state.AttributeValue2 = 1;
        break;
    case XmlStateBendEnd: attribute(AttributeBend); break;
    default: break; // release, with-bar, pre-bend and the rest: no effect
    }
}

} // namespace UnitXml
