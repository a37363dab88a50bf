// The two quick reads before the walk: the grid tick, the directions of the
// measures, swing, endings and the default measure length.
#include "ScoreSupport.h"

#include "musicxml/XmlPreRead.h"
#include "musicxml/XmlTokenizer.h"

using namespace UnitXml;

namespace {

// Runs the two preparatory reads of the converter on small scores built as strings and checks the
// global state they leave behind. Each test passes a score to Read, which writes it to a file,
// resets the state and then reads the file twice, in the order the second read depends on. The
// first read sets a tick per quarter from the divisions values, and the second replaces it with
// the reduced one. The results stay in XmlStateData and the per-measure tables until the next
// Read, so they are checked before another score is read.
class PreRead : public ScoreFixture {
public:
    // Both reads over the score, as a conversion starts them.
    void Read(const std::string& score) {
        const std::string path = (dir / "pre.xml").string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the reads open it.
        std::ofstream(path, std::ios::binary) << score;
        XmlInit();
        // Emptied here so that a second Read in the same test starts without the endings of the
        // score before.
        XmlStateData.Ending.clear();
        PreReadXmlDivisions(path);
        // Has to be copied between the two reads, because the second one overwrites
        // TicksPerQuarter with the reduced value.
        firstTicksPerQuarter = XmlStateData.TicksPerQuarter;
        PreReadXmlToMidiFile(path);
    }
    int32_t firstTicksPerQuarter = 0;
};

// A quarter note lasts d duration units from here on, so Note("C4", d) after it is a quarter.
std::string Divisions(int d) { return "<attributes><divisions>" + std::to_string(d) + "</divisions></attributes>"; }

// The text is inserted unescaped, so it must not contain markup characters such as < or &.
std::string Words(const std::string& text) {
    return "<direction><direction-type><words>" + text + "</words></direction-type></direction>";
}

} // namespace

TEST_F(PreRead, TheGridTickHoldsEveryNoteExactly) {
    const struct {
        const char* name;
        std::string score;
        // In each row first equals reduction times ticksPerQuarter. With divisions 6 and durations
        // 2 and 6, the common divisor is 2, so 6 / 2 leaves 3 ticks per quarter.
        int first, reduction, ticksPerQuarter;
    } cases[] = {
        {"divisions 2 and 3, quarter notes only",
         OnePart(Measure(1, Divisions(2) + Note("C4", 2)) + Measure(2, Divisions(3) + Note("C4", 3))), 6, 6, 1},
        {"divisions 4, quarters and eighths", OnePart(Measure(1, Divisions(4) + Note("C4", 4) + Note("C4", 2))), 4, 2,
         2},
        {"divisions 1 everywhere", OnePart(Measure(1, Note("C4", 1), true)), 1, 1, 1},
        {"triplets keep their thirds", OnePart(Measure(1, Divisions(6) + Note("C4", 2) + Note("C4", 6))), 6, 2, 3},
        {"notes longer than the length table", OnePart(Measure(1, Divisions(4800) + Note("C4", 14400))), 4800, 4800, 1},
        {"a length beyond the table still counts",
         OnePart(Measure(1, Divisions(4800) + Note("C4", 4800) + Note("C4", 24000) + Note("C4", 12000 + 1))), 4800, 1,
         4800},
        {"prime factors above 89 are not divided out",
         OnePart(Measure(1, Divisions(101) + Note("C4", 101)) + Measure(2, Divisions(202) + Note("C4", 202))), 20402, 2,
         10201},
    };
    for (const auto& c : cases) {
        Read(c.score);
        EXPECT_EQ(firstTicksPerQuarter, c.first) << c.name;
        EXPECT_EQ(XmlStateData.TickReduction, c.reduction) << c.name;
        EXPECT_EQ(XmlStateData.TicksPerQuarter, c.ticksPerQuarter) << c.name;
    }

    // More divisions values than the list holds: the grid stays exact.
    std::string many;
    // Alternates 4 and 2 with a quarter note each time, so 300 declarations carry just two
    // distinct values.
    for (int m = 1; m <= 300; ++m)
        many += Measure(m, Divisions(m % 2 == 0 ? 2 : 4) + Note("C4", m % 2 == 0 ? 2 : 4));
    Read(OnePart(many));
    // The count stops at 201 although 300 values were declared; repeated values take entries too,
    // or it would be 2.
    EXPECT_EQ(XmlStateData.DivisionsValueCount, 201);
    EXPECT_EQ(XmlStateData.TicksPerQuarter, 1);
}

TEST_F(PreRead, DirectionsSwingEndingsAndMeasures) {
    Read(OnePart(Measure(12, Words("D.S. al Coda") + Note("C4", 1), true) +
                 Measure(13, Words("d.s. al coda") + Words("Swing feel") +
                                 "<direction><direction-type><segno/>"
                                 "<coda/></direction-type></direction>") +
                 Measure(14, "<barline><ending number=\"2\" type=\"discontinue\">x</ending></barline>") +
                 Measure(15, "<barline><ending number=\"1, 3\" type=\"discontinue\"/><repeat direction=\"backward\"/>"
                             "</barline>") +
                 Measure(20000, "<direction><direction-type><segno/></direction-type></direction>" +
                                    Note("C4", 1, "<notations><fermata/></notations>"))));
    EXPECT_TRUE(DirectionHas(MeasureDirections[12], DirectionDalSegnoAlCoda));
    // Jump words are read without case; an ending is read in either form.
    EXPECT_EQ(MeasureDirections[13],
              TDirection(1u << DirectionSegno | 1u << DirectionCoda | 1u << DirectionDalSegnoAlCoda));
    // "Swing feel" in measure 13 does not turn swing on, while the bare word "SWING" in the next
    // score does.
    EXPECT_FALSE(XmlStateData.Swing);
    EXPECT_TRUE(VoltaDiscontinueInMeasure[14]);
    EXPECT_TRUE(VoltaDiscontinueInMeasure[15]);
    // The highest number in the list "1, 3" counts; taking its first number would leave 2, from
    // measure 14.
    EXPECT_EQ(XmlStateData.MaxEnding, 3);
    EXPECT_TRUE(XmlStateData.HasRepeats);
    EXPECT_EQ(XmlStateData.CodaMeasure.MarkMeasure, 13);
    // Taken from the number attribute and not from a count, since this score has just five
    // measures.
    EXPECT_EQ(XmlStateData.MaxMeasureNumber, 20000);

    // The tempo sits in a sound element beside an empty direction-type, so it must be found
    // without any words or metronome mark.
    Read(OnePart(Measure(1, Words("SWING") + "<direction><direction-type/><sound tempo=\"96\"/></direction>", true)));
    EXPECT_TRUE(XmlStateData.Swing);
    EXPECT_EQ(XmlStateData.Tempo, 96);
    EXPECT_EQ(XmlStateData.TempoBase, 96);
}

TEST_F(PreRead, LongestMeasureGivesTheDefaultBeats) {
    // Six quarter notes of pitch make the longest measure; rests, chord
    // members and a second voice after a backup do not lengthen it.
    Read(OnePart(Measure(1, Divisions(2) + Note("C4", 2) + Note("C4", 2) + Note("C4", 2) + Rest(4) +
                                Note("E4", 2, "", "<chord/>") + Note("C4", 2) + Note("C4", 2) + Note("C4", 2) +
                                "<backup><duration>12</duration></backup>" + Note("G3", 12))));
    // Six pitched notes of 2 units make 12, and 12 / 2 divisions gives 6 quarters. Counting the
    // rest as well would give 8, the chord note 7 and the voice after the backup 12.
    EXPECT_EQ(XmlStateData.Beats, 6);
    EXPECT_EQ(XmlStateData.BeatType, 4);
}

TEST_F(PreRead, PartsAndVerses) {
    Read(Score("<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part><score-part id=\"P2\">"
               "<part-name>B</part-name></score-part></part-list><part id=\"P1\">" +
               Measure(1,
                       Note("C4", 1,
                            "<lyric number=\"2\"><text>a</text></lyric><lyric number=\"3\"><text>b"
                            "</text></lyric>"),
                       true) +
               "</part><part id=\"P2\">" + Measure(1, Note("C4", 1), true) + "</part>"));
    EXPECT_EQ(XmlStateData.PartCount, 2);
    // The id keeps the quotes of the attribute text. PartIds counts parts from 0, whereas
    // PartMinVerse and PartVerses below count from 1.
    EXPECT_EQ(XmlStateData.PartIds[1], "\"P2\"");
    // Lines 2 and 3, each as full as the other: two verses, from line 2.
    EXPECT_EQ(XmlStateData.MaxVerse, 2);
    EXPECT_EQ(XmlStateData.PartMinVerse[1], 2);
    EXPECT_EQ(XmlStateData.PartVerses[1], 2);
    // A part without lyrics keeps INT32_MAX as its lowest line, yet still has one verse.
    EXPECT_EQ(XmlStateData.PartMinVerse[2], INT32_MAX);
    EXPECT_EQ(XmlStateData.PartVerses[2], 1);
}
