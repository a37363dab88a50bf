// Repeats, endings and jumps played out: each measure of these scores holds
// one whole note of its own pitch, so the order of the note-ons is the order
// in which the measures are played.
#include "ScoreSupport.h"

#include <map>

namespace {

// The pitch of measure n: a whole note from C4 upwards on white keys.
std::string PitchOf(int n) {
    static const char* const steps = "CDEFGAB";
    return std::string(1, steps[(n - 1) % 7]) + std::to_string(4 + (n - 1) / 7);
}
int KeyOf(int n) {
    static const int base[7] = {0, 2, 4, 5, 7, 9, 11};
    return 60 + 12 * ((n - 1) / 7) + base[(n - 1) % 7];
}

std::string Barline(const std::string& location, const std::string& content) {
    return "<barline location=\"" + location + "\">" + content + "</barline>";
}
std::string Forward() { return Barline("left", "<repeat direction=\"forward\"/>"); }
std::string Backward() { return Barline("right", "<repeat direction=\"backward\"/>"); }
std::string EndingStart(const std::string& number) {
    return Barline("left", "<ending number=\"" + number + "\" type=\"start\"/>");
}
std::string EndingStop(const std::string& number, bool repeat) {
    return Barline("right", "<ending number=\"" + number + "\" type=\"" + (repeat ? "stop" : "discontinue") + "\"/>" +
                                (repeat ? "<repeat direction=\"backward\"/>" : ""));
}
std::string Words(const std::string& text) {
    return "<direction><direction-type><words>" + text + "</words></direction-type></direction>";
}
std::string Sign(const std::string& sign) {
    return "<direction><direction-type><" + sign + "/></direction-type></direction>";
}
// A jump or marker given only as playback: <sound dacapo="yes"/> and the like.
std::string Sound(const std::string& attributes) { return "<direction><sound " + attributes + "/></direction>"; }
std::string BackwardTimes(int times) {
    return Barline("right", "<repeat direction=\"backward\" times=\"" + std::to_string(times) + "\"/>");
}

// Measures 1..n, and a score of them; before[m] and after[m] stand before
// and after measure m's note.
std::string MeasureList(int n, std::map<int, std::string> before, std::map<int, std::string> after = {}) {
    std::string out;
    for (int m = 1; m <= n; ++m)
        out += Measure(m, before[m] + Note(PitchOf(m), 4) + after[m], m == 1);
    return out;
}
std::string Measures(int n, std::map<int, std::string> before, std::map<int, std::string> after = {}) {
    return OnePart(MeasureList(n, std::move(before), std::move(after)));
}

} // namespace

class Repeats : public ScoreFixture {
public:
    // The measures in the order they sound: "1 2 1 2 3".
    std::string Played() const {
        std::map<int, int> measureOfKey;
        for (int m = 1; m <= 20; ++m)
            measureOfKey[KeyOf(m)] = m;
        std::string out;
        int64_t tick = 0;
        for (int32_t i = 0; i < Song().MidiEventIndexIn; ++i) {
            tick += Song().MidiEventDelta[i];
            const uint8_t* b = Song().MidiEvents[i].Bytes;
            if ((b[0] & 0xF0) == 0x90 && b[2] > 0)
                out += (out.empty() ? "" : " ") + std::to_string(measureOfKey[b[1]]);
        }
        return out;
    }
};

TEST_F(Repeats, MeasuresPlayInTheOrderTheRepeatsAndJumpsAskFor) {
    const struct {
        const char* name;
        std::string score;
        const char* played;
    } cases[] = {
        {"|: A B :| C", Measures(3, {{1, Forward()}}, {{2, Backward()}}), "1 2 1 2 3"},
        {"first and second endings",
         Measures(5, {{1, Forward()}, {3, EndingStart("1")}, {4, EndingStart("2")}},
                  {{3, EndingStop("1", true)}, {4, EndingStop("2", false)}}),
         "1 2 3 1 2 4 5"},
        {"endings 1, 2 and 3 under one repeat",
         Measures(4, {{1, Forward()}, {2, EndingStart("1, 2")}, {3, EndingStart("3")}},
                  {{2, EndingStop("1, 2", true)}, {3, EndingStop("3", false)}}),
         "1 2 1 2 1 3 4"},
        {"a backward repeat without a forward one", Measures(3, {}, {{2, Backward()}}), "1 2 1 2 3"},
        {"a forward repeat never closed", Measures(3, {{2, Forward()}}), "1 2 3 2 3"},
        {"nested repeats", Measures(4, {{1, Forward()}, {2, Forward()}}, {{2, Backward()}, {3, Backward()}}),
         "1 2 2 3 1 2 2 3 4"},
        {"D.C. plays the part again, past its Fine", Measures(3, {{2, Words("Fine")}}, {{3, Words("D.C.")}}),
         "1 2 3 1 2 3"},
        {"D.C. al Fine", Measures(6, {{4, Words("Fine")}}, {{6, Words("D.C. al Fine")}}), "1 2 3 4 5 6 1 2 3 4"},
        {"D.S. al Fine", Measures(5, {{2, Sign("segno")}, {3, Words("Fine")}}, {{5, Words("D.S. al Fine")}}),
         "1 2 3 4 5 2 3"},
        {"D.S. al Coda, the coda not read yet",
         Measures(10, {{3, Sign("segno")}, {9, Sign("coda")}}, {{6, Words("To Coda")}, {8, Words("D.S. al Coda")}}),
         "1 2 3 4 5 6 7 8 3 4 5 6 9 10"},
        {"D.S. al Coda, the coda read before",
         Measures(6, {{2, Sign("segno")}, {5, Sign("coda")}}, {{3, Words("To Coda")}, {6, Words("D.S. al Coda")}}),
         "1 2 3 4 5 6 2 3 5 6"},
        {"D.S. al Coda back to a measure that goes to the coda",
         Measures(6, {{2, Sign("segno")}, {5, Sign("coda")}}, {{2, Words("To Coda")}, {4, Words("D.S. al Coda")}}),
         "1 2 3 4 2 5 6"},
        {"to the coda from inside a repeat",
         Measures(7, {{1, Sign("segno")}, {2, Forward()}, {6, Sign("coda")}},
                  {{3, Words("To Coda")}, {4, Backward()}, {5, Words("D.S. al Coda")}}),
         "1 2 3 4 2 3 4 5 1 2 3 6 7"},
        {"the return from a dal segno", Measures(5, {{2, Sign("segno")}}, {{3, Words("[SON]")}, {4, Words("D.S.")}}),
         "1 2 3 4 2 3 5"},
        // A backward repeat without a forward repeat since the last repeat
        // goes back to just after that repeat, or after its last ending.
        {"minuet and trio with backward repeats only, then D.C. al Fine",
         Measures(4, {{2, Words("Fine")}},
                  {{1, Backward()}, {2, Backward()}, {3, Backward()}, {4, Backward() + Words("D.C. al Fine")}}),
         "1 1 2 2 3 3 4 4 1 1 2 2"},
        {"a backward repeat after a repeat with endings",
         Measures(6, {{1, Forward()}, {2, EndingStart("1")}, {3, EndingStart("2")}},
                  {{2, EndingStop("1", true)}, {3, EndingStop("2", false)}, {5, Backward()}}),
         "1 2 1 3 4 5 4 5 6"},
        {"a repeat nested in each of two endings",
         Measures(7,
                  {{2, EndingStart("1")},
                   {3, Forward()},
                   {5, Barline("left", "<ending number=\"2\" type=\"start\"/>"
                                       "<repeat direction=\"forward\"/>")}},
                  {{3, Backward()}, {4, EndingStop("1", true)}, {5, Backward()}, {6, EndingStop("2", false)}}),
         "1 2 3 3 4 1 5 5 6 7"},
        {"the same, the forward repeat written before the ending",
         Measures(7,
                  {{2, EndingStart("1")},
                   {3, Forward()},
                   {5, Barline("left", "<repeat direction=\"forward\"/>"
                                       "<ending number=\"2\" type=\"start\"/>")}},
                  {{3, Backward()}, {4, EndingStop("1", true)}, {5, Backward()}, {6, EndingStop("2", false)}}),
         "1 2 3 3 4 1 5 5 6 7"},
        {"times=\"3\" plays the passage three times", Measures(3, {{1, Forward()}}, {{2, BackwardTimes(3)}}),
         "1 2 1 2 1 2 3"},
        {"times=\"3\" without a forward repeat", Measures(2, {}, {{1, BackwardTimes(3)}}), "1 1 1 2"},
        // Jumps given only as <sound> attributes, as notation programs write
        // them for playback.
        {"<sound dacapo=\"yes\"/>", Measures(3, {}, {{3, Sound("dacapo=\"yes\"")}}), "1 2 3 1 2 3"},
        {"<sound dacapo/> with a <sound fine/>",
         Measures(4, {{2, Sound("fine=\"yes\"")}}, {{4, Sound("dacapo=\"yes\"")}}), "1 2 3 4 1 2"},
        {"<sound dalsegno/>, tocoda and coda",
         Measures(6, {{2, Sound("segno=\"s\"")}, {5, Sound("coda=\"c\"")}},
                  {{3, Sound("tocoda=\"c\"")}, {4, Sound("dalsegno=\"s\"")}}),
         "1 2 3 4 2 3 5 6"},
        {"words across a line break", Measures(3, {{1, Words("Fine")}}, {{3, Words("D.C.\nal  Fine")}}), "1 2 3 1"},
        {"a segno on an implicit measure",
         OnePart(Measure(1, Note("C4", 4), true) + "<measure number=\"2\" implicit=\"yes\">" + Sign("segno") +
                 Note("D4", 4) + "</measure>" + Measure(3, Words("Fine") + Note("E4", 4)) +
                 Measure(4, Note("F4", 4) + Words("D.S. al Fine"))),
         "1 2 3 4 2 3"},
    };
    for (const auto& c : cases) {
        Convert(c.score);
        EXPECT_EQ(Report(), "") << c.name;
        EXPECT_EQ(Played(), c.played) << c.name;
    }
}

TEST_F(Repeats, AnEndingOfAnotherPassTakesNoTime) {
    Convert(Measures(4, {{1, Forward()}, {2, EndingStart("1")}, {3, EndingStart("2")}},
                     {{2, EndingStop("1", true)}, {3, EndingStop("2", false)}}));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Onsets(), "0+60 1920+62 3840+60 5760+64 7680+65");
}

TEST_F(Repeats, RepeatsThatNeverEndAreStoppedInBoundedTime) {
    // Twenty nested repeats of empty measures would take a million passes.
    std::string nested;
    for (int m = 1; m <= 20; ++m)
        nested += "<measure number=\"" + std::to_string(m) + "\">" + Forward() + "</measure>";
    for (int m = 21; m <= 40; ++m)
        nested += "<measure number=\"" + std::to_string(m) + "\">" + Backward() + "</measure>";
    Convert(OnePart(Measure(0, "", true) + nested));
    EXPECT_EQ(Report().rfind("The score specifies endless loop", 0), 0u) << Report();

    // Found by fuzzing, and once stopped only by the walk's budget: verse
    // passes over a repeat whose second ending never comes, each writing the
    // velocity of nearly the whole grid; and 3000 measures that each start a
    // piece, each moving the grid by a pickup. A line that is the part's only
    // one adds no pass, and a part aligns its pickup once: both end normally.
    std::string pickups;
    for (int m = 0; m < 3000; ++m)
        pickups += "<measure number=\"1\">" + Note("C4", 1) + "</measure>";
    const std::string runaways[] = {
        Score("<part-list><score-part id=\"P1\"></score-part></part-list><part id=\"P1\"><measure number=\"2\">"
              "<barline location=\"right\"><repeat direction=\"backward\"/><ending number=\"2\" type=\"start\"/>"
              "<ending number=\"2\" type=\"discontinue\"/></barline>"
              "<note><pitch><same><divisions>960</divisions><step>F</step><octave>4</octave></pitch>"
              "<duration>960</duration></note>" +
              Note("C4", 1, "<lyric number=\"2\"><text>mute on</text></lyric>") + "</measure></part>"),
        OnePart("<measure number=\"0\"><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4"
                "</beat-type></time></attributes></measure>" +
                pickups),
    };
    for (const std::string& score : runaways) {
        Convert(score);
        EXPECT_EQ(Report(), "");
    }
}

TEST_F(Repeats, AJumpWithoutItsTargetIsReportedOnceAndLeftOut) {
    // Two parts, so that the report would come once per part; the D.S. is
    // left out and the rest of the score plays.
    auto twoParts = [](const std::string& measures) {
        return Score("<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part><score-part id=\"P2\">"
                     "<part-name>B</part-name></score-part></part-list><part id=\"P1\">" +
                     measures + "</part><part id=\"P2\">" + measures + "</part>");
    };
    const struct {
        const char* name;
        std::string score;
        const char* played;
        const char* report;
    } cases[] = {
        {"D.S. without a segno", twoParts(MeasureList(4, {}, {{2, Words("D.S.")}})), "1 1 2 2 3 3 4 4",
         "No Segno to go to"},
        {"D.S. al Coda without a segno", twoParts(MeasureList(4, {}, {{3, Words("D.S. al Coda")}})), "1 1 2 2 3 3 4 4",
         "No Segno to go to"},
        {"To Coda without a coda", twoParts(MeasureList(4, {}, {{2, Words("To Coda")}, {3, Words("D.C. al Coda")}})),
         "1 1 2 2 3 3 1 1 2 2 3 3 4 4", "No Coda to go to"},
    };
    for (const auto& c : cases) {
        Convert(c.score);
        EXPECT_EQ(outcome, TLoadOutcome::Loaded) << c.name;
        ASSERT_EQ(window->reports.size(), 1u) << c.name;
        EXPECT_EQ(Report().rfind(c.report, 0), 0u) << c.name << ": " << Report();
        EXPECT_EQ(Played(), c.played) << c.name;
    }
}

namespace {

// Two parts with the same measures (each measure's note sounds in both), the
// second written as given.
std::string TwoParts(const std::string& first, const std::string& second) {
    return Score("<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part><score-part id=\"P2\">"
                 "<part-name>B</part-name></score-part></part-list><part id=\"P1\">" +
                 first + "</part><part id=\"P2\">" + second + "</part>");
}
// An ending in the long form that some exporters write for every ending.
std::string LongEnding(const std::string& location, const std::string& number, const std::string& type,
                       const std::string& more = "") {
    return Barline(location, "<ending number=\"" + number + "\" type=\"" + type + "\"></ending>" + more);
}
std::string BackwardAfterJump(const std::string& afterJump) {
    return Barline("right", "<repeat direction=\"backward\" after-jump=\"" + afterJump + "\"/>");
}

} // namespace

TEST_F(Repeats, EndingsRepeatsAndJumpsAsScoresWriteThem) {
    // |: 1 [1. 2 :|] [2. 3] 4, with the endings and the repeat written as
    // given in measures 2 and 3.
    auto withEndings = [](const std::string& start1, const std::string& stop1, const std::string& start2,
                          const std::string& stop2) {
        return MeasureList(4, {{1, Forward()}, {2, start1}, {3, start2}}, {{2, stop1}, {3, stop2}});
    };
    const std::string endings =
        withEndings(EndingStart("1"), EndingStop("1", true), EndingStart("2"), EndingStop("2", false));
    const struct {
        const char* name;
        std::string score;
        const char* played;
    } cases[] = {
        {"endings in the long form",
         OnePart(withEndings(LongEnding("left", "1", "start"),
                             LongEnding("right", "1", "stop", "<repeat direction=\"backward\"/>"),
                             LongEnding("left", "2", "start"), LongEnding("right", "2", "discontinue"))),
         "1 2 1 3 4"},
        // The brackets printed over the top staff only: the other part
        // follows the score's endings, with or without its repeat signs.
        {"endings written only in the first part",
         TwoParts(endings, MeasureList(4, {{1, Forward()}}, {{2, Backward()}})), "1 1 2 2 1 1 3 3 4 4"},
        {"endings and repeats written only in the first part", TwoParts(endings, MeasureList(4, {})),
         "1 1 2 2 1 1 3 3 4 4"},
        {"endings and repeats written only in the second part", TwoParts(MeasureList(4, {}), endings),
         "1 1 2 2 1 1 3 3 4 4"},
        {"a first ending closed a measure before its repeat",
         Measures(5, {{1, Forward()}, {2, EndingStart("1")}, {4, EndingStart("2")}},
                  {{2, Barline("right", "<ending number=\"1\" type=\"stop\"/>")},
                   {3, Backward()},
                   {4, EndingStop("2", false)}}),
         "1 2 3 1 4 5"},
        // Jump words in any case, spelled out or abbreviated.
        {"to coda", Measures(5, {{4, Sign("coda")}}, {{2, Words("to coda")}, {3, Words("D.C. al Coda")}}),
         "1 2 3 1 2 4 5"},
        {"TO CODA and Dal Segno al Coda",
         Measures(6, {{2, Sign("segno")}, {5, Sign("coda")}}, {{3, Words("TO CODA")}, {4, Words("Dal Segno al Coda")}}),
         "1 2 3 4 2 3 5 6"},
        {"Da Capo", Measures(2, {}, {{2, Words("Da Capo")}}), "1 2 1 2"},
        {"D.C. al fine", Measures(3, {{1, Words("fine")}}, {{3, Words("D.C. al fine")}}), "1 2 3 1"},
        {"Da Capo al Fine", Measures(3, {{1, Words("Fine")}}, {{3, Words("Da Capo al Fine")}}), "1 2 3 1"},
        {"Dal Segno", Measures(3, {{2, Sign("segno")}}, {{3, Words("Dal Segno")}}), "1 2 3 2 3"},
        {"dal segno al fine", Measures(4, {{2, Sign("segno")}, {3, Words("Fine")}}, {{4, Words("dal segno al fine")}}),
         "1 2 3 4 2 3"},
        // after-jump: whether a repeat is taken again after a D.C. or D.S.
        {"after-jump=\"no\"", Measures(3, {{1, Forward()}}, {{2, BackwardAfterJump("no")}, {3, Words("D.C.")}}),
         "1 2 1 2 3 1 2 3"},
        {"after-jump=\"no\" plays the last ending after the jump",
         OnePart(MeasureList(4, {{1, Forward()}, {2, EndingStart("1")}, {3, EndingStart("2")}},
                             {{2, Barline("right", "<ending number=\"1\" type=\"stop\"/><repeat direction=\"backward\" "
                                                   "after-jump=\"no\"/>")},
                              {3, EndingStop("2", false)},
                              {4, Words("D.C.")}})),
         "1 2 1 3 4 1 3 4"},
        {"after-jump=\"yes\"", Measures(3, {{1, Forward()}}, {{2, BackwardAfterJump("yes")}, {3, Words("D.C.")}}),
         "1 2 1 2 3 1 2 1 2 3"},
    };
    for (const auto& c : cases) {
        Convert(c.score);
        EXPECT_EQ(Report(), "") << c.name;
        EXPECT_EQ(Played(), c.played) << c.name;
    }
}
