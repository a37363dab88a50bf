// The working state of one MusicXML conversion: the record every converter
// layer shares (XmlStateData) and the global tables beside it.
//
// Strings are byte strings. Every table is fixed-size and indexed as its
// comment says; callers check every index that the score can influence.
// Conversions never overlap: one score is converted at a time on the window
// thread.
#pragma once

#include "XmlStates.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace UnitXml {

// ---------------------------------------------------------------- capacities

constexpr int XmlPartsMax = 128;            // parts 0..128 (PartIds, PartNames, PartChannel, ...)
constexpr int XmlInstrumentsMax = 512;      // instrument and score-instrument entries 0..512
constexpr int XmlInstrumentTracksMax = 128; // instrument entries 0..128 that own a pan and volume
constexpr int XmlMeasuresMax = 10000;       // measure numbers 0..10000 of the per-measure tables
constexpr int XmlRepeatStackMax = 100;      // repeat stack entries 0..100
constexpr int XmlBeatsListMax = 10;         // beats/beat-type pairs 1..10 of one time
constexpr int XmlTickValuesMax = 200;       // distinct note lengths 0..200
constexpr int XmlHitCountMax = 100000;      // note numbers 0..100000 of one part pass
// Time grid slots 0..XmlSlotsMax: as many as a 32-bit slot number holds.
// The grid keeps only the slots in use, so its memory follows the score, and
// a part that reaches past the last slot is reported ("Too many time
// divisions (notes)").
constexpr int64_t XmlSlotsMax = int64_t(INT32_MAX) - 1;

// ---------------------------------------------------------------- marks, directions, effects

// A resumable reading position in the score: where a repeat or jump goes back
// to, and the walker state to restore there.
struct TRepeatInfo {
    int64_t FilePosition = 0;
    int64_t LineNumber = 0;
    TXmlState State = XmlStateIdentifyUtf;
    int32_t Count = 0;
    int64_t MarkMeasure = 0;
    int32_t MarkNoteIndex = 0;
    int32_t MarkTempo = 0;
};

// Jump and marker directions of a measure.
enum TDirectionElement {
    DirectionNone,
    DirectionSegno,
    DirectionCoda,
    DirectionFine,
    DirectionDacapo,
    DirectionToCoda,
    DirectionDalSegno,
    DirectionDalSegnoAlCoda,
    DirectionDacapoAlFine,
    DirectionDalsegnoAlFine,
    DirectionDacapoAlCoda
};

// A set of TDirectionElement: member n is bit n.
using TDirection = uint16_t;

inline bool DirectionHas(TDirection set, TDirectionElement e) { return (set >> e) & 1u; }
inline void DirectionInclude(TDirection& set, TDirectionElement e) { set = TDirection(set | (1u << e)); }

// Ornament or effect of a note.
enum TAttribute {
    AttributeNone,
    AttributeVibrato,
    AttributeTrill,
    AttributeTurn,
    AttributeDelayedTurn,
    AttributeInvertedTurn,
    AttributeWavyLine,
    AttributeScoop,
    AttributePlop,
    AttributeDoit,
    AttributeFalloff,
    AttributeBend,
    AttributeBendWithBar,
    AttributeBendPreBend,
    AttributeBendRelease,
    AttributeBreath,
    AttributeCaesura,
    AttributeTremolo,         // AttributeValue1: marks, AttributeValue2: TTremoloType (then the writer's own values)
    AttributeMordent,         // main, lower, main; AttributeValue1 the main key, AttributeValue2 the neighbours
                              // (TOrnamentNeighbours) of this and the figures below
    AttributeInvertedMordent, // main, upper, main
    AttributeSchleifer        // a slide from two steps below: lower2, lower, main
};

// The neighbours of a note that an ornament's figure plays, in one value:
// the key of the note above in the scale, the note below and the one below
// that, eight bits each (0xFF: none).
struct TOrnamentNeighbours {
    int32_t Upper = -1, Lower = -1, Lower2 = -1;
    int32_t Pack() const {
        auto key = [](int32_t k) { return k >= 0 && k <= 127 ? k : 0xFF; };
        return key(Upper) | key(Lower) << 8 | key(Lower2) << 16;
    }
    static TOrnamentNeighbours Unpack(int32_t v) {
        auto key = [](int32_t k) { return k == 0xFF ? -1 : k; };
        return {key(v & 0xFF), key((v >> 8) & 0xFF), key((v >> 16) & 0xFF)};
    }
};

// The kinds of a tremolo ornament.
enum TTremoloType { TremoloSingle, TremoloStart, TremoloStop, TremoloUnmeasured };

// Per note number of a part pass: a counter.
using THitCount = std::array<int32_t, XmlHitCountMax + 1>;

// ---------------------------------------------------------------- the record

struct TXmlStateData {
    bool Utf16BigEndian = false;     // the file began with FE FF
    bool Utf16LittleEndian = false;  // the file began with FF FE
    int32_t TrackLengthPosition = 0; // image index of the open track chunk's length field
    std::string Title;               // work-title, movement-title or title; the whole title once the header is due
    std::string HeaderTitle;         // the title as the SMF header wrote it
    std::string CreditType;
    bool CreditHasType = false;    // the credit being read has a credit-type
    bool CreditIsTitle = false;    // ... the type title
    bool CreditIsComposer = false; // ... or composer
    std::string CreditWords;       // its words elements so far, joined
    std::string CreditTitle;       // the first credit words of type title
    std::string FirstCredit;       // the words of the first credit without a type
    std::string Composer;          // <creator type="composer">, else the first composer credit
    std::string ComposerCredits;   // the composer credits' words, each after " / "
    std::string CreatorType;       // the type of the creator being read
    int32_t MeasureNumber = 0;
    int32_t PartIndex = 0; // index in PartIds of the part being read
    int32_t PartCount = 0; // entries in PartIds
    std::string PartIds[XmlPartsMax + 1];
    std::string PartNames[XmlPartsMax + 1]; // "Channel" + index by default
    std::string PartId;
    int32_t PartSequence = 0; // tracks finished in this run
    int32_t PartReading = 0;  // which reading of the current part this is: 0 for its first instrument entry
    int32_t ReadingEntry = 0; // the instrument entry whose track this reading builds (-1: none in the tables)
    int64_t Tempo = 120;      // quarter notes per minute
    int64_t TempoBase = 120;  // tempo to return to after a ritardando or a jump
    int32_t MaxVerse = 0;     // the most verse passes of any part
    std::string NoteInstrumentId;
    int32_t Divisions = 1;
    int32_t DivisionsChanges = 0;
    std::string KeyFifths;
    std::string KeyMode;
    int32_t BeatsList[XmlBeatsListMax + 1] = {};    // 1..10
    int32_t BeatTypeList[XmlBeatsListMax + 1] = {}; // 1..10
    int32_t Beats = 4;
    int32_t MaxBeats = 1;
    int32_t BeatType = 4;
    std::string ClefSign;
    std::string Step;
    std::string Alter = "0";
    std::string Octave;
    int32_t Duration = 0; // ticks of the time grid
    std::string ActualNotes = "4";
    std::string NormalNotes = "4";
    int32_t PartUnpitched[XmlPartsMax + 1] = {};
    std::string LyricText;
    std::string LyricRepeatText; // the note's line for the repeat's pass, read before as often as that
    int32_t LyricNumber = 0;
    std::string LyricTimeOnly;
    int32_t PartMinVerse[XmlPartsMax + 1] = {}; // 1..128, by part number in file order
    int32_t PartVerses[XmlPartsMax + 1] = {};   // 1..128, by part number in file order: verse passes
    std::string Syllabic;
    std::string LyricOut;
    bool IsRest = false;
    bool IsChord = false;
    bool TieStart = false;
    bool Fermata = false;
    int32_t FermataHolds = 0;
    bool Staccato = false;
    bool Arpeggiate = false;
    int64_t BackupTicks = 0;
    int64_t TimePosition = 0; // current slot of the part's time grid
    int64_t MeasureEnd = 0;
    int64_t SlotLimit = XmlSlotsMax; // highest grid slot in use
    int64_t LastNoteTime = 0;
    uint8_t InstrumentPan[XmlInstrumentTracksMax + 1] = {};    // 0..127 per instrument entry
    uint8_t InstrumentVolume[XmlInstrumentTracksMax + 1] = {}; // 0..127 per instrument entry
    uint8_t Dynamic = 0;                                       // 0..127
    uint8_t Volume = 0;                                        // 0..127
    uint8_t Pan = 0;                                           // 0..127
    int32_t DynamicTime = 0;
    int64_t VelocitySlotsWritten = 0; // grid slots the dynamics and wedges of this conversion wrote
    bool Crescendo = false;
    bool Swing = false;
    int32_t PartChannel[XmlPartsMax + 1] = {}; // MIDI channel 0..15 per part
    uint8_t Channel = 0;                       // 0..15
    uint8_t Program = 0;                       // 0..127
    TRepeatInfo RepeatStack[XmlRepeatStackMax + 1];
    int32_t RepeatCount = 0;
    int32_t RepeatLow = 0;
    bool HasRepeats = false;
    TRepeatInfo RepeatStart{0, 0, XmlStateIdentifyUtf, 1};
    TRepeatInfo Segno;
    TRepeatInfo Coda;
    TRepeatInfo CodaMeasure;
    TRepeatInfo DaCapo;
    TRepeatInfo FineReturn;
    TRepeatInfo MeasureStart;
    TRepeatInfo SegnoReturn;
    int32_t Staff = 1;
    int64_t PartStartPosition = 0;
    int64_t PartStartLine = 0;
    int64_t PartStartMeasure = 0;
    int32_t PartOrdinal = 0; // the part being read: its number in file order (1-based), 0 unknown
    int64_t VersePass = 0;
    std::string Ending; // number attribute of the open ending, quotes included
    std::string PreviousEnding;
    int32_t MaxEnding = 0;
    bool HeaderPending = false;
    bool Grace = false;
    TAttribute Attribute = AttributeNone;
    int32_t AttributeValue1 = 0;
    int32_t AttributeValue2 = 0;
    std::string AccidentalMark;   // the first accidental-mark of the note's ornaments not placed below
    bool TransposeDouble = false; // the part's transpose doubles it an octave below
    bool TieStop = false;         // the current note ends a tie
    bool ErrorReported = false;   // XmlError has shown its message in this run
    std::string MidiInstrumentId;
    std::string InstrumentIds[XmlInstrumentsMax + 1]; // one entry per SMF track
    int32_t InstrumentKey[XmlInstrumentsMax + 1] = {};
    int32_t InstrumentProgram[XmlInstrumentsMax + 1] = {}; // 0..127
    int32_t InstrumentChannel[XmlInstrumentsMax + 1] = {}; // 0..15
    int32_t InstrumentPart[XmlInstrumentsMax + 1] = {};
    int32_t InstrumentCount = 0;
    std::string ScoreInstrumentId;
    std::string ScoreInstrumentIds[XmlInstrumentsMax + 1];
    int32_t ScoreInstrumentPart[XmlInstrumentsMax + 1] = {};
    std::string ScoreInstrumentNames[XmlInstrumentsMax + 1];
    int32_t ScoreInstrumentCount = 0;
    std::string InstrumentName;
    int32_t NoteChannel = 0;
    int64_t MaxMeasureNumber = 1;
    int64_t PreReadSlotLimit = XmlSlotsMax;
    int32_t TickReduction = 1;
    int32_t TicksPerQuarter = 1;
    int32_t TickValues[XmlTickValuesMax + 1] = {};
    int32_t TickValueCount = 0;
    int32_t DivisionsValueCount = 0;
    int32_t Transpose = 0;
    int32_t BeatsIndex = 0;
    bool FermataInMeasure[XmlMeasuresMax + 1] = {};
    int32_t NoteIndex = 0;
    bool VerseIncomplete = false;
    int32_t PartPasses[XmlInstrumentsMax + 1] = {};
    int32_t MaxPasses = 0;
    bool ConvertAgain = false;
    bool Microtones = false;
    int32_t RitardandoTicks = 0;
    // The measure being read: the grid slot where it started, its number
    // within the part (-1 unknown), and whether this pass plays it (a measure
    // inside an ending of another pass takes no time).
    int64_t MeasureStartSlot = 0;
    int64_t MeasureIndex = -1;
    bool MeasurePlayed = true;
    bool PickupAligned = false; // the part reading's first measure 1 was aligned
    // Where a backward repeat without a forward repeat of its own goes back
    // to: after the last repeat that was finished, or the part's start.
    TRepeatInfo RepeatAfterLast;
    bool RepeatFinishedInMeasure = false; // the mark moves after this measure
    bool EndingBracketOpen = false;       // an ending has started and not yet ended
    bool EndingEndedInBarline = false;    // an ending of this pass ended in the barline being read
    bool BackwardInBarline = false;       // the barline being read has a backward repeat
    bool ForwardInBarline = false;        // the barline being read opened a forward repeat
    bool NoticeShown = false;             // a jump without its target was reported in this conversion
    bool AfterJump = false;               // a da capo or dal segno was taken in this part reading
    bool RepeatWentBack = false;          // the last backward repeat went back
    // Percussion: a part that has unpitched notes or a percussion clef and
    // no pitched notes (the pre-read finds them), or instruments with a
    // midi-unpitched key, sounds on the drum channel unless it names a
    // channel of its own.
    bool PartPercussion[XmlPartsMax + 1] = {};   // unpitched notes or a percussion clef, no pitched notes
    bool PartChannelNamed[XmlPartsMax + 1] = {}; // a midi-instrument of the part names its channel
    bool NoteUnpitched = false;                  // the note being read is unpitched
    std::string AccidentalMarkLower;             // the first accidental-mark of the note's ornaments placed below
    // Notes the score says not to play: cue notes, and the placeholders of
    // slash notation (a measure-style slash from its start to its stop).
    // They take their time and sound nothing.
    bool NoteCue = false;       // the note being read is a cue note
    bool SlashNotation = false; // the part is in slash notation here
    // A part whose volume is 0 starts silent through its channel's mixer
    // level, not through its notes, so that raising the level makes it
    // sound: per MIDI channel 0..15, 0 no track yet, 1 only tracks of
    // volume 0, 2 a track that sounds.
    uint8_t ChannelVolumeZero[16] = {};
    bool PartNameRead[XmlPartsMax + 1] = {};        // the score-part has a part-name
    std::string PartAbbreviations[XmlPartsMax + 1]; // its part-abbreviation
    bool ArpeggioDown = false;                      // the note's arpeggio rolls downwards
    // Credits without a type, with the place and size of their first words:
    // the largest at the top of the page is the title, one justified right
    // below it the composer.
    struct TUntypedCredit {
        std::string Words;
        double FontSize = 0; // 0: not given
        double Y = 0;        // default-y: up from the bottom of the page
        bool Right = false;  // justified right
    };
    std::vector<TUntypedCredit> UntypedCredits;
    TUntypedCredit CreditPlace; // the place of the credit being read
    bool CreditPlaced = false;  // ... taken from its first words

    // Starts with the per-part and per-instrument defaults that XmlInit sets.
    TXmlStateData();
};

// Whether a note, backup, forward or direction belongs to the current repeat
// pass: outside an ending always, inside one when the ending's number text
// contains the decimal pass number (the text "1, 2" belongs to passes 1, 2
// and 12 alike).
bool BelongsToPass(const TXmlStateData& state);

// The per-part and per-instrument defaults: PartNames "Channel" + index,
// PartChannel index mod 16, InstrumentVolume 64, InstrumentPan 0 for even and
// 127 for odd entries.
void XmlStateDefaults(TXmlStateData& state);

// ---------------------------------------------------------------- the converter's globals

// The one state record of the converter. Large: it lives for the whole run.
extern TXmlStateData XmlStateData;

extern TDirection MeasureDirections[XmlMeasuresMax + 1];   // per measure number
extern bool VoltaDiscontinueInMeasure[XmlMeasuresMax + 1]; // per measure number
extern bool FermatInMeasureAll[XmlMeasuresMax + 1];        // per measure number
extern int64_t CodaNoteNumber;
extern THitCount NoteHitCount;
extern THitCount TextHitCount;
extern THitCount MaxHitCount;
extern int32_t VerseCheckCount; // conversion run, 1 or 2
extern int32_t NoteInfoGraceIndex;
extern int32_t NoteInfoGraceIndexStart;
extern int64_t XmlDelta;

// One slot of the time grid, and the grid; the note writer defines them.
struct TNoteInfo;
// The time grid of the part being converted: the slots in use.
extern std::map<int64_t, TNoteInfo>* PNoteInfo;

} // namespace UnitXml
