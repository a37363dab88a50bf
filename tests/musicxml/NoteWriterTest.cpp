// The note writer: the grid, filled slot by slot, becomes the events of a
// track. Every image is also read back by the song's decoder (Decode), and
// the expectations are stated on what the decoder read: "tick: bytes", with
// note-offs as note-ons of velocity 0.
#include "NoteGridSupport.h"

using namespace UnitXml;

namespace {

// ---------------------------------------------------------------- timing

TEST_F(NoteGrid, AQuarterNoteStartsAfterTheLeadInAndEndsTwoTicksEarly) {
    Note(0, 480, 60);
    Write(480);
    EXPECT_EQ(raw, "83 60 90 3C 5A 83 5E 80 3C 40");
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "958: 80 3C 40"}));
    EXPECT_TRUE(DecodedWith("tempo").empty()); // a track all at 120 writes no tempo
    EXPECT_EQ(state.SlotLimit, 480 + 4 * 480);
}

TEST_F(NoteGrid, TheNextNoteOnGetsTheEarlyTicksBack) {
    Note(0, 480, 60);
    Note(480, 480, 60);
    Note(960, 240, 64);
    Write(1200);
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "958: 80 3C 40", "960: 90 3C 5A", "1438: 80 3C 40", "1440: 90 40 5A",
                              "1678: 80 40 40"}));
}

TEST_F(NoteGrid, GridSlotsAreScaledToTheImagesTicks) {
    state.TicksPerQuarter = 3; // a grid of triplet eighths
    Note(0, 1, 60);
    Note(1, 2, 62);
    Write(3);
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "638: 80 3C 40", "640: 90 3E 5A", "958: 80 3E 40"}));
}

TEST_F(NoteGrid, ATiedNoteSoundsOnceWithItsContinuationAndEndsWithoutOne) {
    for (const bool continued : {true, false}) {
        NoteInfoClear();
        image->Length = 0;
        Note(0, 480, 60);
        Slot(480).NotesOff.Exclude(60);
        Slot(480).NotesTied.Include(60);
        if (continued)
            Note(480, 480, 60);
        Write(continued ? 960 : 480);
        EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", continued ? "1438: 80 3C 40" : "958: 80 3C 40"}));
    }
}

TEST_F(NoteGrid, AStaccatoNoteSoundsHalfItsLength) {
    Note(0, 480, 60);
    Slot(480).StaccatoEnd = true;
    Note(480, 480, 62);
    Write(960);
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "718: 80 3C 40", "960: 90 3E 5A", "1438: 80 3E 40"}));
}

TEST_F(NoteGrid, AFermataHoldsTheNoteAndLeavesAGap) {
    Note(0, 480, 60);
    Slot(480).FermataHold = true;
    Note(480, 480, 62);
    Write(960);
    // 958 ticks of sound, then the next note 242 ticks after the note-off,
    // 720 ticks after its grid time.
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "1438: 80 3C 40", "1680: 90 3E 5A", "2158: 80 3E 40"}));
}

TEST_F(NoteGrid, FermataRestsDelayTheNextNote) {
    Note(0, 480, 60);
    Note(960, 480, 62); // a rest of a quarter between
    Slot(960).FermataRests = 1;
    Write(1440);
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "958: 80 3C 40", "2160: 90 3E 5A", "2638: 80 3E 40"}));
}

TEST_F(NoteGrid, ChannelsFollowTheKeysAndTheNoteOffVelocityIsTheInstrumentVolume) {
    state.InstrumentVolume[0] = 100;
    Note(0, 480, 60, 70, 2);
    Note(0, 480, 64, 70, 5);
    Write(480);
    EXPECT_EQ(decoded, (Lines{"480: 92 3C 46", "480: 95 40 46", "958: 82 3C 64", "958: 85 40 64"}));
    EXPECT_NE(raw.find("82 3C 64"), std::string::npos) << raw; // 0x64: volume 100 as the note-off velocity
}

// ---------------------------------------------------------------- arpeggios and grace runs

void Arpeggiate(UnitXml::TNoteInfo& slot, std::initializer_list<int> keys) {
    slot.ArpeggioChord = true;
    for (int k : keys)
        slot.NotesArpeggio.Include(k);
}

TEST_F(NoteGrid, AnArpeggioBorrowsFromTheNoteBeforeAndPutsItsTopKeyOnTheBeat) {
    Note(0, 960, 60);
    for (int k : {72, 64, 67})
        Note(960, 480, k);
    Arpeggiate(Slot(960), {64, 67, 72});
    Write(1440);
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "1378: 80 3C 40", "1380: 90 40 5A", "1410: 90 43 5A", "1440: 90 48 5A",
                              "1918: 80 40 40", "1918: 80 43 40", "1918: 80 48 40"}));
}

// Grace steps sound and end at the velocity of the slot they lead into.
TEST_F(NoteGrid, AGraceRunEndsOnTheBeatAndTheMainNoteKeepsItsLength) {
    Note(0, 480, 60);
    Graces({62, 64});
    Note(480, 480, 65);
    GraceNoteMerge(480);
    Write(960);
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "898: 80 3C 40", "898: 90 3E 5A", "928: 80 3E 5A", "928: 90 40 5A",
                              "958: 80 40 5A", "960: 90 41 5A", "1438: 80 41 40"}));
}

TEST_F(NoteGrid, TwoGraceRunsIntoOneSlotSoundTogetherAlignedAtTheirEnds) {
    Note(0, 480, 60);
    Graces({62, 64}); // the first voice's run, entries 1 and 2
    Note(480, 480, 65);
    GraceNoteMerge(480);
    NoteInfoGraceIndexStart = NoteInfoGraceIndex;
    Graces({50}); // the second voice's run, entry 3
    Note(480, 480, 53);
    GraceNoteMerge(480);
    EXPECT_EQ(Slot(480).GraceStart, 1);
    EXPECT_EQ(Slot(480).GraceEnd, 3);
    Write(960);
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "898: 80 3C 40", "898: 90 3E 5A", "928: 80 3E 5A", "928: 90 32 5A",
                              "928: 90 40 5A", "958: 80 32 5A", "958: 80 40 5A", "960: 90 35 5A", "960: 90 41 5A",
                              "1438: 80 35 40", "1438: 80 41 40"}));
}

TEST_F(NoteGrid, ALongerPendingRunTakesOverTheSlot) {
    Graces({50});
    GraceNoteMerge(480); // attached: entry 1
    NoteInfoGraceIndexStart = NoteInfoGraceIndex;
    Graces({62, 64}); // pending: entries 2 and 3
    GraceNoteMerge(480);
    EXPECT_EQ(Slot(480).GraceStart, 2);
    EXPECT_EQ(Slot(480).GraceEnd, 4);
    EXPECT_TRUE(NoteInfoGrace[2].Pitches.Has(62) && !NoteInfoGrace[2].Pitches.Has(50));
    EXPECT_TRUE(NoteInfoGrace[3].Pitches.Has(64) && NoteInfoGrace[3].Pitches.Has(50));
    NoteInfoGraceIndexStart = NoteInfoGraceIndex;
    GraceNoteMerge(480); // nothing pending: nothing changes
    EXPECT_EQ(Slot(480).GraceStart, 2);
}

TEST_F(NoteGrid, WithTooLittleTimeTheStepsShrinkAndTheBeatStays) {
    // Grace run after a rest of only 40 ticks: steps of 20.
    Note(0, 480, 60);
    Graces({62, 64});
    Note(520, 480, 65);
    GraceNoteMerge(520);
    // An arpeggio right after a note of 40 ticks: no time to borrow, so the
    // keys start together on the beat.
    Note(1000, 40, 48);
    for (int k : {52, 55, 59})
        Note(1040, 480, k);
    Arpeggiate(Slot(1040), {52, 55, 59});
    Write(1520);
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "958: 80 3C 40", "958: 90 3E 5A", "978: 80 3E 5A", "978: 90 40 5A",
                              "998: 80 40 5A", "1000: 90 41 5A", "1478: 80 41 40", "1480: 90 30 5A", "1518: 80 30 40",
                              "1520: 90 34 5A", "1520: 90 37 5A", "1520: 90 3B 5A", "1998: 80 34 40", "1998: 80 37 40",
                              "1998: 80 3B 40"}));
    EXPECT_TRUE(window.reports.empty()) << window.FirstReport();
}

TEST_F(NoteGrid, GraceStepsRunAlongsideAnArpeggio) {
    Note(0, 960, 60);
    Graces({64, 76});
    for (int k : {64, 67, 72})
        Note(960, 480, k, 90, 1);
    Arpeggiate(Slot(960), {64, 67, 72});
    GraceNoteMerge(960);
    Write(1440);
    // Two steps of 30 before the beat: the grace run ends on the beat, the
    // arpeggio's top key falls on it. The graces keep the channel in force
    // before the chord; like a grace run alone, they sit with the early
    // note-off, 2 ticks before the arpeggio's steps. The grace note of the
    // chord's key 64 ends before the chord strikes it, so it cannot cut it.
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "1378: 80 3C 40", "1378: 90 40 5A", "1378: 80 40 5A", "1380: 91 40 5A",
                              "1410: 90 4C 5A", "1410: 91 43 5A", "1440: 80 4C 5A", "1440: 91 48 5A", "1918: 81 40 40",
                              "1918: 81 43 40", "1918: 81 48 40"}));
}

// ---------------------------------------------------------------- effects

struct EffectCase {
    const char* name;
    TAttribute attribute;
    int32_t value1, value2;
    int channel;
    size_t lines;                                   // decoded lines in all
    std::vector<std::pair<size_t, std::string>> at; // some of them, by index
};

TEST_F(NoteGrid, EveryEffectFamilyIsRenderedBeforeTheNoteOff) {
    const EffectCase cases[] = {
        {"vibrato",
         AttributeVibrato,
         2,
         100,
         0,
         18,
         {{1, "508: E0 00 47"},
          {4, "592: E0 00 5C"},
          {8, "704: E0 00 40"},
          {16, "928: E0 00 40"},
          {17, "958: 80 3C 40"}}},
        {"scoop",
         AttributeScoop,
         0,
         0,
         0,
         34,
         {{1, "480: E0 00 00"},
          {2, "495: E0 00 02"},
          {31, "930: E0 00 3C"},
          {32, "960: E0 00 40"},
          {33, "960: 80 3C 40"}}},
        {"plop", AttributePlop, 0, 0, 0, 34, {{1, "480: E0 00 40"}, {2, "495: E0 00 3E"}, {31, "930: E0 00 04"}}},
        {"doit", AttributeDoit, 0, 0, 0, 34, {{1, "480: E0 00 40"}, {2, "495: E0 00 42"}, {31, "930: E0 00 7C"}}},
        {"falloff", AttributeFalloff, 0, 0, 0, 34, {{2, "495: E0 00 3E"}, {31, "930: E0 00 04"}}},
        {"bend",
         AttributeBend,
         32,
         1,
         0,
         36,
         {{1, "480: E0 00 40"},
          {2, "490: E0 00 41"},
          {33, "800: E0 00 60"},
          {34, "960: E0 00 40"},
          {35, "960: 80 3C 40"}}},
        // A trill with its note and upper note fills the note in steps of
        // 80 ticks at tempo 120, starting and ending on the note.
        {"trill",
         AttributeTrill,
         60,
         62,
         0,
         10,
         {{1, "560: 80 3C 40"},
          {2, "560: 90 3E 5A"},
          {3, "640: 80 3E 40"},
          {4, "640: 90 3C 5A"},
          {8, "800: 90 3C 5A"},
          {9, "958: 80 3C 40"}}},
        {"trill without its notes",
         AttributeTrill,
         0,
         0,
         0,
         18,
         {{1, "516: 80 3C 5A"},
          {2, "516: 90 3D 5A"},
          {3, "552: 80 3D 5A"},
          {4, "552: 90 3C 5A"},
          {17, "958: 80 3C 40"}}},
        // A turn without its neighbours (a grid not made by the note routine)
        // plays its note alone.
        {"turn without its notes", AttributeTurn, 0, 0, 0, 2, {{0, "480: 90 3C 5A"}, {1, "958: 80 3C 40"}}},
        // A mordent with its neighbours (upper, lower, the one below) plays
        // main, lower, main in the trill's steps, the rest of the note its own.
        {"mordent to the lower note of the scale",
         AttributeMordent,
         60,
         62 | 59 << 8 | 57 << 16,
         0,
         6,
         {{0, "480: 90 3C 5A"},
          {1, "560: 80 3C 40"},
          {2, "560: 90 3B 5A"},
          {3, "640: 80 3B 40"},
          {4, "640: 90 3C 5A"},
          {5, "958: 80 3C 40"}}},
        {"wavy line",
         AttributeWavyLine,
         0,
         0,
         0,
         18,
         {{1, "533: 80 3C 5A"}, {2, "533: 90 3D 5A"}, {3, "586: 80 3D 5A"}, {17, "958: 80 3C 40"}}},
        {"drum roll",
         AttributeTrill,
         0,
         0,
         9,
         50,
         {{1, "492: 89 3C 5A"}, {2, "492: 99 3C 5A"}, {3, "504: 89 3C 5A"}, {49, "958: 89 3C 40"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoteInfoClear();
        image->Length = 0;
        Note(0, 480, 60, 90, c.channel);
        Slot(0).Attribute = c.attribute;
        Slot(0).AttributeValue1 = c.value1;
        Slot(0).AttributeValue2 = c.value2;
        Write(480);
        ASSERT_EQ(decoded.size(), c.lines) << ::testing::PrintToString(decoded);
        for (const auto& [index, line] : c.at)
            EXPECT_EQ(decoded[index], line) << index;
    }
}

TEST_F(NoteGrid, AVibratoNeedsATickForEachOfItsSteps) {
    // Two cycles take 8 * 2 + 1 = 17 ticks at least.
    for (const auto& [length, bends] : {std::pair{16, 0u}, std::pair{17, 16u}}) {
        NoteInfoClear();
        image->Length = 0;
        Note(0, length, 60);
        Slot(0).Attribute = AttributeVibrato;
        Slot(0).AttributeValue1 = 2;
        Slot(0).AttributeValue2 = 100;
        Write(length);
        EXPECT_EQ(DecodedWith("E0").size(), bends) << length;
        EXPECT_EQ(decoded.back().substr(decoded.back().find(':')), ": 80 3C 40");
    }
    EXPECT_EQ(decoded[1], "481: E0 00 47");
}

TEST_F(NoteGrid, AnEffectWaitsForANoteLongEnoughToCarryIt) {
    Note(0, 60, 60); // 60 ticks: too short for a scoop
    Slot(0).Attribute = AttributeScoop;
    Note(60, 480, 62);
    Write(540);
    const Lines bends = DecodedWith("E0");
    ASSERT_EQ(bends.size(), 32u);
    EXPECT_EQ(bends.front(), "540: E0 00 00"); // rendered at the next note's end
    EXPECT_EQ(decoded[1], "538: 80 3C 40");
}

// ---------------------------------------------------------------- tempo, measures, lyrics, microtones, head

TEST_F(NoteGrid, TempoChangesGoAtThePreviousEventAndMeasureMarksAtTheirSlot) {
    Note(0, 480, 60);
    Note(480, 480, 62, 90, 0, 100);
    Slot(480).Measure = 2;
    Note(960, 480, 64, 90, 0, 100);
    Slot(960).Measure = 2; // measure 2 read again (a repeat onto itself): marked again
    Note(1440, 480, 65);
    Slot(1440).Measure = 3;
    Slot(2400).Measure = 4; // a measure of rest: its mark still stands at its start
    Note(2880, 480, 67);
    Write(3360);
    EXPECT_EQ(decoded, (Lines{"480: 90 3C 5A", "958: 80 3C 40", "958: tempo 600000", "960: measure 2", "960: 90 3E 5A",
                              "1438: 80 3E 40", "1440: measure 2", "1440: 90 40 5A", "1918: 80 40 40",
                              "1918: tempo 500000", "1920: measure 3", "1920: 90 41 5A", "2398: 80 41 40",
                              "2880: measure 4", "3360: 90 43 5A", "3838: 80 43 40"}));

    NoteInfoClear(); // with swing every beat lasts three eighths: the tempo constant is 39999960
    image->Length = 0;
    state.Swing = true;
    Note(0, 480, 60, 90, 0, 100);
    Write(480);
    EXPECT_EQ(DecodedWith("tempo"), (Lines{"0: tempo 399999"}));
}

TEST_F(NoteGrid, ALyricFollowsTheSlotsNoteOns) {
    Note(0, 480, 60);
    NoteInfoSetLyric(0, "Hal-");
    Write(480);
    EXPECT_EQ(raw, "83 60 90 3C 5A 00 FF 05 04 48 61 6C 2D 83 5E 80 3C 40");
    EXPECT_EQ(Song().MidiTextIndexIn, 2);
    EXPECT_EQ(Song().MidiTexts[1], "Hal-");
}

TEST_F(NoteGrid, LongLyricsKeepAReadableLengthAndAre255BytesAtMost) {
    const std::tuple<size_t, size_t, const char*> cases[] = {
        {127, 127, "00 FF 05 7F 61"}, {130, 130, "00 FF 05 81 02 61"}, {300, 255, "00 FF 05 81 7F 61"}};
    for (const auto& [length, kept, event] : cases) {
        NoteInfoClear();
        image->Length = 0;
        Note(0, 480, 60);
        NoteInfoSetLyric(0, std::string(length, 'a'));
        Write(480);
        EXPECT_NE(raw.find(event), std::string::npos) << length;
        EXPECT_EQ(Song().MidiTexts[1], std::string(kept, 'a')) << length;
        EXPECT_EQ(decoded.back(), "958: 80 3C 40") << length; // the events after it are read as written
    }
}

TEST_F(NoteGrid, MicrotoneScoresBendEveryNoteOn) {
    Note(0, 480, 61);
    Slot(0).PitchBend = -2048;
    Note(480, 480, 60);
    Write(960);
    EXPECT_TRUE(DecodedWith("E0").empty()); // without microtones, no bends
    NoteInfoClear();
    image->Length = 0;
    state.Microtones = true;
    Note(0, 480, 61);
    Slot(0).PitchBend = -2048;
    Note(480, 480, 60);
    Write(960);
    EXPECT_EQ(decoded, (Lines{"480: E0 00 30", "480: 90 3D 5A", "958: 80 3D 40", "960: E0 00 40", "960: 90 3C 5A",
                              "1438: 80 3C 40"}));
}

TEST_F(NoteGrid, TheTrackHeadCarriesMetreAndKey) {
    state.Beats = 6;
    state.BeatType = 8;
    state.KeyFifths = "-3";
    Write(0);
    const std::string head = Hex(image->Length - 4 - 14, image->Length - 4);
    EXPECT_EQ(head, "00 FF 58 04 06 03 18 08 00 FF 59 02 FD 00");
    EXPECT_EQ(raw, "");
}

// ---------------------------------------------------------------- the grid itself

TEST_F(NoteGrid, ClearingEmptiesEverySlotInUseAndOnlyThose) {
    Note(0, 480, 60);
    NoteInfoSetLyric(0, "la");
    Slot(1500000).Velocity = 99;
    NoteInfoFillVelocity(0, 2000, 80, 0, 80, 1);
    EXPECT_EQ(NoteInfoHighestSlot(), 1500000);
    state.SlotLimit = 100; // a clear reaches past SlotLimit to every slot in use
    state.TimePosition = 480;
    state.NoteIndex = 9;
    state.FermataInMeasure[3] = true;
    NoteInfoClear();
    EXPECT_EQ(NoteInfoHighestSlot(), -1);
    EXPECT_TRUE(NoteInfoPeek(0).NotesOn.Empty());
    EXPECT_EQ(NoteInfoLyric(0), "");
    EXPECT_EQ(NoteInfoSlotsInUse(), 0);
    EXPECT_EQ(Slot(1000).Velocity, 0) << "the velocity line starts again too";
    EXPECT_EQ(NoteInfoPeek(1500000).Velocity, 0);
    EXPECT_EQ(state.TimePosition, 0);
    EXPECT_EQ(state.NoteIndex, 0);
    EXPECT_FALSE(state.FermataInMeasure[3]);
}

// Later fills replace earlier ones where they meet, whether a slot was in
// use before a fill or comes into use after it; a ramp keeps its slope in
// the pieces a later fill leaves of it, and moves with the pickup shift.
TEST(NoteInfoSlots, TheVelocityLineKeepsTheLastFillOfEverySlot) {
    NoteInfoClear();
    NoteInfoSlot(150); // in use before every fill
    NoteInfoFillVelocity(0, 999, 50, 0, 50, 1);
    NoteInfoFillVelocity(100, 199, 70, 100, 70, 1);     // inside the first
    NoteInfoFillVelocity(500, 1500, 90, 500, 130, 750); // over the first one's end, a ramp
    NoteInfoFillVelocity(180, 520, 40, 180, 40, 1);     // over three runs
    NoteInfoFillVelocity(900, 700, 1, 900, 1, 1);       // backwards: nothing
    const std::pair<int64_t, int32_t> expected[] = {
        {0, 50},     {99, 50},  {100, 70}, {179, 70}, {180, 40}, {520, 40}, {521, 90 + 21 * 40 / 750 + 10},
        {1500, 127}, {1501, 0}, {150, 70},
    };
    for (const auto& [slot, velocity] : expected) {
        EXPECT_EQ(NoteInfoLineVelocity(slot), velocity) << slot;
        EXPECT_EQ(NoteInfoSlot(slot).Velocity, velocity) << slot;
    }
    NoteInfoShiftVelocity(1000);
    EXPECT_EQ(NoteInfoLineVelocity(999), 0);
    EXPECT_EQ(NoteInfoLineVelocity(1000), 50);
    EXPECT_EQ(NoteInfoLineVelocity(1521), 90 + 21 * 40 / 750 + 10);
    NoteInfoClear();
}

TEST(NoteInfoSlots, WritesOutsideTheGridTouchNothing) {
    NoteInfoClear();
    NoteInfoSlot(-1).Velocity = 5;
    NoteInfoSlot(XmlSlotsMax + 1).Velocity = 5;
    EXPECT_EQ(NoteInfoHighestSlot(), -1);
    NoteInfoSlot(XmlSlotsMax).Velocity = 7; // the last slot exists
    EXPECT_EQ(NoteInfoPeek(XmlSlotsMax).Velocity, 7);
    EXPECT_EQ(NoteInfoPeek(XmlSlotsMax + 1).Velocity, 0);
    NoteInfoClear();
}

TEST(StringToVerseNumbers, ListsTheVersesOfATimeOnlyText) {
    const std::pair<std::string, std::vector<size_t>> cases[] = {
        {"1, 3", {1, 3}}, {"2", {2}}, {"0", {}}, {"", {}}, {"\"1,2\"", {1, 2}}, {"255 256 1000000000000", {255}},
    };
    for (const auto& [text, verses] : cases) {
        const TVerseNumbers set = StringToVerseNumbers(text);
        std::vector<size_t> got;
        for (size_t v = 0; v < set.size(); ++v)
            if (set[v])
                got.push_back(v);
        EXPECT_EQ(got, verses) << text;
    }
}

} // namespace
