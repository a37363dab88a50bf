// The note routines: keys and microtones, notes, chords, voices and ties
// entered into the grid, rests and foreign notes, time signatures, the
// velocity rules and the notation rules.
#include "NoteGridSupport.h"

#include "musicxml/XmlNumbers.h"

using namespace UnitXml;

namespace {

// Puts notes, rests and marks through the note routines one call at a time and checks the slots
// they fill, with no score file read. A test sets fields of the shared state, calls Sound, Rest or
// a routine directly, then reads slots back with the NoteInfoPeek family. TimePosition carries
// over from call to call, so the order of calls is the rhythm: a test that needs a second voice or
// a fresh start must set it back or clear the grid. Faults are checked through the texts collected
// in window.reports, and the last test sends a whole phrase on through the writer.
class NoteRoutines : public NoteGrid {
protected:
    // A note as the walker hands it over when its end tag is read.
    void Sound(const std::string& step, const std::string& octave, int32_t duration, bool chord = false,
               const std::string& alter = "0") {
        state.Step = step;
        state.Octave = octave;
        state.Alter = alter;
        state.Duration = duration;
        state.IsChord = chord;
        // Enters the note at TimePosition and moves that on by the duration, unless the note
        // belongs to a chord. Marks for this note must therefore be set in the state before Sound
        // is called.
        XmlMidiNoteOn(state);
        state.TieStart = false; // the walker starts every note with these clear
        state.Staccato = false;
    }
    void Rest(int32_t duration) {
        state.Duration = duration;
        state.IsChord = false;
        XmlMidiNotePause(state);
    }
    std::string FirstReport() const { return window.FirstReport(); }
};

// ---------------------------------------------------------------- keys

TEST_F(NoteRoutines, KeysComeFromStepOctaveAndAlter) {
    // A key is 12 * (octave + 1) plus the step plus the whole part of the alter: E5 is 76, and -2
    // gives 74. An empty alter counts as 0, and 1.5 on F4 adds 1 to 65, its fraction being left to
    // AlterStringToInt.
    const std::tuple<const char*, const char*, const char*, int32_t> cases[] = {
        {"C", "4", "0", 60},  {"B", "3", "1", 60},  {"A", "0", "", 21},    {"G", "9", "0", 127},
        {"C", "0", "-1", 11}, {"E", "5", "-2", 74}, {"F", "4", "1.5", 66},
    };
    for (const auto& [step, octave, alter, key] : cases)
        EXPECT_EQ(NoteToMidiPitch(step, octave, alter), key) << step << octave << alter;
    EXPECT_TRUE(window.reports.empty()) << FirstReport();
}

TEST_F(NoteRoutines, ABadPitchIsReportedAndGivesKey0) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"H", "4", "Note valueH/4Pitch is outside range"},
        {"", "4", "Note value/4Pitch is missing"},
        {"C", "10", "Note valueC/10Pitch is outside range"},
        {"c", "4", "Note valuec/4Pitch is outside range"},
    };
    for (const auto& [step, octave, text] : cases) {
        window.reports.clear();
        // Cleared with the report list before each pitch, so that the single report counted below
        // belongs to this pitch and not to the one before.
        state.ErrorReported = false;
        EXPECT_EQ(NoteToMidiPitch(step, octave, "0"), 0);
        ASSERT_EQ(window.reports.size(), 1u) << step;
        EXPECT_EQ(window.reports[0].text, std::string(text) + " - Xml parsing error in /scores/song.xml line 7");
    }
    EXPECT_EQ(GetSystemState(), MidiError);
}

TEST(XmlAlterStringToInt, GivesTheFractionIn4096thsOfASemitone) {
    // The whole part is dropped and the sign kept: -1.75 gives -0.75 * 4096 = -3072. The product
    // is cut, not rounded, so 0.333 gives 1363 from 1363.97. Quotes around the text are skipped.
    const std::pair<const char*, int64_t> cases[] = {
        {"0.5", 2048},  {"-0.5", -2048},   {"1.5", 2048},
        {"0.25", 1024}, {"1", 0},          {"", 0},
        {"1.25", 1024}, {"-1.75", -3072},  {"0.333", 1363},
        {".5", 2048},   {"\"0.5\"", 2048}, {"0.12345678901234567", 505}, // 16 bytes read: 0.12345678901234
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(AlterStringToInt(text), value) << text;
}

TEST_F(NoteRoutines, AFractionalAlterMovesToTheNearestKeyAndBends) {
    // Key and bend together must give the written pitch. C4 with 0.5 is 60.5, entered as key 61
    // bent down by 2048; 1.25 is 61.25, entered as 61 bent up by 1024. The halves here go to the
    // key farther from 60: 61, 59 and 58.
    const std::tuple<const char*, int, int32_t> cases[] = {
        {"0.5", 61, -2048}, {"-0.5", 59, 2048}, {"1.25", 61, 1024}, {"0.25", 60, 1024}, {"-1.5", 58, 2048},
    };
    for (const auto& [alter, key, bend] : cases) {
        // Clearing also sets TimePosition back to 0, so the next note lands in slot 0 again.
        NoteInfoClear();
        Sound("C", "4", 480, false, alter);
        EXPECT_EQ(NoteInfoPeek(0).NotesOn.Count(), 1) << alter;
        EXPECT_TRUE(NoteInfoPeek(0).NotesOn.Has(key)) << alter;
        EXPECT_EQ(NoteInfoPeek(0).PitchBend, bend) << alter;
    }
}

TEST_F(NoteRoutines, AKeyOutsideTheMidiRangeIsDroppedAndTakesItsTime) {
    // G9 is key 127 and valid as written, so this shows that the range is checked after the
    // transposition.
    state.Transpose = 12;
    state.LyricText = "la";
    Sound("G", "9", 480); // 127 + 12
    state.Transpose = -12;
    Sound("C", "0", 480, false, "-0.5"); // 12 - 12 - 1
    EXPECT_EQ(NoteInfoPeek(0).NotesOn.Count() + NoteInfoPeek(480).NotesOn.Count(), 0);
    EXPECT_TRUE(NoteInfoPeek(480).NotesOff.Empty());
    // Both dropped notes still take their 480 ticks; otherwise whatever follows in the part would
    // sound too early.
    EXPECT_EQ(state.TimePosition, 960);
    EXPECT_EQ(NoteInfoLyric(0), "la"); // the lyric and the tempo stay with the slot
    EXPECT_EQ(NoteInfoPeek(0).Tempo, 120);
    EXPECT_TRUE(window.reports.empty()) << FirstReport();
}

// ---------------------------------------------------------------- notes into the grid

TEST_F(NoteRoutines, AChordTakesTheTimeOfItsFirstNote) {
    Sound("C", "4", 480);
    // A chord note starts where the first note of the chord did, although TimePosition already
    // stands at that note's end, and it leaves TimePosition alone.
    Sound("E", "4", 480, true);
    Sound("G", "4", 480, true);
    EXPECT_EQ(state.TimePosition, 480);
    EXPECT_EQ(state.MeasureEnd, 480);
    EXPECT_EQ(NoteInfoPeek(0).NotesOn.Count(), 3);
    EXPECT_EQ(NoteInfoPeek(480).NotesOff.Count(), 3);
    for (int k : {60, 64, 67}) {
        EXPECT_EQ(NoteInfoChannelOn(0, k), 1);
        EXPECT_EQ(NoteInfoChannelOff(480, k), 1);
    }
}

TEST_F(NoteRoutines, TheSameKeyFromTwoVoicesBecomesOneNote) {
    // Both orders are tried because the longer note must win whether it is entered first or
    // second.
    for (const auto& [first, second] : {std::pair{480, 960}, std::pair{960, 480}}) {
        NoteInfoClear();
        state.LyricText = "a";
        Sound("C", "4", first);
        state.TimePosition = 0; // backup to the second voice
        state.LyricText = "b";
        Sound("C", "4", second);
        EXPECT_TRUE(NoteInfoPeek(0).NotesOn.Has(60));
        EXPECT_TRUE(NoteInfoPeek(960).NotesOff.Has(60)) << first;
        // The shorter note's end has to go, or it would cut the key off at 480 while the longer
        // note still sounds.
        EXPECT_FALSE(NoteInfoPeek(480).NotesOff.Has(60)) << first;
        // The time follows the second voice's own duration, even where the first voice's longer
        // end was kept: 480 after the pair 960, 480.
        EXPECT_EQ(state.TimePosition, second);
    }
    EXPECT_EQ(NoteInfoLyric(0), "ab"); // the absorbed note's lyric joins the slot's
}

TEST_F(NoteRoutines, ATiedNoteContinuesIntoTheNextOne) {
    state.TieStart = true;
    Sound("D", "4", 480);
    // Sound has cleared TieStart by now, so this second note closes the tie and gets a normal end
    // at 720.
    Sound("D", "4", 240);
    // The tied key stands in NotesTied in place of NotesOff, while the continuation is still
    // entered in NotesOn. The writer uses this pair to sound the key once across both notes.
    EXPECT_TRUE(NoteInfoPeek(480).NotesTied.Has(62));
    EXPECT_FALSE(NoteInfoPeek(480).NotesOff.Has(62));
    EXPECT_TRUE(NoteInfoPeek(480).NotesOn.Has(62));
    EXPECT_TRUE(NoteInfoPeek(720).NotesOff.Has(62));
}

TEST_F(NoteRoutines, MarksGoWhereTheNoteEnds) {
    state.Fermata = true;
    state.Staccato = true;
    state.Attribute = AttributeTrill;
    state.LyricText = "la";
    Sound("C", "4", 480);
    EXPECT_TRUE(NoteInfoPeek(480).FermataHold);
    EXPECT_TRUE(NoteInfoPeek(480).StaccatoEnd);
    EXPECT_EQ(NoteInfoPeek(0).Attribute, AttributeTrill);
    EXPECT_EQ(NoteInfoPeek(0).Tempo, 120);
    EXPECT_EQ(NoteInfoLyric(0), "la");
    // The routine uses up these marks; left set, they would show up again on the next note.
    // Staccato is not checked because Sound clears it itself.
    EXPECT_FALSE(state.Fermata);
    EXPECT_EQ(state.Attribute, AttributeNone);
    EXPECT_EQ(state.LyricText, "");
}

TEST_F(NoteRoutines, AFermataOnARestIsLeftToTheScoresPauses) {
    // The walker holds every part where the rest ends (a pause of the
    // score); the rest itself adds no wait of its own to this part.
    state.Fermata = true;
    Rest(480);
    Sound("C", "4", 480);
    // Slot 480 is both the end of the rest and the start of the note, so a wait added by either
    // way of holding would show here, on top of the score's pause.
    EXPECT_EQ(NoteInfoPeek(480).FermataRests, 0);
    EXPECT_FALSE(NoteInfoPeek(480).FermataHold);
    EXPECT_EQ(state.FermataHolds, 0);
    EXPECT_EQ(state.TimePosition, 960);
}

TEST_F(NoteRoutines, AnArpeggiatedChordAndAGraceRunAreMarkedAtItsStart) {
    Graces({62});
    state.Arpeggiate = true;
    Sound("C", "4", 480);
    // Moves the start of the pending run past the grace note already attached, so that the chord's
    // second note finds no run waiting.
    NoteInfoGraceIndexStart = NoteInfoGraceIndex;
    // Set again because the first note used the flag up; both keys must reach NotesArpeggio.
    state.Arpeggiate = true;
    Sound("E", "4", 480, true);
    EXPECT_TRUE(NoteInfoPeek(0).ArpeggioChord);
    EXPECT_EQ(NoteInfoPeek(0).NotesArpeggio.Count(), 2);
    EXPECT_EQ(NoteInfoPeek(0).GraceStart, 1);
    // GraceEnd is one past the last entry, so 1 to 2 is a run of one grace note.
    EXPECT_EQ(NoteInfoPeek(0).GraceEnd, 2);
    EXPECT_FALSE(state.Arpeggiate);
}

TEST_F(NoteRoutines, ARitardandoSlowsEachShortNote) {
    state.RitardandoTicks = 1920;
    Sound("C", "4", 480);
    Sound("C", "4", 480);
    Sound("C", "4", 1920); // not shorter than what is left: no change
    // Each note shorter than the remaining ticks lowers the tempo to four fifths: 120 to 96, then
    // 76.8, rounded to 77. Its length comes off the remainder, 1920 - 2 * 480 = 960, and the third
    // note, at 1920, leaves both as they are.
    EXPECT_EQ(NoteInfoPeek(0).Tempo, 96);
    EXPECT_EQ(NoteInfoPeek(480).Tempo, 77);
    EXPECT_EQ(NoteInfoPeek(960).Tempo, 77);
    EXPECT_EQ(state.RitardandoTicks, 960);
}

TEST_F(NoteRoutines, RestsAndOtherInstrumentsNotesTakeTimeOnly) {
    Rest(480);
    state.Duration = 240;
    XmlMidiNoNote(state);
    EXPECT_EQ(state.TimePosition, 720);
    EXPECT_EQ(state.LastNoteTime, 480);
    // With the chord flag set neither routine moves the time, since the chord's first note has
    // already taken it.
    state.IsChord = true;
    XmlMidiNoNote(state);
    XmlMidiNotePause(state);
    EXPECT_EQ(state.TimePosition, 720);
    // -1 means that no slot came into use: the routines moved the time without touching the grid.
    EXPECT_EQ(NoteInfoHighestSlot(), -1);
}

TEST_F(NoteRoutines, FaultsAreReported) {
    struct Case {
        const char* name;
        void (*prepare)(TXmlStateData&);
        void (*call)(TXmlStateData&);
        std::string report;
        // Where the time must stand after the report. A part number out of range still lets the
        // duration pass, whereas a tuplet of 0 leaves no duration to compute and the time stays at
        // 0.
        int64_t timePosition;
    };
    const Case cases[] = {
        {"note in part 65", [](TXmlStateData& s) { s.PartIndex = 65; }, XmlMidiNoteOn, "PartNumber is out of Range(65)",
         480},
        {"rest in part 129", [](TXmlStateData& s) { s.PartIndex = 129; }, XmlMidiNotePause,
         "PartNumber is out of Range(129)", 480},
        {"note tuplet 0", [](TXmlStateData& s) { s.ActualNotes = "0"; }, XmlMidiNoteOn,
         "NormalNotes = 0 in /scores/song.xml", 0},
        {"rest tuplet 0", [](TXmlStateData& s) { s.NormalNotes = "0"; }, XmlMidiNotePause,
         "NormalNotes = 0 in /scores/song.xml", 0},
        {"foreign tuplet 0", [](TXmlStateData& s) { s.NormalNotes = "0"; }, XmlMidiNoNote,
         "NormalNotes = 0 in /scores/song.xml", 0},
        {"past the grid", [](TXmlStateData& s) { s.TimePosition = XmlSlotsMax - 10; }, XmlMidiNoteOn,
         "Too many time divisions (notes) in /scores/song.xml", XmlSlotsMax - 10 + 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework runs SetUp once for the whole test, so it is called by hand here to
        // keep one case's bad part number or tuplet out of the next.
        SetUp();
        window.reports.clear();
        state.Step = "C";
        state.Octave = "4";
        state.Duration = 480;
        c.prepare(state);
        c.call(state);
        ASSERT_EQ(window.reports.size(), 1u);
        EXPECT_EQ(window.reports[0].text, c.report + " - Xml parsing error in /scores/song.xml line 7");
        EXPECT_EQ(XmlState, XmlStateError);
        EXPECT_EQ(state.TimePosition, c.timePosition);
        // The last case starts 10 slots before the end of the grid and would end 470 past it; no
        // slot beyond the last may come into use.
        EXPECT_LE(NoteInfoHighestSlot(), XmlSlotsMax);
    }
}

// ---------------------------------------------------------------- time signatures

TEST_F(NoteRoutines, TimeSignaturePairsCombine) {
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> pairs;
        int32_t beats, beatType;
    };
    // Pairs are brought to the smallest unit and added: 2/4 and 3/8 are 4/8 + 3/8 = 7/8, and 1/2,
    // 1/4 and 1/8 are 4 + 2 + 1 eighths. No pairs at all, or a beat type of 0 in one of them,
    // gives 4/4.
    const Case cases[] = {
        {{{2, 4}, {3, 8}}, 7, 8}, {{{3, 8}, {2, 4}}, 7, 8},         {{{6, 8}}, 6, 8}, {{}, 4, 4},
        {{{3, 4}, {2, 0}}, 4, 4}, {{{1, 2}, {1, 4}, {1, 8}}, 7, 8},
    };
    for (const auto& c : cases) {
        state.BeatsIndex = int32_t(c.pairs.size());
        for (size_t i = 0; i < c.pairs.size(); ++i) {
            // The lists are filled from index 1, and BeatsIndex is the index of the last pair.
            state.BeatsList[i + 1] = c.pairs[i].first;
            state.BeatTypeList[i + 1] = c.pairs[i].second;
        }
        ComputeTimeSignature(state);
        EXPECT_EQ(state.Beats, c.beats) << c.pairs.size();
        EXPECT_EQ(state.BeatType, c.beatType) << c.pairs.size();
        // Reset by the routine, so that the next signature's pairs do not add to these.
        EXPECT_EQ(state.BeatsIndex, 0);
    }
}

// ---------------------------------------------------------------- velocity and notations

TEST_F(NoteRoutines, DynamicsMarksSetTheVelocityFromWhereTheyStand) {
    const std::pair<TXmlState, int32_t> table[] = {
        {XmlStateDynamicsPPP, 20}, {XmlStateDynamicsPP, 40},   {XmlStateDynamicsP, 60},   {XmlStateDynamicsMP, 80},
        {XmlStateDynamicsMF, 90},  {XmlStateDynamicsF, 100},   {XmlStateDynamicsFF, 110}, {XmlStateDynamicsFFF, 120},
        {XmlStateDynamicsSF, 127}, {XmlStateDynamicsSFZ, 127}, {XmlStateWedge, -1},
    };
    for (const auto& [mark, velocity] : table)
        EXPECT_EQ(DynamicsVelocity(mark), velocity) << XmlStateName(mark);

    // Slots in use before a fill take their velocity from it, and so do
    // slots that come into use after it.
    NoteInfoSlot(959);
    NoteInfoSlot(1440);
    state.Dynamic = 64;
    XmlDynamicsMark(state, DynamicsVelocity(XmlStateDynamicsMF));
    state.TimePosition = 960;
    // A mark first gives the slots since the previous mark the old level, here 90 up to slot 959,
    // and then puts its own level in force from 960.
    XmlDynamicsMark(state, DynamicsVelocity(XmlStateDynamicsF));
    state.TimePosition = 1440;
    // No further mark follows to fill the last stretch, so this call does it, with slot 1440
    // included and 1441 left at 0.
    XmlVelocityFill(state); // the end of the pass
    EXPECT_EQ(NoteInfoPeek(959).Velocity, 90);
    EXPECT_EQ(NoteInfoPeek(1440).Velocity, 100);
    EXPECT_EQ(NoteInfoSlot(0).Velocity, 90);
    EXPECT_EQ(NoteInfoSlot(960).Velocity, 100);
    EXPECT_EQ(NoteInfoSlot(1441).Velocity, 0);
}

TEST_F(NoteRoutines, WedgesRampTheVelocity) {
    // The middle slot lies halfway along the ramp, cut to a whole number: (94 + 119) / 2 gives
    // 106, and (85 + 55) / 2 gives 70. Dynamic afterwards is a level of its own, not the ramp's
    // last value: 109 after a ramp that ends at 119.
    const std::tuple<const char*, int32_t, int32_t, int32_t, int32_t> cases[] = {
        // type, slot 0, slot 480, slot 960, Dynamic afterwards
        {"\"crescendo\"", 94, 106, 119, 109},
        {"\"diminuendo\"", 85, 70, 55, 67},
    };
    for (const auto& [type, first, middle, last, after] : cases) {
        NoteInfoClear();
        state.Dynamic = 90;
        state.DynamicTime = 0;
        XmlWedge(state, type);
        NoteInfoSlot(480); // in use before the ramp; the others come into use after it
        state.TimePosition = 960;
        XmlWedge(state, "\"stop\"");
        EXPECT_EQ(NoteInfoSlot(0).Velocity, first) << type;
        EXPECT_EQ(NoteInfoPeek(480).Velocity, middle) << type;
        EXPECT_EQ(NoteInfoSlot(960).Velocity, last) << type;
        EXPECT_EQ(state.Dynamic, after) << type;
        EXPECT_EQ(state.DynamicTime, 960);
    }
    XmlWedge(state, "\"continue\""); // other types do nothing
    EXPECT_EQ(state.Dynamic, 67);
}

TEST_F(NoteRoutines, NotationsSetTheNotesFlagsAndAttribute) {
    struct Case {
        TXmlState symbol;
        std::string text;
        TAttribute attribute;
        int32_t value1, value2;
    };
    // Texts are turned into limited values: a tremolo of 12 is held at 8, and one without a number
    // takes 3. A bend comes in two steps, BendAlterEnd storing the values and BendEnd setting the
    // attribute, which is why the first leaves AttributeNone.
    const Case cases[] = {
        {XmlStateScoop, "", AttributeScoop, 0, 0},
        {XmlStatePlop, "", AttributePlop, 0, 0},
        {XmlStateDoit, "", AttributeDoit, 0, 0},
        {XmlStateFalloff, "", AttributeFalloff, 0, 0},
        {XmlStateBreath, "", AttributeBreath, 0, 0},
        {XmlStateVibrato, "", AttributeVibrato, 10, 100},
        {XmlStateVibratoEnd, "3", AttributeVibrato, 4, 200},
        {XmlStateTrillMark, "", AttributeTrill, 0, 0},
        {XmlStateShake, "", AttributeTrill, 0, 0},
        {XmlStateMordent, "", AttributeMordent, 0, 0},
        {XmlStateInvertedMordent, "", AttributeInvertedMordent, 0, 0},
        {XmlStateSchleifer, "", AttributeSchleifer, 0, 0},
        {XmlStateTremoloBegin, "", AttributeNone, 0, 0},
        {XmlStateTremoloEnd, "2", AttributeTremolo, 2, 0},
        {XmlStateTremoloEnd, "12", AttributeTremolo, 8, 0},
        {XmlStateTremolo, "", AttributeTremolo, 3, 0},
        {XmlStateTurn, "", AttributeTurn, 0, 0},
        {XmlStateDelayedTurn, "", AttributeDelayedTurn, 0, 0},
        {XmlStateInvertedTurn, "", AttributeInvertedTurn, 0, 0},
        {XmlStateWavyLine, "", AttributeWavyLine, 0, 0},
        {XmlStateBendAlterEnd, "1", AttributeNone, 32, 1},
        {XmlStateBendEnd, "", AttributeBend, 0, 0},
        {XmlStateRelease, "", AttributeNone, 0, 0},
    };
    for (const auto& c : cases) {
        state.Attribute = AttributeNone;
        // Both values are cleared for each case, since some symbols set the attribute without
        // writing them and would show the previous case's numbers.
        state.AttributeValue1 = state.AttributeValue2 = 0;
        XmlNotation(state, c.symbol, c.text);
        EXPECT_EQ(state.Attribute, c.attribute) << XmlStateName(c.symbol);
        EXPECT_EQ(state.AttributeValue1, c.value1) << XmlStateName(c.symbol);
        EXPECT_EQ(state.AttributeValue2, c.value2) << XmlStateName(c.symbol);
    }

    state.MeasureNumber = 4;
    state.Staff = 2;
    XmlNotation(state, XmlStateFermata, "");
    EXPECT_FALSE(state.Fermata); // only the first staff holds
    EXPECT_TRUE(state.FermataInMeasure[4]);
    state.Staff = 1;
    XmlNotation(state, XmlStateFermataBegin, "");
    EXPECT_TRUE(state.Fermata);
    for (TXmlState s : {XmlStateStaccato, XmlStateStaccatissimo, XmlStateSpiccato}) {
        state.Staccato = false;
        XmlNotation(state, s, "");
        EXPECT_TRUE(state.Staccato) << XmlStateName(s);
    }
    // Cleared because FermataBegin has just set it; otherwise the check after the caesura would
    // pass without the caesura doing anything.
    state.Fermata = false;
    XmlNotation(state, XmlStateCaesura, "");
    EXPECT_TRUE(state.Fermata);
    XmlNotation(state, XmlStateArpeggiate, "");
    EXPECT_TRUE(state.Arpeggiate);
}

TEST(XmlBendAlterValue, IsInThirtySecondsOfASemitoneWithin63) {
    // 2 semitones would be 64 and -3 would be -96; both are held at the limit, 63 and -63.
    const std::pair<const char*, int32_t> cases[] = {
        {"1", 32}, {"0.5", 16}, {"-0.5", -16}, {"-1", -32}, {"2", 63}, {"-3", -63}, {"0.25", 8}, {"", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(BendAlterValue(text), value) << text;
}

// ---------------------------------------------------------------- routines and writer together

TEST_F(NoteRoutines, APhraseEnteredByTheRoutinesIsWrittenInTimeOrder) {
    XmlDynamicsMark(state, DynamicsVelocity(XmlStateDynamicsMF));
    state.LyricText = "Hal-";
    Sound("C", "4", 480);
    state.Staccato = true;
    Sound("E", "4", 480);
    // Staccato is already clear for this note, yet it ends short too: the mark was left at slot
    // 960, where both chord notes end.
    Sound("G", "4", 480, true);
    XmlDynamicsMark(state, DynamicsVelocity(XmlStateDynamicsF));
    Rest(480);
    state.TieStart = true;
    Sound("C", "5", 480);
    Sound("C", "5", 480);
    // Must come before Write, or the slots after the last dynamics mark would not have its level
    // of 100 when the tied C is written.
    XmlVelocityFill(state);
    Write(state.TimePosition);
    // Ticks are the slot plus a lead-in of 480, with note-offs 2 ticks early. The staccato chord
    // starts at 960 and lasts half of 480, so it ends at 960 + 240 - 2 = 1198. The tied C is
    // struck once at 1920, with no event at 2400, and ends at 2880 - 2 = 2878. Velocities 5A and
    // 64 are 90 and 100.
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "958: 80 3C 40", "960: 90 40 5A", "960: 90 43 5A", "1198: 80 40 40",
                              "1198: 80 43 40", "1920: 90 48 64", "2878: 80 48 40"}));
    EXPECT_EQ(Song().MidiTexts[1], "Hal-");
}

} // namespace
