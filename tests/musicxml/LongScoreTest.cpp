// A long score converts whole: twelve parts of 2000 measures make an image
// more than twice the size the converter once stopped at (400000 bytes).
#include "ScoreSupport.h"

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
