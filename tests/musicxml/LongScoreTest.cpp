// A long score converts whole: twelve parts of 2000 measures make an image
// more than twice the size the converter once stopped at (400000 bytes).
#include "support/LongScore.h"
#include "ScoreSupport.h"

#include <vector>

namespace {

using LongScore = ScoreFixture;

TEST_F(LongScore, TwelvePartsOfTwoThousandMeasuresConvertWhole) {
    constexpr int Parts = 12, Measures = 2000;
    const char* const keys[4] = {"C4", "E4", "G4", "B4"};
    std::string list = "<part-list>", parts;
    for (int p = 1; p <= Parts; ++p) {
        const std::string id = "P" + std::to_string(p);
        list += "<score-part id=\"" + id + "\"><part-name>Part " + std::to_string(p) + "</part-name></score-part>";
        parts += "<part id=\"" + id + "\">";
        for (int m = 1; m <= Measures; ++m) {
            std::string notes;
            for (int q = 0; q < 4; ++q)
                notes += Note(keys[(m + q + p) % 4], 1);
            parts += Measure(m, notes, m == 1);
        }
        parts += "</part>\n";
    }
    Convert(Score(list + "</part-list>\n" + parts));
    ASSERT_EQ(outcome, TLoadOutcome::Loaded);
    EXPECT_EQ(Report(), "");
    EXPECT_GT(Song().MidiData.Length, 2 * 400000);
    // Every note of every part, the last one in the last beat.
    int onsets = 0;
    int64_t tick = 0, lastOn = 0;
    for (int32_t i = 0; i < Song().MidiEventIndexIn; ++i) {
        tick += Song().MidiEventDelta[i];
        const TMidiShortMessage m = Song().MidiEvents[i];
        if ((m.Bytes[0] & 0xF0) == 0x90 && m.Bytes[2] > 0) {
            ++onsets;
            lastOn = tick;
        }
    }
    EXPECT_EQ(onsets, Parts * Measures * 4);
    EXPECT_EQ(lastOn - 484, int64_t(Measures * 4 - 1) * 480);
}

} // namespace

namespace {

// Four parts of a symphony's length whose sixty-fourths, triplets and
// quintuplets need 240 grid slots a quarter: more than two million slots a
// part, with repeats, ties, chords, dynamics and tempo marks. Every part
// plays every note in order, at its tick and velocity, to the last measure.
TEST_F(LongScore, ASymphonyOnAFineGridPlaysEveryNoteInOrder) {
    constexpr int Parts = 4, Measures = 2000;
    const TLongScore score = MakeLongScore(Parts, Measures, true);
    Convert(score.Xml);
    ASSERT_EQ(outcome, TLoadOutcome::Loaded);
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(UnitXml::XmlStateData.TicksPerQuarter, 240);
    EXPECT_GT(score.PlayedMeasures * 4 * 240, 2000000);

    std::vector<std::vector<TLongScoreNote>> played(Parts);
    int64_t tick = 0;
    for (int32_t i = 0; i < Song().MidiEventIndexIn; ++i) {
        tick += Song().MidiEventDelta[i];
        const uint8_t* b = Song().MidiEvents[i].Bytes;
        const int channel = b[0] & 15; // parts 1..4 play on channels 1..4
        if ((b[0] & 0xF0) == 0x90 && b[2] > 0 && channel < Parts)
            played[size_t(channel)].push_back({tick - 484, b[1], b[2]});
    }
    for (int p = 0; p < Parts; ++p) {
        SCOPED_TRACE("part " + std::to_string(p + 1));
        const std::vector<TLongScoreNote>& expected = score.Onsets[size_t(p)];
        ASSERT_EQ(played[size_t(p)].size(), expected.size());
        size_t wrong = 0;
        for (size_t n = 0; n < expected.size(); ++n) {
            TLongScoreNote got = played[size_t(p)][n];
            if (expected[n].Velocity < 0)
                got.Velocity = -1; // under a crescendo
            if (!(got == expected[n]) && wrong++ < 3)
                ADD_FAILURE() << "note " << n << ": tick " << got.Tick << " key " << got.Key << " velocity "
                              << got.Velocity << ", expected tick " << expected[n].Tick << " key " << expected[n].Key
                              << " velocity " << expected[n].Velocity;
        }
        EXPECT_EQ(wrong, 0u);
        // The list reaches into the last measure as played.
        EXPECT_GE(expected.back().Tick, (score.PlayedMeasures - 1) * 1920);
    }
}

} // namespace
