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
    s.TieStop = false;
}

// "instrument/": the note is played by that instrument entry. On a
// percussion clef the entry's key replaces the displayed pitch.
void NoteInstrument(const TSymbol& symbol) {
    TXmlStateData& s = S();
    static const char* const Steps[12] = {"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
    s.NoteInstrumentId = symbol.Id;
    const bool percussion = s.ClefSign == "percussion";
    for (int32_t i = 0; i < s.InstrumentCount && i <= XmlInstrumentsMax; ++i) {
        if (s.InstrumentIds[i] != symbol.Id)
            continue;
        if (!percussion) {
            s.NoteChannel = s.InstrumentChannel[i];
            continue;
        }
        // Keys 12..127: the octave of a key below 12 has no digit.
        const int32_t k = s.InstrumentKey[i];
        if (k < 12 || k > 127)
            continue;
        s.Octave = IntToStr(k / 12 - 1);
        s.Step = Steps[k % 12];
        const int32_t pc = k % 12;
        s.Alter = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10 ? "1" : "0";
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
    const int64_t reading = int64_t(NoteHitCount[i]) + 1;
    const int64_t repeatPass = s.RepeatStart.Count;
    const int32_t v = s.LyricNumber;
    if (reading == v && v >= TextHitCount[i])
        TextHitCount[i] = v;
    if (MaxHitCount[i] < v)
        MaxHitCount[i] = v;
    const TVerseNumbers listed = StringToVerseNumbers(s.LyricTimeOnly);
    auto sungOn = [&](int64_t pass) { return pass == v || (pass <= 255 && listed.test(size_t(pass))); };
    std::string* const sung = sungOn(reading)                               ? &s.LyricText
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

// "/bend-alter": the bend amount.
void BendAlter(const TSymbol& symbol) { XmlNotation(S(), XmlStateBendAlterEnd, symbol.InfoBefore); }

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
    ++NoteHitCount[i];
    if (s.NoteIndex < XmlHitCountMax)
        ++s.NoteIndex;
    if (s.Grace && !OwnInstrument()) {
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
        } else if (ownInstrument) {
            XmlMidiNoteOn(s);
            NoteInfoGraceIndexStart = NoteInfoGraceIndex;
        } else {
            s.Fermata = false;
            XmlMidiNoNote(s);
        }
    }
    s.Grace = false;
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
bool AfterDuration(const TSymbol& symbol) {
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
    return true;
}

} // namespace

bool XmlNoteStep(const TSymbol& symbol) {
    TXmlStateData& s = S();
    switch (XmlState) {
    // ---------------------------------------------------------------- the note's start
    case XmlStateNoteBegin:
    case XmlStateStaffNotesEnd:
    case XmlStateRestEnd:
        ResetNote(symbol);
        if (Is(symbol, XmlStateChord)) {
            s.IsChord = true;
            XmlState = XmlStateChord;
        } else if (Is(symbol, XmlStateGrace)) {
            s.Grace = true;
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
        return true;
    case XmlStateStaffNotesBegin:
        if (Is(symbol, XmlStateStaffEnd)) {
            s.Staff = Number(symbol);
            XmlState = XmlStateStaffNotesEnd;
        }
        return true;
    case XmlStateChord:
        if (!(On(symbol, XmlStatePitchBegin, XmlStatePitchBegin) || On(symbol, XmlStateRest, XmlStateRest) ||
              On(symbol, XmlStateUnpitchedBegin, XmlStateUnpitchedBegin)))
            XmlError("Xml Error: after <chord/> no pitch nor pause");
        return true;

    // ---------------------------------------------------------------- pitch
    case XmlStatePitchBegin:
        if (Is(symbol, XmlStateStepBegin)) {
            s.Alter = "0";
            s.IsRest = false;
            XmlState = XmlStateStepBegin;
        }
        return true;
    case XmlStateStepBegin:
        Take(symbol, XmlStateStepEnd, s.Step, XmlStateStepEnd);
        return true;
    case XmlStateStepEnd:
        On(symbol, XmlStateAlterBegin, XmlStateAlterBegin) || On(symbol, XmlStateOctaveBegin, XmlStateOctaveBegin);
        return true;
    case XmlStateAlterBegin:
        Take(symbol, XmlStateAlterEnd, s.Alter, XmlStateAlterEnd);
        return true;
    case XmlStateAlterEnd:
        On(symbol, XmlStateOctaveBegin, XmlStateOctaveBegin) || On(symbol, XmlStatePitchEnd, XmlStatePitchEnd);
        return true;
    case XmlStateOctaveBegin:
        Take(symbol, XmlStateOctaveEnd, s.Octave, XmlStateOctaveEnd);
        return true;
    case XmlStateOctaveEnd:
        On(symbol, XmlStatePitchEnd, XmlStatePitchEnd) || On(symbol, XmlStateAlterBegin, XmlStateAlterBegin);
        return true;
    case XmlStatePitchEnd:
        On(symbol, XmlStateDurationBegin, XmlStateDurationPitchBegin) || On(symbol, XmlStateNoteEnd, XmlStateNoteEnd);
        return true;

    // ---------------------------------------------------------------- unpitched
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
        }
        return true;
    case XmlStateDisplayStepBegin:
        Take(symbol, XmlStateDisplayStepEnd, s.Step, XmlStateDisplayStepEnd);
        return true;
    case XmlStateDisplayStepEnd:
        On(symbol, XmlStateDisplayAlterBegin, XmlStateDisplayAlterBegin) ||
            On(symbol, XmlStateDisplayOctaveBegin, XmlStateDisplayOctaveBegin);
        return true;
    case XmlStateDisplayAlterBegin:
        Take(symbol, XmlStateDisplayAlterEnd, s.Alter, XmlStateDisplayAlterEnd);
        return true;
    case XmlStateDisplayAlterEnd: On(symbol, XmlStateDisplayOctaveBegin, XmlStateDisplayOctaveBegin); return true;
    case XmlStateDisplayOctaveBegin:
        Take(symbol, XmlStateDisplayOctaveEnd, s.Octave, XmlStateDisplayOctaveEnd);
        return true;
    case XmlStateDisplayOctaveEnd: On(symbol, XmlStateUnpitchedEnd, XmlStateUnpitchedEnd); return true;
    case XmlStateUnpitchedEnd:
        // A grace note has no duration: its end tag follows the pitch.
        On(symbol, XmlStateDurationBegin, XmlStateDurationPitchBegin) || On(symbol, XmlStateNoteEnd, XmlStateNoteEnd);
        return true;

    // ---------------------------------------------------------------- durations
    case XmlStateDurationPitchBegin:
        if (Is(symbol, XmlStateDurationEnd)) {
            s.Duration = int32_t(XmlGridTicks(symbol.InfoBefore));
            s.ActualNotes = s.NormalNotes = "4";
            XmlState = XmlStateDurationPitchEnd;
        }
        return true;
    case XmlStateRestBegin: On(symbol, XmlStateRestEnd, XmlStateRest); return true;
    case XmlStateRest:
        if (Is(symbol, XmlStateDurationBegin) || Is(symbol, XmlStateDuration)) {
            s.ActualNotes = s.NormalNotes = "4";
            XmlState = Is(symbol, XmlStateDurationBegin) ? XmlStateDurationRestBegin : XmlStateDurationRest;
        }
        return true;
    case XmlStateDurationRestBegin:
        if (Is(symbol, XmlStateDurationEnd)) {
            s.Duration = int32_t(XmlGridTicks(symbol.InfoBefore));
            XmlState = XmlStateDurationRestEnd;
        }
        return true;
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
        return true;
    case XmlStateStaffDurationBegin:
        if (Is(symbol, XmlStateStaffEnd)) {
            s.Staff = Number(symbol);
            XmlState = XmlStateStaffDurationEnd;
        }
        return true;
    case XmlStateDurationRest:
        if (Is(symbol, XmlStateNoteEnd)) {
            s.IsRest = true;
            s.Duration = 0;
            XmlState = XmlStateNoteEnd;
        }
        return true;

    // ---------------------------------------------------------------- after the duration
    case XmlStateDurationPitchEnd:
    case XmlStateStaffDirectionsEnd:
    case XmlStateStemEnd:
    case XmlStateLyricEnd:
    case XmlStateTimeModificationEnd: return AfterDuration(symbol);
    case XmlStateStemBegin: On(symbol, XmlStateStemEnd, XmlStateStemEnd); return true;
    case XmlStateStaffDirectionsBegin:
        if (Is(symbol, XmlStateStaffEnd)) {
            s.Staff = Number(symbol);
            XmlState = XmlStateStaffDirectionsEnd;
        }
        return true;

    // ---------------------------------------------------------------- time modification
    case XmlStateTimeModificationBegin:
    case XmlStateActualNotesEnd:
    case XmlStateNormalNotesEnd:
        On(symbol, XmlStateActualNotesBegin, XmlStateActualNotesBegin) ||
            On(symbol, XmlStateNormalNotesBegin, XmlStateNormalNotesBegin) ||
            On(symbol, XmlStateTimeModificationEnd, XmlStateTimeModificationEnd);
        return true;
    case XmlStateActualNotesBegin:
        Take(symbol, XmlStateActualNotesEnd, s.ActualNotes, XmlStateActualNotesEnd);
        return true;
    case XmlStateNormalNotesBegin:
        Take(symbol, XmlStateNormalNotesEnd, s.NormalNotes, XmlStateNormalNotesEnd);
        return true;

    // ---------------------------------------------------------------- notations
    case XmlStateNotationsBegin:
    case XmlStateOrnamentsEnd:
    case XmlStateArticulationsEnd:
        if (Is(symbol, XmlStateFermata) || Is(symbol, XmlStateFermataBegin) || Is(symbol, XmlStateArpeggiate))
            XmlNotation(s, symbol.State, symbol.InfoBefore);
        else if (Is(symbol, XmlStateTied)) {
            // A tie written only as notation is a tie all the same.
            s.TieStart = s.TieStart || symbol.Type == "\"start\"" || symbol.Type == "\"continue\"";
            s.TieStop = s.TieStop || symbol.Type == "\"stop\"" || symbol.Type == "\"continue\"";
        } else
            On(symbol, XmlStateNotationsEnd, XmlStateNotationsEnd) ||
                On(symbol, XmlStateOrnamentsBegin, XmlStateOrnamentsBegin) ||
                On(symbol, XmlStateTechnicalBegin, XmlStateTechnicalBegin) ||
                On(symbol, XmlStateArticulationsBegin, XmlStateArticulationsBegin);
        return true;
    case XmlStateNotationsEnd:
        if (Is(symbol, XmlStateLyricBegin)) {
            LyricStart(symbol);
            XmlState = XmlStateLyricBegin;
        } else {
            On(symbol, XmlStateNoteEnd, XmlStateNoteEnd) || On(symbol, XmlStateNotationsBegin, XmlStateNotationsBegin);
        }
        return true;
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
        return true;
    case XmlStateTremoloBegin:
        if (Is(symbol, XmlStateTremoloEnd)) {
            XmlNotation(s, XmlStateTremoloEnd, symbol.InfoBefore);
            XmlState = XmlStateOrnamentsBegin;
        }
        return true;
    case XmlStateAccidentalMarkBegin:
        // The first accidental-mark not placed below alters the upper note of
        // a trill or turn.
        if (Is(symbol, XmlStateAccidentalMarkEnd)) {
            if (s.AccidentalMark.empty() && !AccidentalMarkBelow)
                s.AccidentalMark = symbol.InfoBefore;
            XmlState = XmlStateOrnamentsBegin;
        }
        return true;
    case XmlStateVibratoBegin:
        if (Is(symbol, XmlStateVibratoEnd)) {
            XmlNotation(s, XmlStateVibratoEnd, symbol.InfoBefore);
            XmlState = XmlStateVibratoEnd;
        }
        return true;
    case XmlStateVibratoEnd: On(symbol, XmlStateOrnamentsEnd, XmlStateOrnamentsEnd); return true;
    case XmlStateTechnicalBegin:
        On(symbol, XmlStateBendBegin, XmlStateBendBegin) || On(symbol, XmlStateTechnicalEnd, XmlStateNotationsBegin);
        return true;
    case XmlStateBendBegin:
        if (Is(symbol, XmlStateBendEnd)) {
            XmlNotation(s, XmlStateBendEnd, symbol.InfoBefore);
            XmlState = XmlStateBendEnd;
        } else {
            On(symbol, XmlStateBendAlterBegin, XmlStateBendAlterBegin);
        }
        return true;
    case XmlStateBendAlterBegin:
        if (Is(symbol, XmlStateBendAlterEnd)) {
            BendAlter(symbol);
            XmlState = XmlStateBendBegin;
        }
        return true;
    case XmlStateBendEnd: On(symbol, XmlStateTechnicalEnd, XmlStateNotationsBegin); return true;
    case XmlStateArticulationsBegin:
        if (!NotationMark(symbol, false, true))
            On(symbol, XmlStateArticulationsEnd, XmlStateArticulationsEnd);
        return true;

    // ---------------------------------------------------------------- lyrics
    case XmlStateLyricBegin:
        // The text of an earlier lyric of the note (another line) stays: a
        // lyric without syllabic, a whole word, must not wipe verse 1's.
        s.Syllabic.clear();
        if (Is(symbol, XmlStateTextBegin)) {
            XmlState = XmlStateTextBegin;
        } else {
            On(symbol, XmlStateSyllabicBegin, XmlStateSyllabicBegin) || On(symbol, XmlStateLyricEnd, XmlStateLyricEnd);
        }
        return true;
    case XmlStateSyllabicBegin:
        Take(symbol, XmlStateSyllabicEnd, s.Syllabic, XmlStateSyllabicEnd);
        return true;
    case XmlStateSyllabicEnd:
        On(symbol, XmlStateTextBegin, XmlStateTextBegin) || On(symbol, XmlStateLyricEnd, XmlStateLyricEnd);
        return true;
    case XmlStateTextBegin:
        if (Is(symbol, XmlStateTextEnd)) {
            LyricText(symbol);
            XmlState = XmlStateTextEnd;
        }
        return true;
    case XmlStateTextEnd:
        On(symbol, XmlStateLyricEnd, XmlStateLyricEnd) || On(symbol, XmlStateTextBegin, XmlStateTextBegin);
        return true;

    // ---------------------------------------------------------------- the note's end
    case XmlStateNoteEnd:
        CompleteNote();
        if (XmlState != XmlStateError)
            AfterNote(symbol);
        return true;

    // ---------------------------------------------------------------- backup and forward
    case XmlStateBackupBegin: On(symbol, XmlStateDurationBegin, XmlStateDurationBackupBegin); return true;
    case XmlStateDurationBackupBegin:
        if (Is(symbol, XmlStateDurationEnd)) {
            if (BelongsToPass(s)) {
                s.BackupTicks = XmlGridTicks(symbol.InfoBefore);
                if (s.TimePosition >= s.BackupTicks)
                    s.TimePosition -= s.BackupTicks;
            }
            XmlState = XmlStateDurationBackupEnd;
        }
        return true;
    case XmlStateDurationBackupEnd: On(symbol, XmlStateBackupEnd, XmlStateBackupEnd); return true;
    case XmlStateForwardBegin: On(symbol, XmlStateDurationBegin, XmlStateDurationForwardBegin); return true;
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
        return true;
    case XmlStateDurationForwardEnd: On(symbol, XmlStateForwardEnd, XmlStateForwardEnd); return true;

    // ---------------------------------------------------------------- barlines
    case XmlStateBarlineBegin:
    case XmlStateEndingEnd:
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
        return true;
    case XmlStateEndingBegin: On(symbol, XmlStateEndingEnd, XmlStateEndingEnd); return true;

    // ---------------------------------------------------------------- directions
    case XmlStateDirectionBegin:
        if (BelongsToPass(s))
            DirectionMark(symbol);
        if (Is(symbol, XmlStateDash) && symbol.Type == "\"stop\"") {
            s.Tempo = s.TempoBase;
            s.RitardandoTicks = 0;
        }
        On(symbol, XmlStateWordsBegin, XmlStateWordsBegin) || On(symbol, XmlStateDirectionEnd, XmlStateDirectionEnd);
        return true;
    case XmlStateWordsBegin:
        if (Is(symbol, XmlStateWordsEnd))
            Words(symbol);
        return true;

    default: return false;
    }
}

} // namespace UnitXml
