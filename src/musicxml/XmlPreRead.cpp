#include "XmlPreRead.h"

#include "XmlMeasureSteps.h"
#include "XmlNumbers.h"
#include "XmlRepeats.h"
#include "XmlStateData.h"
#include "XmlTokenizer.h"
#include "XmlVerses.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace UnitXml {

int64_t XmlScoreSymbols = 0;

const int32_t Prime[25] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41,
                           43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97};

namespace {

constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t DivisionsValuesMax = 201; // the list of divisions values
constexpr int64_t DurationTableMax = 10000; // note lengths 1..10000 of the duration table

// Reads the score symbol by symbol to its end, handing each to f.
template <class F> void ReadWhole(const std::string& fileName, F&& f) {
    XmlOpenFile(fileName);
    TSymbol symbol;
    for (;;) {
        NextSymbol(symbol);
        if (symbol.State == XmlStateEnd)
            break;
        f(symbol);
        if (DataInCount < 1)
            break;
    }
    XmlCloseFile();
}

bool MeasureInTables(int64_t m) { return m >= 0; }

// The values both reads start from.
void StartValues(TXmlStateData& state) {
    state.MaxVerse = 0;
    state.PartIndex = 0;
    state.PartSequence = 0;
    state.Tempo = state.TempoBase = 120;
    state.RitardandoTicks = 0;
    state.MaxMeasureNumber = 1;
    state.Divisions = 1;
    state.TickReduction = 1;
    state.MaxBeats = 1;
}

// What both reads do alike: the part counter, the longest measure's beats
// and the start tempo.
void CommonSymbol(TXmlStateData& state, const TSymbol& symbol, bool tempoIsBase) {
    switch (symbol.State) {
    case XmlStateSound:
        if (!symbol.SoundTempo.empty() && BelongsToPass(state)) {
            state.Tempo = StringToInt(symbol.SoundTempo);
            if (tempoIsBase) {
                state.TempoBase = state.Tempo;
                state.RitardandoTicks = 0;
            }
        }
        break;
    case XmlStatePartBegin:
        if (state.PartIndex <= XmlPartsMax)
            ++state.PartIndex;
        break;
    case XmlStateBeatsEnd:
        state.MaxBeats = std::max<int32_t>(state.MaxBeats, int32_t(StringToInt(symbol.InfoBefore)));
        break;
    default: break;
    }
}

// The measure number a measure tag sets: its number attribute when that is
// a number, else the number in force.
void TakeMeasureNumber(const TSymbol& symbol, int64_t& measure) {
    if (IsNumber(symbol.Number))
        measure = StringToInt(symbol.Number);
}

// The jumps a measure gives only as playback (<sound dacapo="yes"/>,
// dalsegno="..."), kept apart until the whole score is known: they become
// "al Coda" jumps when the score has a to-coda, "al Fine" jumps when it has a
// fine, and they stand back where the measure's words already give the jump.
struct TSoundJump {
    int64_t Measure;
    bool DaCapo; // else dal segno
};

void AddSoundJumps(const std::vector<TSoundJump>& jumps) {
    bool toCoda = false, fine = false;
    for (const auto& [measure, d] : MeasureDirections) {
        toCoda = toCoda || DirectionHas(d, DirectionToCoda);
        fine = fine || DirectionHas(d, DirectionFine);
    }
    for (const TSoundJump& j : jumps) {
        TDirection& d = MeasureDirections[j.Measure];
        const TDirectionElement plain = j.DaCapo ? DirectionDacapo : DirectionDalSegno;
        const TDirectionElement alCoda = j.DaCapo ? DirectionDacapoAlCoda : DirectionDalSegnoAlCoda;
        const TDirectionElement alFine = j.DaCapo ? DirectionDacapoAlFine : DirectionDalsegnoAlFine;
        if (DirectionHas(d, plain) || DirectionHas(d, alCoda) || DirectionHas(d, alFine))
            continue;
        DirectionInclude(d, toCoda ? alCoda : fine ? alFine : plain);
    }
}

// r combined with a further divisions value d into a common multiple: the
// product, then every prime up to 89 divided out again while the quotient
// stays a multiple of both. Held within the 32-bit range.
int64_t CombineDivisions(int64_t r, int64_t d) {
    const int64_t q = r;
    r *= d;
    for (int k = 0; k < 24;) {
        const int64_t p = Prime[k];
        if (r % p == 0 && (r / p) % d == 0 && (r / p) % q == 0)
            r /= p;
        else
            ++k;
    }
    return std::min(r, Int32Max);
}

// The part of g made of the 25 primes: the product of every prime power
// that divides g.
int64_t SmoothPart(int64_t g) {
    int64_t reduction = 1;
    for (int32_t p : Prime)
        while (g > 0 && g % p == 0) {
            g /= p;
            reduction *= p;
        }
    return reduction;
}

} // namespace

void PreReadXmlDivisions(const std::string& fileName) {
    TXmlStateData& state = XmlStateData;
    StartValues(state);
    state.DivisionsValueCount = 0;
    state.PartCount = 0;
    state.DivisionsChanges = 0;
    int64_t measure = 1;
    int64_t ticksPerQuarter = 0; // 0: no divisions value yet
    XmlScoreSymbols = 0;
    // Percussion: the parts with unpitched notes or a percussion clef, and
    // the parts with pitched notes (which a clef shown once does not make
    // drums).
    int32_t part = -1; // the part being read, by its place in the part list
    bool pitched[XmlPartsMax + 1] = {}, unpitched[XmlPartsMax + 1] = {};

    ReadWhole(fileName, [&](const TSymbol& symbol) {
        ++XmlScoreSymbols;
        CommonSymbol(state, symbol, false);
        switch (symbol.State) {
        case XmlStatePartBegin:
            part = -1;
            for (int32_t i = 0; i < state.PartCount && i <= XmlPartsMax; ++i)
                if (state.PartIds[i] == symbol.Id)
                    part = i;
            break;
        case XmlStateUnpitchedBegin:
        case XmlStatePitchBegin:
            if (part >= 0)
                (symbol.State == XmlStatePitchBegin ? pitched : unpitched)[part] = true;
            break;
        case XmlStateSignEnd:
            if (part >= 0 && symbol.InfoBefore == "percussion")
                unpitched[part] = true;
            break;
        case XmlStateScorePartBegin:
            if (state.PartCount <= XmlPartsMax)
                state.PartIds[state.PartCount++] = symbol.Id;
            break;
        case XmlStateDivisionsEnd: {
            // A value below 1 is no tick unit: it is not taken.
            const int64_t n = StringToInt(symbol.InfoBefore);
            if (n < 1 || n == state.Divisions)
                break;
            ++state.DivisionsChanges;
            if (state.DivisionsValueCount < DivisionsValuesMax)
                ++state.DivisionsValueCount;
            ticksPerQuarter = ticksPerQuarter == 0 ? n : CombineDivisions(ticksPerQuarter, n);
            state.Divisions = int32_t(n);
            break;
        }
        case XmlStateMeasureBegin:
            TakeMeasureNumber(symbol, measure);
            state.MaxMeasureNumber = std::max(state.MaxMeasureNumber, measure);
            state.PreviousEnding = state.Ending;
            break;
        default: break;
        }
    });
    state.TicksPerQuarter = int32_t(ticksPerQuarter == 0 ? 1 : ticksPerQuarter);
    for (int32_t p = 0; p <= XmlPartsMax; ++p)
        state.PartPercussion[p] = unpitched[p] && !pitched[p];
}

void PreReadXmlToMidiFile(const std::string& fileName) {
    TXmlStateData& state = XmlStateData;
    StartValues(state);
    state.NoteIndex = 0;
    XmlLineNumber = 0;
    state.TickValueCount = 0;
    state.HasRepeats = false;
    state.Swing = false;
    state.MaxEnding = 0;
    MeasureDirections.clear();
    VersesStart();
    MeasureStepsStart();
    XmlRepeatsPreReadStart();

    int64_t measure = 1;
    int64_t running = 0, longest = 0; // measure lengths in divisions
    enum { TagNone, TagBackup, TagChord, TagForward, TagNote } last = TagNone;
    // Which lengths 1..10000 some note has, and the greatest common divisor
    // of every length, those beyond the table included.
    static bool lengthSeen[DurationTableMax + 1];
    std::fill(std::begin(lengthSeen), std::end(lengthSeen), false);
    int64_t lengthGcd = 0;
    auto markLength = [&](int64_t t) {
        if (t < 1)
            return;
        if (t <= DurationTableMax)
            lengthSeen[t] = true;
        lengthGcd = std::gcd(lengthGcd, t);
    };
    auto addDirection = [&](TDirectionElement e) {
        if (MeasureInTables(measure))
            DirectionInclude(MeasureDirections[measure], e);
    };
    auto addCoda = [&] {
        addDirection(DirectionCoda);
        CodaNoteNumber = state.NoteIndex + 1;
        state.CodaMeasure = state.MeasureStart;
    };
    std::vector<TSoundJump> soundJumps;
    // What the measure lengths need: the element a duration belongs to, and
    // the time signature being read (a sum of beats / beat-type pairs).
    enum { InOther, InNote, InBackup, InForward } container = InOther;
    bool noteTakesNoTime = false; // a chord member or a grace note
    int64_t beats = 0, signatureNumerator = 0, signatureDenominator = 1;
    // The lyric being read: its number, and whether its syllable was counted.
    std::string lyricNumber;
    bool inLyric = false, lyricCounted = false;

    ReadWhole(fileName, [&](const TSymbol& symbol) {
        CommonSymbol(state, symbol, true);
        XmlRepeatsPreRead(symbol);
        switch (symbol.State) {
        case XmlStateWordsEnd: {
            TDirection jumps = 0;
            const bool matched = XmlJumpWords(symbol.InfoBefore, jumps);
            if (matched && MeasureInTables(measure))
                MeasureDirections[measure] = TDirection(MeasureDirections[measure] | jumps);
            if (!matched && LowerCase(symbol.InfoBefore) == "swing")
                state.Swing = true;
            break;
        }
        case XmlStateSegno: addDirection(DirectionSegno); break;
        case XmlStateCoda: addCoda(); break;
        case XmlStateFine: addDirection(DirectionFine); break;
        case XmlStateDacapo: addDirection(DirectionDacapo); break;
        case XmlStateToCoda: addDirection(DirectionToCoda); break;
        case XmlStateDalsegno: addDirection(DirectionDalSegno); break;
        case XmlStateDivisionsEnd: {
            const int64_t n = StringToInt(symbol.InfoBefore);
            if (n >= 1)
                state.Divisions = int32_t(n);
            break;
        }
        case XmlStateSound:
            if (symbol.SoundDacapo == "\"yes\"" && MeasureInTables(measure))
                soundJumps.push_back({measure, true});
            if (!symbol.SoundDalsegno.empty() && MeasureInTables(measure))
                soundJumps.push_back({measure, false});
            if (!symbol.SoundSegno.empty())
                addDirection(DirectionSegno);
            if (!symbol.SoundCoda.empty())
                addCoda();
            if (!symbol.SoundTocoda.empty())
                addDirection(DirectionToCoda);
            if (!symbol.SoundFine.empty())
                addDirection(DirectionFine);
            break;
        case XmlStatePartBegin:
            VersesPart(GetFilePos(DataIn));
            MeasureStepsPart();
            break;
        case XmlStateMeasureBegin:
            MeasureStepsMeasure(GetFilePos(DataIn));
            TakeMeasureNumber(symbol, measure);
            state.MaxMeasureNumber = std::max(state.MaxMeasureNumber, measure);
            longest = std::max(longest, running);
            running = 0;
            state.MeasureStart = TRepeatInfo{GetFilePos(DataIn),
                                             XmlLineNumber,
                                             XmlStateMeasureBegin,
                                             state.MeasureStart.Count,
                                             measure,
                                             state.NoteIndex,
                                             0};
            state.PreviousEnding = state.Ending;
            break;
        case XmlStateDurationEnd: {
            const int64_t n = StringToInt(symbol.InfoBefore);
            if (n <= 0)
                break;
            const int64_t ticks = int64_t(state.TicksPerQuarter) / std::max(state.Divisions, 1) * n;
            markLength(ticks);
            if (container == InBackup)
                MeasureStepsBack(ticks);
            else if (container == InForward || (container == InNote && !noteTakesNoTime))
                MeasureStepsAdvance(ticks);
            if (last == TagBackup)
                running -= n;
            else if (last == TagForward)
                running += n;
            longest = std::max(longest, running);
            break;
        }
        case XmlStateBackupBegin:
            last = TagBackup;
            container = InBackup;
            break;
        case XmlStateChord:
        case XmlStateGrace:
            if (symbol.State == XmlStateChord)
                last = TagChord;
            noteTakesNoTime = true;
            break;
        case XmlStateForwardBegin:
        case XmlStatePitchBegin:
            if (last != TagChord)
                last = TagForward;
            if (symbol.State == XmlStateForwardBegin)
                container = InForward;
            break;
        case XmlStateNoteBegin:
            if (state.NoteIndex < std::numeric_limits<int32_t>::max())
                ++state.NoteIndex;
            last = TagNote;
            container = InNote;
            noteTakesNoTime = false;
            break;
        case XmlStateNoteEnd:
        case XmlStateBackupEnd:
        case XmlStateForwardEnd: container = InOther; break;
        case XmlStateTimeBegin:
            beats = signatureNumerator = 0;
            signatureDenominator = 1;
            break;
        case XmlStateBeatsEnd: beats = AddToInt(symbol.InfoBefore); break;
        case XmlStateBeatTypeEnd: {
            // Sums of a few small fractions: kept as one, on a common denominator.
            const int64_t type = StringToInt(symbol.InfoBefore);
            if (type >= 1 && type <= 1024 && beats >= 0 && beats <= 1024 && signatureDenominator <= (1 << 20) &&
                signatureNumerator <= (1 << 30)) {
                signatureNumerator = signatureNumerator * type + beats * signatureDenominator;
                signatureDenominator *= type;
                const int64_t g = std::gcd(signatureNumerator, signatureDenominator);
                signatureNumerator /= std::max<int64_t>(g, 1);
                signatureDenominator /= std::max<int64_t>(g, 1);
            }
            break;
        }
        case XmlStateTimeEnd: MeasureStepsTime(signatureNumerator, signatureDenominator); break;
        case XmlStateRepeat:
            state.HasRepeats = true;
            if (symbol.Direction == "\"forward\"")
                VersesForwardRepeat();
            else if (symbol.Direction == "\"backward\"")
                VersesBackwardRepeat();
            break;
        case XmlStateLyricBegin:
            lyricNumber = symbol.Number;
            inLyric = true;
            lyricCounted = false;
            break;
        case XmlStateTextEnd:
            if (inLyric && !lyricCounted && !symbol.InfoBefore.empty()) {
                VersesSyllable(lyricNumber);
                lyricCounted = true;
            }
            break;
        case XmlStateLyricEnd: inLyric = false; break;
        case XmlStateFermata:
        case XmlStateFermataBegin:
            if (MeasureInTables(measure))
                FermatInMeasureAll[measure] = true;
            break;
        case XmlStateAlterEnd:
            state.Alter = symbol.InfoBefore;
            if (state.Alter.find('.') != std::string::npos)
                state.Microtones = true;
            break;
        case XmlStateEnding:
        case XmlStateEndingBegin: // the empty form and the long one alike
            VersesEnding(symbol.Type == "\"start\"");
            if (symbol.Type == "\"discontinue\"" && MeasureInTables(measure))
                VoltaDiscontinueInMeasure[measure] = true;
            for (int32_t n = 1; n <= 10; ++n)
                if (symbol.Number.find(IntToStr(n)) != std::string::npos)
                    state.MaxEnding = std::max(state.MaxEnding, n);
            break;
        default: break;
        }
    });
    markLength(state.TicksPerQuarter);
    AddSoundJumps(soundJumps);
    VersesFinish(state);

    if (state.DivisionsChanges > 0) {
        // The coarsest tick that still holds every note and the quarter
        // exactly: the common prime factors of all lengths.
        state.TickReduction = int32_t(SmoothPart(lengthGcd));
        state.TickValueCount = 0;
        for (int64_t t = 1; t <= DurationTableMax && state.TickValueCount <= XmlTickValuesMax; ++t)
            if (lengthSeen[t])
                state.TickValues[state.TickValueCount++] = int32_t(t / state.TickReduction);
        state.TicksPerQuarter /= state.TickReduction;
        state.Divisions = state.TicksPerQuarter;
        longest /= state.TickReduction;
    }

    state.Beats = 4;
    state.BeatType = 4;
    if (state.Divisions > 0 && longest >= state.Divisions && longest / state.Divisions < 100)
        state.Beats = int32_t(longest / state.Divisions);
    // Swing stretches the first eighth of every beat: the grid's quarter
    // must hold two eighths of whole slots.
    const bool doubled = state.Swing && state.TicksPerQuarter % 2 != 0 && state.TicksPerQuarter < INT32_MAX / 2;
    if (doubled)
        state.TicksPerQuarter *= 2;
    MeasureStepsFinish(state.TickReduction, doubled ? 2 : 1);
    state.PreReadSlotLimit = XmlSlotsMax;
}

} // namespace UnitXml
