// The note level of the walker: everything about one note is collected into
// the note fields of the state, and when the note ends it is handed to the
// note routines, which place it in the part's time grid. Backups and
// forwards move the time position; dynamics, wedges, tempo marks and words
// become velocity ramps, tempo changes and ritardandos.

#include "XmlNoteInfo.h"
#include "XmlNotes.h"
#include "XmlNumbers.h"
#include "XmlRepeats.h"
#include "XmlVerses.h"
#include "XmlWalker.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>

namespace UnitXml {

namespace {

TXmlStateData& S() { return XmlStateData; }

int32_t Number(const TSymbol& symbol) { return int32_t(StringToInt(symbol.InfoBefore)); }

// Every symbol in these states first starts the note afresh.
void ResetNote(const TSymbol& symbol) {
    TXmlStateData& s = S();
    s.TieStart = false;
    s.Fermata = false;
    s.Staccato = false;
    s.IsChord = false;
    s.NoteInstrumentId = symbol.Id;
    s.NoteChannel = s.PartIndex >= 0 && s.PartIndex <= XmlPartsMax ? s.PartChannel[s.PartIndex] : 0;
    s.LyricText.clear();
    s.LyricRepeatText.clear();
    s.LyricNumber = 0;
    s.AccidentalMark.clear();
    s.AccidentalMarkLower.clear();
    s.TieStop = false;
    s.NoteUnpitched = false;
}

// The note sounds the drum key of instrument entry i, when the entry has one:
// keys 12..127 (the octave of a key below 12 has no digit).
void TakeInstrumentKey(int32_t i) {
    TXmlStateData& s = S();
    static const char* const Steps[12] = {"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
    const int32_t k = i >= 0 && i <= XmlInstrumentsMax ? s.InstrumentKey[i] : -1;
    if (k < 12 || k > 127)
        return;
    s.Octave = IntToStr(k / 12 - 1);
    s.Step = Steps[k % 12];
    const int32_t pc = k % 12;
    s.Alter = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10 ? "1" : "0";
}

// "instrument/": the note is played by that instrument entry. An unpitched
// note, or any note on a percussion clef, sounds the entry's key instead of
// the position it is written at.
void NoteInstrument(const TSymbol& symbol) {
    TXmlStateData& s = S();
    s.NoteInstrumentId = symbol.Id;
    const bool percussion = s.ClefSign == "percussion" || s.NoteUnpitched;
    for (int32_t i = 0; i < s.InstrumentCount && i <= XmlInstrumentsMax; ++i) {
        if (s.InstrumentIds[i] != symbol.Id)
            continue;
        if (percussion)
            TakeInstrumentKey(i);
        else
            s.NoteChannel = s.InstrumentChannel[i];
    }
}

// An unpitched note that names no instrument sounds the key of the part's
// first instrument (the one such a note is played by).
void UnpitchedDefaultKey() {
    TXmlStateData& s = S();
    s.NoteUnpitched = true;
    for (int32_t i = 0; i < s.InstrumentCount && i <= XmlInstrumentsMax; ++i)
        if (s.InstrumentPart[i] == s.PartIndex) {
            TakeInstrumentKey(i);
            return;
        }
}

// A "lyric" tag, after the note's duration or its notations: its line,
// counted from the lowest line of the part, which the pre-read found for the
// part by where it starts.
void LyricStart(const TSymbol& symbol) {
    TXmlStateData& s = S();
    s.LyricNumber = VersesLine(s.PartOrdinal, symbol.Number);
    s.LyricTimeOnly = symbol.TimeOnly;
}

// "/text": the verse that this reading of the note sings: the line whose
// number is the number of times the note has been read (or whose time-only
// lists it). A note read fewer times than the pass of the repeat being
// played (a second ending, read for the first time on the repeat's second
// pass) sings that pass's line when it has one, and its reading's line
// otherwise (CompleteNote chooses).
void LyricText(const TSymbol& symbol) {
    TXmlStateData& s = S();
    const int32_t i = std::clamp(s.NoteIndex, 0, XmlHitCountMax);
    if (!NoteHitCounts(i))
        return;
    const int64_t reading = int64_t(NoteHitCount[i]) + 1;
    const int64_t repeatPass = s.RepeatStart.Count;
    const int32_t v = s.LyricNumber;
    if (reading == v && v >= TextHitCount[i])
        TextHitCount[i] = v;
    if (MaxHitCount[i] < v)
        MaxHitCount[i] = v;
    const TVerseNumbers listed = StringToVerseNumbers(s.LyricTimeOnly);
    auto sungOn = [&](int64_t pass) { return pass == v || (pass <= 255 && listed.test(size_t(pass))); };
    std::string* const sung = sungOn(reading)                              ? &s.LyricText
                              : repeatPass > reading && sungOn(repeatPass) ? &s.LyricRepeatText
                                                                           : nullptr;
    if (sung == nullptr)
        return;
    *sung += symbol.InfoBefore;
    if (s.Syllabic == "begin" || s.Syllabic == "middle")
        *sung += "-";
}

// The placement of the accidental-mark being read is below the ornament.
bool AccidentalMarkBelow = false;

// The kind of a tremolo by its type attribute (quotes included); single
// when it has none.
int32_t TremoloType(const std::string& type) {
    if (type == "\"start\"")
        return TremoloStart;
    if (type == "\"stop\"")
        return TremoloStop;
    if (type == "\"unmeasured\"")
        return TremoloUnmeasured;
    return TremoloSingle;
}

// "/staff" of a note: the staff it is on.
void StaffNumber(const TSymbol& symbol, TXmlState next) {
    if (Is(symbol, XmlStateStaffEnd)) {
        S().Staff = Number(symbol);
        XmlState = next;
    }
}

// The end tag of a notation that holds a value (a tremolo's marks, a
// vibrato's cycles, a bend and its amount): the notation takes it, and the
// state moves to next. False for any other symbol.
bool NotationValue(const TSymbol& symbol, TXmlState end, TXmlState next) {
    if (!Is(symbol, end))
        return false;
    XmlNotation(S(), end, symbol.InfoBefore);
    XmlState = next;
    return true;
}

// The notation symbols that set a flag or an effect of the note.
bool NotationMark(const TSymbol& symbol, bool ornaments, bool articulations) {
    switch (symbol.State) {
    case XmlStateTrillMark:
    case XmlStateShake:
    case XmlStateMordent:
    case XmlStateInvertedMordent:
    case XmlStateSchleifer:
    case XmlStateTurn:
    case XmlStateDelayedTurn:
    case XmlStateInvertedTurn:
    case XmlStateWavyLine:
        if (!ornaments)
            return false;
        break;
    case XmlStateStaccato:
    case XmlStateStaccatissimo:
    case XmlStateSpiccato:
    case XmlStateBreathMark:
    case XmlStateCaesura:
    case XmlStateScoop:
    case XmlStatePlop:
    case XmlStateDoit:
    case XmlStateFalloff:
    case XmlStateBreath:
        if (!articulations)
            return false;
        break;
    case XmlStateVibrato:
        if (!ornaments && !articulations)
            return false;
        break;
    default: return false;
    }
    XmlNotation(S(), symbol.State, symbol.InfoBefore);
    return true;
}

// Whether the note belongs to the instrument entry whose track is being
// built: the entry of the part that the note names, or the part's first
// entry when it names none (or one the part does not have). So a part of
// several instruments sounds each note once. A note naming no instrument in
// such a part sounds on its first instrument's channel.
bool OwnInstrument() {
    TXmlStateData& s = S();
    int32_t first = -1, named = -1, entries = 0;
    for (int32_t i = 0; i < s.InstrumentCount && i <= XmlInstrumentsMax; ++i) {
        if (s.InstrumentPart[i] != s.PartIndex)
            continue;
        ++entries;
        if (first < 0)
            first = i;
        if (!s.NoteInstrumentId.empty() && s.InstrumentIds[i] == s.NoteInstrumentId)
            named = i;
    }
    if (first < 0)
        return true; // the part has no entry of its own: every reading of it is its own
    if (named < 0 && entries > 1 && s.ClefSign != "percussion")
        s.NoteChannel = s.InstrumentChannel[first];
    return (named >= 0 ? named : first) == s.ReadingEntry;
}

// The note has ended: it is counted, and placed in the grid (a grace note in
// the grace table).
void CompleteNote() {
    TXmlStateData& s = S();
    if (!s.LyricRepeatText.empty())
        s.LyricText = s.LyricRepeatText;
    const int32_t i = std::clamp(s.NoteIndex, 0, XmlHitCountMax);
    if (!NoteHitCounts(i))
        return;
    ++NoteHitCount[i];
    if (s.NoteIndex < XmlHitCountMax)
        ++s.NoteIndex;
    // A cue note or a slash placeholder takes its time and sounds nothing.
    const bool silent = s.NoteCue || s.SlashNotation;
    if (s.Grace && (silent || !OwnInstrument())) {
        // A grace note of another instrument leads into that one's note.
    } else if (s.Grace) {
        const int64_t key = int64_t(NoteToMidiPitch(s.Step, s.Octave, s.Alter)) + s.Transpose;
        const int32_t g = NoteInfoGraceIndex;
        if (g >= 0 && g <= NoteInfoGraceMax) {
            NoteInfoGrace[g].Pitches = TKeySet{};
            NoteInfoGrace[g].Pitches.Include(key);
            if (g < NoteInfoGraceMax)
                ++NoteInfoGraceIndex;
        }
    } else if (BelongsToPass(s)) {
        const bool ownInstrument = s.IsRest || OwnInstrument();
        if (s.IsRest) {
            XmlMidiNotePause(s);
        } else if (ownInstrument && !silent) {
            XmlMidiNoteOn(s);
            NoteInfoGraceIndexStart = NoteInfoGraceIndex;
        } else {
            s.Fermata = false;
            XmlMidiNoNote(s);
        }
    }
    s.Grace = false;
    s.NoteCue = false;
    s.Attribute = AttributeNone;
}

// The symbol that ended a note opens what comes next in the measure.
void AfterNote(const TSymbol& symbol) {
    switch (symbol.State) {
    case XmlStateNoteBegin: XmlNoteStart(symbol); break;
    case XmlStateBackupBegin: XmlState = XmlStateBackupBegin; break;
    case XmlStateForwardBegin: XmlState = XmlStateForwardBegin; break;
    case XmlStateBarlineBegin: XmlState = XmlStateBarlineBegin; break;
    case XmlStateDirectionBegin: XmlState = XmlStateDirectionBegin; break;
    case XmlStateAttributesBegin: XmlState = XmlStateAttributesBegin; break;
    case XmlStateMeasureEnd: XmlMeasureEndTag(); break;
    default: XmlState = XmlStateMeasureBegin; break;
    }
}

// A direction's marks that count only on the passes it belongs to.
void DirectionMark(const TSymbol& symbol) {
    TXmlStateData& s = S();
    const int32_t velocity = DynamicsVelocity(symbol.State);
    if (velocity >= 0) {
        XmlDynamicsMark(s, velocity);
    } else if (Is(symbol, XmlStateWedge)) {
        XmlWedge(s, symbol.Type);
    } else if (Is(symbol, XmlStateSound) && !symbol.SoundTempo.empty()) {
        s.Tempo = StringToInt(symbol.SoundTempo);
        s.TempoBase = s.Tempo;
        s.RitardandoTicks = 0;
    }
}

// "/words" of a direction: a ritardando, or the return from a dal segno.
void Words(const TSymbol& symbol) {
    TXmlStateData& s = S();
    const std::string lower = LowerCase(symbol.InfoBefore);
    XmlState = XmlStateDirectionBegin;
    if (lower == "rit." || lower.find("ritard") != std::string::npos) {
        s.RitardandoTicks = int32_t(std::clamp<int64_t>(int64_t(s.Divisions) * s.Beats, 0, INT32_MAX));
        s.TempoBase = s.Tempo;
    } else if (symbol.InfoBefore.find("[SON]") != std::string::npos && s.SegnoReturn.FilePosition > 0) {
        XmlSegnoReturn();
    }
}

// The states after a note's duration.
void AfterDuration(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (symbol.State) {
    case XmlStateStemBegin: XmlState = XmlStateStemBegin; break;
    case XmlStateLyricBegin:
        LyricStart(symbol);
        XmlState = XmlStateLyricBegin;
        break;
    case XmlStateNoteBegin: XmlNoteStart(symbol); break;
    case XmlStateNoteEnd: XmlState = XmlStateNoteEnd; break;
    case XmlStateBarlineBegin: XmlState = XmlStateBarlineBegin; break;
    case XmlStateNotationsBegin: XmlState = XmlStateNotationsBegin; break;
    case XmlStateArticulationsBegin: XmlState = XmlStateArticulationsBegin; break;
    case XmlStateBackupBegin: XmlState = XmlStateBackupBegin; break;
    case XmlStateForwardBegin: XmlState = XmlStateForwardBegin; break;
    case XmlStateTimeModificationBegin: XmlState = XmlStateTimeModificationBegin; break;
    case XmlStateStaffBegin: XmlState = XmlStateStaffDirectionsBegin; break;
    case XmlStateTie:
        if (symbol.Type == "\"start\"")
            s.TieStart = true;
        if (symbol.Type == "\"stop\"")
            s.TieStop = true;
        break;
    case XmlStateInstrument: NoteInstrument(symbol); break;
    default: break;
    }
}

// ---------------------------------------------------------------- the note level's steps

// A note's start: chord, grace, staff, then its pitch, unpitched or rest.
// Every symbol here first starts the note afresh.
void NoteStart(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateNoteBegin:
    case XmlStateStaffNotesEnd:
    case XmlStateRestEnd:
        ResetNote(symbol);
        if (Is(symbol, XmlStateChord)) {
            s.IsChord = true;
            XmlState = XmlStateChord;
        } else if (Is(symbol, XmlStateGrace)) {
            s.Grace = true;
        } else if (Is(symbol, XmlStateCue)) {
            s.NoteCue = true;
        } else if (Is(symbol, XmlStateRest)) {
            s.IsRest = true;
            s.Duration = 0;
            XmlState = XmlStateRest;
        } else {
            On(symbol, XmlStateStaffBegin, XmlStateStaffNotesBegin) ||
                On(symbol, XmlStatePitchBegin, XmlStatePitchBegin) ||
                On(symbol, XmlStateUnpitchedBegin, XmlStateUnpitchedBegin) ||
                On(symbol, XmlStateRestBegin, XmlStateRestBegin) || On(symbol, XmlStateNoteEnd, XmlStateNoteEnd);
        }
        break;
    case XmlStateStaffNotesBegin: StaffNumber(symbol, XmlStateStaffNotesEnd); break;
    case XmlStateChord:
        if (!(On(symbol, XmlStatePitchBegin, XmlStatePitchBegin) || On(symbol, XmlStateRest, XmlStateRest) ||
              On(symbol, XmlStateUnpitchedBegin, XmlStateUnpitchedBegin)))
            XmlError("Xml Error: after <chord/> no pitch nor pause");
        break;
    default: break;
    }
}

// A pitch: step, alter and octave.
void Pitch(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStatePitchBegin:
        if (Is(symbol, XmlStateStepBegin)) {
            s.Alter = "0";
            s.IsRest = false;
            XmlState = XmlStateStepBegin;
        }
        break;
    case XmlStateStepBegin: Take(symbol, XmlStateStepEnd, s.Step, XmlStateStepEnd); break;
    case XmlStateStepEnd:
        On(symbol, XmlStateAlterBegin, XmlStateAlterBegin) || On(symbol, XmlStateOctaveBegin, XmlStateOctaveBegin);
        break;
    case XmlStateAlterBegin: Take(symbol, XmlStateAlterEnd, s.Alter, XmlStateAlterEnd); break;
    case XmlStateAlterEnd:
        On(symbol, XmlStateOctaveBegin, XmlStateOctaveBegin) || On(symbol, XmlStatePitchEnd, XmlStatePitchEnd);
        break;
    case XmlStateOctaveBegin: Take(symbol, XmlStateOctaveEnd, s.Octave, XmlStateOctaveEnd); break;
    case XmlStateOctaveEnd:
        On(symbol, XmlStatePitchEnd, XmlStatePitchEnd) || On(symbol, XmlStateAlterBegin, XmlStateAlterBegin);
        break;
    case XmlStatePitchEnd:
        On(symbol, XmlStateDurationBegin, XmlStateDurationPitchBegin) || On(symbol, XmlStateNoteEnd, XmlStateNoteEnd);
        break;
    default: break;
    }
}

// An unpitched note: the display step, alter and octave it is written at.
void Unpitched(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateUnpitchedBegin:
        if (Is(symbol, XmlStateDisplayStepBegin)) {
            s.Alter = "0";
            s.IsRest = false;
            XmlState = XmlStateDisplayStepBegin;
        } else if (Is(symbol, XmlStateUnpitchedEnd)) {
            // No display position (also "<unpitched/>"): the middle line of
            // the staff, B4; an instrument's key replaces it on a
            // percussion clef.
            s.Step = "B";
            s.Octave = "4";
            s.Alter = "0";
            s.IsRest = false;
            XmlState = XmlStateUnpitchedEnd;
            UnpitchedDefaultKey();
        }
        break;
    case XmlStateDisplayStepBegin: Take(symbol, XmlStateDisplayStepEnd, s.Step, XmlStateDisplayStepEnd); break;
    case XmlStateDisplayStepEnd:
        On(symbol, XmlStateDisplayAlterBegin, XmlStateDisplayAlterBegin) ||
            On(symbol, XmlStateDisplayOctaveBegin, XmlStateDisplayOctaveBegin);
        break;
    case XmlStateDisplayAlterBegin: Take(symbol, XmlStateDisplayAlterEnd, s.Alter, XmlStateDisplayAlterEnd); break;
    case XmlStateDisplayAlterEnd: On(symbol, XmlStateDisplayOctaveBegin, XmlStateDisplayOctaveBegin); break;
    case XmlStateDisplayOctaveBegin: Take(symbol, XmlStateDisplayOctaveEnd, s.Octave, XmlStateDisplayOctaveEnd); break;
    case XmlStateDisplayOctaveEnd:
        if (On(symbol, XmlStateUnpitchedEnd, XmlStateUnpitchedEnd))
            UnpitchedDefaultKey();
        break;
    case XmlStateUnpitchedEnd:
        // A grace note has no duration: its end tag follows the pitch.
        On(symbol, XmlStateDurationBegin, XmlStateDurationPitchBegin) || On(symbol, XmlStateNoteEnd, XmlStateNoteEnd);
        break;
    default: break;
    }
}

// A rest: its duration, staff and fermata.
void Rest(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateRestBegin: On(symbol, XmlStateRestEnd, XmlStateRest); break;
    case XmlStateRest:
        if (Is(symbol, XmlStateDurationBegin) || Is(symbol, XmlStateDuration)) {
            s.ActualNotes = s.NormalNotes = "4";
            XmlState = Is(symbol, XmlStateDurationBegin) ? XmlStateDurationRestBegin : XmlStateDurationRest;
        }
        break;
    case XmlStateDurationRestBegin:
        if (Is(symbol, XmlStateDurationEnd)) {
            s.Duration = int32_t(XmlGridTicks(symbol.InfoBefore));
            XmlState = XmlStateDurationRestEnd;
        }
        break;
    case XmlStateDurationRestEnd:
    case XmlStateStaffDurationEnd:
        if (Is(symbol, XmlStateFermata)) {
            XmlNotation(s, XmlStateFermata, symbol.InfoBefore);
        } else if (Is(symbol, XmlStateNoteEnd)) {
            s.IsRest = true;
            XmlState = XmlStateNoteEnd;
        } else {
            On(symbol, XmlStateStaffBegin, XmlStateStaffDurationBegin);
        }
        break;
    case XmlStateStaffDurationBegin: StaffNumber(symbol, XmlStateStaffDurationEnd); break;
    case XmlStateDurationRest:
        if (Is(symbol, XmlStateNoteEnd)) {
            s.IsRest = true;
            s.Duration = 0;
            XmlState = XmlStateNoteEnd;
        }
        break;
    default: break;
    }
}

// A sounding note's duration, then what follows it (AfterDuration): stem,
// staff, lyrics, notations, tie, instrument, time modification.
void NoteDuration(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateDurationPitchBegin:
        if (Is(symbol, XmlStateDurationEnd)) {
            s.Duration = int32_t(XmlGridTicks(symbol.InfoBefore));
            s.ActualNotes = s.NormalNotes = "4";
            XmlState = XmlStateDurationPitchEnd;
        }
        break;
    case XmlStateStemBegin: On(symbol, XmlStateStemEnd, XmlStateStemEnd); break;
    case XmlStateStaffDirectionsBegin: StaffNumber(symbol, XmlStateStaffDirectionsEnd); break;
    case XmlStateDurationPitchEnd:
    case XmlStateStaffDirectionsEnd:
    case XmlStateStemEnd:
    case XmlStateLyricEnd:
    case XmlStateTimeModificationEnd: AfterDuration(symbol); break;
    default: break;
    }
}

// A time modification: the tuplet's actual and normal notes.
void TimeModification(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateTimeModificationBegin:
    case XmlStateActualNotesEnd:
    case XmlStateNormalNotesEnd:
        On(symbol, XmlStateActualNotesBegin, XmlStateActualNotesBegin) ||
            On(symbol, XmlStateNormalNotesBegin, XmlStateNormalNotesBegin) ||
            On(symbol, XmlStateTimeModificationEnd, XmlStateTimeModificationEnd);
        break;
    case XmlStateActualNotesBegin: Take(symbol, XmlStateActualNotesEnd, s.ActualNotes, XmlStateActualNotesEnd); break;
    case XmlStateNormalNotesBegin: Take(symbol, XmlStateNormalNotesEnd, s.NormalNotes, XmlStateNormalNotesEnd); break;
    default: break;
    }
}

// Notations: fermatas, arpeggios and ties, and which of ornaments,
// technical and articulations comes next; after them, lyrics.
void Notations(const TSymbol& symbol) {
    TXmlStateData& s = S();
    if (XmlState == XmlStateNotationsEnd) {
        if (Is(symbol, XmlStateLyricBegin)) {
            LyricStart(symbol);
            XmlState = XmlStateLyricBegin;
        } else {
            On(symbol, XmlStateNoteEnd, XmlStateNoteEnd) || On(symbol, XmlStateNotationsBegin, XmlStateNotationsBegin);
        }
    } else if (Is(symbol, XmlStateFermata) || Is(symbol, XmlStateFermataBegin) || Is(symbol, XmlStateArpeggiate)) {
        XmlNotation(s, symbol.State, symbol.InfoBefore);
        if (Is(symbol, XmlStateArpeggiate))
            s.ArpeggioDown = symbol.Direction == "\"down\"";
    } else if (Is(symbol, XmlStateTied)) {
        // A tie written only as notation is a tie all the same.
        s.TieStart = s.TieStart || symbol.Type == "\"start\"" || symbol.Type == "\"continue\"";
        s.TieStop = s.TieStop || symbol.Type == "\"stop\"" || symbol.Type == "\"continue\"";
    } else {
        On(symbol, XmlStateNotationsEnd, XmlStateNotationsEnd) ||
            On(symbol, XmlStateOrnamentsBegin, XmlStateOrnamentsBegin) ||
            On(symbol, XmlStateTechnicalBegin, XmlStateTechnicalBegin) ||
            On(symbol, XmlStateArticulationsBegin, XmlStateArticulationsBegin);
    }
}

// Ornaments: trills, turns, mordents, tremolos, vibratos and the
// accidental-mark of a trill or turn.
void Ornaments(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateOrnamentsBegin:
        if (Is(symbol, XmlStateTremolo) || Is(symbol, XmlStateTremoloBegin)) {
            // The tremolo's type waits in AttributeValue2 for its marks.
            s.AttributeValue2 = TremoloType(symbol.Type);
            if (Is(symbol, XmlStateTremolo))
                XmlNotation(s, XmlStateTremolo, symbol.InfoBefore);
            else
                XmlState = XmlStateTremoloBegin;
        } else if (Is(symbol, XmlStateAccidentalMarkBegin)) {
            AccidentalMarkBelow = symbol.Placement == "\"below\"";
            XmlState = XmlStateAccidentalMarkBegin;
        } else if (!NotationMark(symbol, true, false)) {
            On(symbol, XmlStateOrnamentsEnd, XmlStateOrnamentsEnd) ||
                On(symbol, XmlStateVibratoBegin, XmlStateVibratoBegin);
        }
        break;
    case XmlStateTremoloBegin: NotationValue(symbol, XmlStateTremoloEnd, XmlStateOrnamentsBegin); break;
    case XmlStateAccidentalMarkBegin:
        // The first accidental-mark not placed below alters the upper note of
        // a trill or turn, the first placed below its lower note.
        if (Is(symbol, XmlStateAccidentalMarkEnd)) {
            std::string& mark = AccidentalMarkBelow ? s.AccidentalMarkLower : s.AccidentalMark;
            if (mark.empty())
                mark = symbol.InfoBefore;
            XmlState = XmlStateOrnamentsBegin;
        }
        break;
    case XmlStateVibratoBegin: NotationValue(symbol, XmlStateVibratoEnd, XmlStateVibratoEnd); break;
    case XmlStateVibratoEnd: On(symbol, XmlStateOrnamentsEnd, XmlStateOrnamentsEnd); break;
    default: break;
    }
}

// Technical notations: bends and their amounts.
void Technical(const TSymbol& symbol) {
    switch (XmlState) {
    case XmlStateTechnicalBegin:
        On(symbol, XmlStateBendBegin, XmlStateBendBegin) || On(symbol, XmlStateTechnicalEnd, XmlStateNotationsBegin);
        break;
    case XmlStateBendBegin:
        if (!NotationValue(symbol, XmlStateBendEnd, XmlStateBendEnd))
            On(symbol, XmlStateBendAlterBegin, XmlStateBendAlterBegin);
        break;
    case XmlStateBendAlterBegin: NotationValue(symbol, XmlStateBendAlterEnd, XmlStateBendBegin); break;
    case XmlStateBendEnd: On(symbol, XmlStateTechnicalEnd, XmlStateNotationsBegin); break;
    default: break;
    }
}

// Articulations: staccatos, breath marks and caesuras, scoops, plops, doits,
// falloffs, breaths and vibratos.
void Articulations(const TSymbol& symbol) {
    if (!NotationMark(symbol, false, true))
        On(symbol, XmlStateArticulationsEnd, XmlStateArticulationsEnd);
}

// A lyric: its syllabic and its texts, the verses this reading sings.
void Lyric(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateLyricBegin:
        // The text of an earlier lyric of the note (another line) stays: a
        // lyric without syllabic, a whole word, must not wipe verse 1's.
        s.Syllabic.clear();
        On(symbol, XmlStateTextBegin, XmlStateTextBegin) || On(symbol, XmlStateSyllabicBegin, XmlStateSyllabicBegin) ||
            On(symbol, XmlStateLyricEnd, XmlStateLyricEnd);
        break;
    case XmlStateSyllabicBegin: Take(symbol, XmlStateSyllabicEnd, s.Syllabic, XmlStateSyllabicEnd); break;
    case XmlStateSyllabicEnd:
        On(symbol, XmlStateTextBegin, XmlStateTextBegin) || On(symbol, XmlStateLyricEnd, XmlStateLyricEnd);
        break;
    case XmlStateTextBegin:
        if (Is(symbol, XmlStateTextEnd)) {
            LyricText(symbol);
            XmlState = XmlStateTextEnd;
        }
        break;
    case XmlStateTextEnd:
        On(symbol, XmlStateLyricEnd, XmlStateLyricEnd) || On(symbol, XmlStateTextBegin, XmlStateTextBegin);
        break;
    default: break;
    }
}

// The symbol after a note's end tag: the note is complete, and the symbol
// opens what comes next in the measure.
void NoteEnd(const TSymbol& symbol) {
    CompleteNote();
    if (XmlState != XmlStateError)
        AfterNote(symbol);
}

// A backup: the time position moves back by its duration.
void Backup(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateBackupBegin: On(symbol, XmlStateDurationBegin, XmlStateDurationBackupBegin); break;
    case XmlStateDurationBackupBegin:
        if (Is(symbol, XmlStateDurationEnd)) {
            if (BelongsToPass(s)) {
                s.BackupTicks = XmlGridTicks(symbol.InfoBefore);
                if (s.TimePosition >= s.BackupTicks)
                    s.TimePosition -= s.BackupTicks;
            }
            XmlState = XmlStateDurationBackupEnd;
        }
        break;
    case XmlStateDurationBackupEnd: On(symbol, XmlStateBackupEnd, XmlStateBackupEnd); break;
    default: break;
    }
}

// A forward: the time position moves on by its duration.
void Forward(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    case XmlStateForwardBegin: On(symbol, XmlStateDurationBegin, XmlStateDurationForwardBegin); break;
    case XmlStateDurationForwardBegin:
        if (Is(symbol, XmlStateDurationEnd)) {
            if (BelongsToPass(s)) {
                s.BackupTicks = XmlGridTicks(symbol.InfoBefore);
                s.TimePosition += s.BackupTicks;
                if (s.TimePosition > XmlSlotsMax - 1)
                    XmlTooManyTimeDivisions();
                s.MeasureEnd = std::max(s.MeasureEnd, s.TimePosition);
            }
            if (XmlState != XmlStateError)
                XmlState = XmlStateDurationForwardEnd;
        }
        break;
    case XmlStateDurationForwardEnd: On(symbol, XmlStateForwardEnd, XmlStateForwardEnd); break;
    default: break;
    }
}

// A barline: its endings and repeats (XmlRepeats.h).
void Barline(const TSymbol& symbol) {
    if (XmlState == XmlStateEndingBegin) {
        On(symbol, XmlStateEndingEnd, XmlStateEndingEnd);
        return;
    }
    switch (symbol.State) {
    case XmlStateEndingBegin:
        XmlEndingStart(symbol);
        XmlState = XmlStateEndingBegin;
        break;
    case XmlStateEnding: XmlEndingEmpty(symbol); break;
    case XmlStateRepeat: XmlRepeatBarline(symbol); break;
    case XmlStateBarlineEnd:
        XmlBarlineEnd();
        XmlState = XmlStateBarlineEnd;
        break;
    default: break;
    }
}

// A direction: dynamics, wedges, tempo and dashes, and its words.
void Direction(const TSymbol& symbol) {
    TXmlStateData& s = S();
    if (XmlState == XmlStateWordsBegin) {
        if (Is(symbol, XmlStateWordsEnd))
            Words(symbol);
        return;
    }
    if (BelongsToPass(s))
        DirectionMark(symbol);
    if (Is(symbol, XmlStateDash) && symbol.Type == "\"stop\"") {
        s.Tempo = s.TempoBase;
        s.RitardandoTicks = 0;
    }
    On(symbol, XmlStateWordsBegin, XmlStateWordsBegin) || On(symbol, XmlStateDirectionEnd, XmlStateDirectionEnd);
}

// The states of the note level, by what they read.
constexpr TXmlSteps NoteSteps = MakeXmlSteps({
    {NoteStart, {XmlStateNoteBegin, XmlStateStaffNotesEnd, XmlStateRestEnd, XmlStateStaffNotesBegin, XmlStateChord}},
    {Pitch,
     {XmlStatePitchBegin, XmlStateStepBegin, XmlStateStepEnd, XmlStateAlterBegin, XmlStateAlterEnd, XmlStateOctaveBegin,
      XmlStateOctaveEnd, XmlStatePitchEnd}},
    {Unpitched,
     {XmlStateUnpitchedBegin, XmlStateDisplayStepBegin, XmlStateDisplayStepEnd, XmlStateDisplayAlterBegin,
      XmlStateDisplayAlterEnd, XmlStateDisplayOctaveBegin, XmlStateDisplayOctaveEnd, XmlStateUnpitchedEnd}},
    {Rest,
     {XmlStateRestBegin, XmlStateRest, XmlStateDurationRestBegin, XmlStateDurationRestEnd, XmlStateStaffDurationEnd,
      XmlStateStaffDurationBegin, XmlStateDurationRest}},
    {NoteDuration,
     {XmlStateDurationPitchBegin, XmlStateDurationPitchEnd, XmlStateStaffDirectionsEnd, XmlStateStemEnd,
      XmlStateLyricEnd, XmlStateTimeModificationEnd, XmlStateStemBegin, XmlStateStaffDirectionsBegin}},
    {TimeModification,
     {XmlStateTimeModificationBegin, XmlStateActualNotesEnd, XmlStateNormalNotesEnd, XmlStateActualNotesBegin,
      XmlStateNormalNotesBegin}},
    {Notations, {XmlStateNotationsBegin, XmlStateOrnamentsEnd, XmlStateArticulationsEnd, XmlStateNotationsEnd}},
    {Ornaments,
     {XmlStateOrnamentsBegin, XmlStateTremoloBegin, XmlStateAccidentalMarkBegin, XmlStateVibratoBegin,
      XmlStateVibratoEnd}},
    {Technical, {XmlStateTechnicalBegin, XmlStateBendBegin, XmlStateBendAlterBegin, XmlStateBendEnd}},
    {Articulations, {XmlStateArticulationsBegin}},
    {Lyric, {XmlStateLyricBegin, XmlStateSyllabicBegin, XmlStateSyllabicEnd, XmlStateTextBegin, XmlStateTextEnd}},
    {NoteEnd, {XmlStateNoteEnd}},
    {Backup, {XmlStateBackupBegin, XmlStateDurationBackupBegin, XmlStateDurationBackupEnd}},
    {Forward, {XmlStateForwardBegin, XmlStateDurationForwardBegin, XmlStateDurationForwardEnd}},
    {Barline, {XmlStateBarlineBegin, XmlStateEndingEnd, XmlStateEndingBegin}},
    {Direction, {XmlStateDirectionBegin, XmlStateWordsBegin}},
});

} // namespace

bool XmlNoteStep(const TSymbol& symbol) {
    const TXmlStep step = XmlStepOf(NoteSteps, XmlState);
    if (step == nullptr)
        return false;
    step(symbol);
    return true;
}

} // namespace UnitXml
