// The converter's tag kinds and the tag texts that produce them.
//
// All converter code lives in namespace UnitXml: the converter has number
// helpers of its own (StringToInt, ...) that behave differently from the song
// model's helpers of the same name, and inside the namespace its own ones are
// found first.
#pragma once

#include <array>
#include <string>

namespace UnitXml {

// Every tag kind, in declaration order. The order indexes XmlStateTexts.
// clang-format off
#define VELMORA_XML_STATES(X)                                                                                          \
    X(IdentifyUtf) X(Begin) X(Version) X(DocType) X(ScorePartwiseBegin) X(ScorePartwiseEnd) X(ScorePartBegin)          \
    X(ScorePartEnd) X(ScoreInstrumentBegin) X(ScoreInstrumentEnd) X(InstrumentNameBegin) X(InstrumentNameEnd)          \
    X(MidiInstrumentBegin) X(MidiInstrumentEnd) X(MidiProgramBegin) X(MidiProgramEnd) X(MidiChannelBegin)              \
    X(MidiChannelEnd) X(PartListBegin) X(PartListEnd) X(PartNameBegin) X(PartNameEnd) X(PartName) X(PartBegin)         \
    X(PartEnd) X(RepeatPartBegin) X(MeasureBegin) X(MeasureEnd) X(AttributesBegin) X(AttributesEnd)                    \
    X(DivisionsBegin) X(DivisionsEnd) X(FifthsBegin) X(FifthsEnd) X(ModeBegin) X(ModeEnd) X(BeatsBegin) X(BeatsEnd)    \
    X(BeatTypeBegin) X(BeatTypeEnd) X(SignBegin) X(SignEnd) X(LineBegin) X(LineEnd) X(CreditWordsBegin)                \
    X(CreditWordsEnd) X(CreditBegin) X(CreditEnd) X(CreditTypeBegin) X(CreditTypeEnd) X(PanBegin) X(PanEnd)            \
    X(VolumeBegin) X(VolumeEnd) X(WorkBegin) X(WorkEnd) X(WorkTitleBegin) X(WorkTitleEnd) X(MovementTitleBegin)        \
    X(MovementTitleEnd) X(TitleBegin) X(TitleEnd) X(MidiUnpitchedBegin) X(MidiUnpitchedEnd) X(UnpitchedBegin)          \
    X(UnpitchedEnd) X(KeyBegin) X(KeyEnd) X(TimeBegin) X(TimeEnd) X(ClefBegin) X(ClefEnd) X(TransposeBegin)            \
    X(TransposeEnd) X(ChromaticBegin) X(ChromaticEnd) X(NoteBegin) X(NoteEnd) X(StaffBegin) X(StaffEnd)                \
    X(StaffNotesBegin) X(StaffNotesEnd) X(StaffDirectionsBegin) X(StaffDirectionsEnd) X(StaffDurationBegin)            \
    X(StaffDurationEnd) X(RestBegin) X(RestEnd) X(Rest) X(Chord) X(Grace) X(Cue) X(PitchBegin) X(PitchEnd)             \
    X(OctaveBegin) X(OctaveEnd) X(Duration) X(DurationBegin) X(DurationEnd) X(BackupBegin) X(BackupEnd)                \
    X(ForwardBegin) X(ForwardEnd) X(DurationPitchBegin) X(DurationPitchEnd) X(DurationRestBegin) X(DurationRestEnd)    \
    X(DurationRest) X(DurationBackupBegin) X(DurationBackupEnd) X(DurationForwardBegin) X(DurationForwardEnd)          \
    X(NotationsBegin) X(NotationsEnd) X(OrnamentsBegin) X(OrnamentsEnd) X(TrillMark) X(Turn) X(DelayedTurn)            \
    X(InvertedTurn) X(Shake) X(Mordent) X(InvertedMordent) X(Tremolo) X(TremoloBegin) X(TremoloEnd) X(Schleifer)       \
    X(WavyLine) X(VibratoBegin) X(VibratoEnd) X(TechnicalBegin) X(TechnicalEnd) X(BendBegin) X(BendEnd)                \
    X(BendAlterBegin) X(BendAlterEnd) X(Release) X(WithBar) X(PreBend) X(ArticulationsBegin) X(ArticulationsEnd)       \
    X(Staccato) X(Staccatissimo) X(Spiccato) X(BreathMark) X(Caesura) X(Tie) X(Tied) X(StemBegin) X(StemEnd)           \
    X(Instrument) X(BarlineBegin) X(BarlineEnd) X(Repeat) X(Ending) X(EndingBegin) X(EndingEnd) X(DirectionBegin)      \
    X(DirectionEnd) X(DirectionTypeBegin) X(DirectionTypeEnd) X(WordsBegin) X(WordsEnd) X(Sound) X(LyricBegin)         \
    X(LyricEnd) X(TextBegin) X(TextEnd) X(SyllabicBegin) X(SyllabicEnd) X(Accidental) X(TimeModificationBegin)         \
    X(TimeModificationEnd) X(ActualNotesBegin) X(ActualNotesEnd) X(NormalNotesBegin) X(NormalNotesEnd) X(StepBegin)    \
    X(StepEnd) X(AlterBegin) X(AlterEnd) X(DisplayStepBegin) X(DisplayStepEnd) X(DisplayAlterBegin)                    \
    X(DisplayAlterEnd) X(DisplayOctaveBegin) X(DisplayOctaveEnd) X(SenzaMisura) X(FermataBegin) X(FermataEnd)          \
    X(Fermata) X(Scoop) X(Plop) X(Doit) X(Falloff) X(Breath) X(Vibrato) X(Wedge) X(DynamicsP) X(DynamicsPP)            \
    X(DynamicsPPP) X(DynamicsMP) X(DynamicsMF) X(DynamicsF) X(DynamicsFF) X(DynamicsFFF) X(DynamicsSFZ)                \
    X(DynamicsSF) X(Arpeggiate) X(Segno) X(Coda) X(Fine) X(Dacapo) X(DacapoAlFine) X(ToCoda) X(Dalsegno)               \
    X(DalSegnoAlCoda) X(DacapoAlCoda) X(DalsegnoAlFine) X(Dash) X(OctaveChangeBegin) X(OctaveChangeEnd) X(Double)      \
    X(AccidentalMarkBegin) X(AccidentalMarkEnd) X(CreatorBegin) X(CreatorEnd) X(Error) X(End)
// clang-format on

// The kind of a symbol, and the state of the score walker.
enum TXmlState {
#define VELMORA_XML_STATE_ENUM(name) XmlState##name,
    VELMORA_XML_STATES(VELMORA_XML_STATE_ENUM)
#undef VELMORA_XML_STATE_ENUM
};

constexpr int XmlStateCount = XmlStateEnd + 1;
// 222 kinds, five more for transposing parts (octave-change, double) and
// trills (accidental-mark), and two for the score's creator.
static_assert(XmlStateCount == 229, "the tag kinds are 229 values");

// The tag text that produces each kind ("note", "/note", "chord/"); empty
// for kinds no tag produces.
using TXmlStateTexts = std::array<std::string, XmlStateCount>;
extern TXmlStateTexts XmlStateTexts;

// The identifier of a kind ("XmlStateNoteBegin"), for messages and tests.
const char* XmlStateName(TXmlState state);

// Fills XmlStateTexts from the element names and the naming rule
// ("time-modification" gives TimeModificationBegin, "/time-modification"
// TimeModificationEnd, "trill-mark/" TrillMark), plus the exceptions, and
// builds the lookup that LookupXmlState uses.
void XmlStateTextsInit();

// The kind whose text is exactly name (case-sensitive); XmlStateBegin when
// none is, or when name is empty. XmlStateIdentifyUtf is never found.
TXmlState LookupXmlState(const std::string& name);

// How a tag names its kind: by its text, or in the other form that XML
// allows for the same element.
enum TTagForm {
    TagFormText,    // the kind's own text
    TagFormLong,    // "x": the start tag of "<x></x>", an element known only as empty "x/"
    TagFormLongEnd, // "/x": the end tag of that long form, which means nothing more
    TagFormEmpty    // "x/": the empty form of an element known only as "x" and "/x"
};
// The kind of a tag name in any of its forms (for TagFormEmpty, the start
// tag's kind; for TagFormLongEnd, XmlStateBegin), and the form found.
TXmlState LookupTag(const std::string& name, TTagForm& form);

} // namespace UnitXml
