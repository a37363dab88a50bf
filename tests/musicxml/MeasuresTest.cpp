// Measures in step: measure n starts at the same moment in every part, a part
// whose measure is shorter waits in silence, and the converted image marks
// each measure's start in every track.
#include "ScoreSupport.h"

#include <random>
#include <vector>

namespace {

// One measure mark of a track: the image's tick and the measure number.
struct TMark {
    int64_t tick;
    int64_t measure;
    bool operator==(const TMark&) const = default;
};
void PrintTo(const TMark& m, std::ostream* os) { *os << "measure " << m.measure << " at " << m.tick; }

// The measure marks (cue points of three bytes) of every track of a
// converted image, in the order of its tracks.
std::vector<std::vector<TMark>> MeasureMarks(const TMidiData& image) {
    std::vector<std::vector<TMark>> tracks;
    int64_t i = 14; // after the header chunk
    while (i + 8 <= image.Length) {
        const int64_t length = int64_t(image.At(i + 4)) << 24 | int64_t(image.At(i + 5)) << 16 |
                               int64_t(image.At(i + 6)) << 8 | image.At(i + 7);
        const int64_t end = std::min(i + 8 + length, image.Length);
        std::vector<TMark> marks;
        int64_t tick = 0;
        uint8_t status = 0;
        for (int64_t p = i + 8; p < end;) {
            int64_t delta = 0;
            uint8_t b;
            do {
                b = image.At(p++);
                delta = delta << 7 | (b & 0x7F);
            } while ((b & 0x80) && p < end);
            tick += delta;
            if (image.At(p) & 0x80)
                status = image.At(p++);
            if (status == 0xFF) {
                const uint8_t type = image.At(p++);
                const int64_t n = image.At(p++); // the converter writes short meta events only
                if (type == 0x07 && n == 3)
                    marks.push_back(
                        {tick, int64_t(image.At(p)) << 16 | int64_t(image.At(p + 1)) << 8 | image.At(p + 2)});
                p += n;
            } else {
                p += (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            }
        }
        tracks.push_back(marks);
        i = end;
    }
    return tracks;
}

std::string ThreeParts(const std::string& first, const std::string& second, const std::string& third) {
    std::string list, parts;
    const std::string measures[3] = {first, second, third};
    for (int p = 1; p <= 3; ++p) {
        const std::string id = "P" + std::to_string(p);
        list += "<score-part id=\"" + id + "\"><part-name>" + id + "</part-name></score-part>";
        parts += "<part id=\"" + id + "\">" + measures[p - 1] + "</part>";
    }
    return Score("<part-list>" + list + "</part-list>" + parts);
}

} // namespace

class Measures : public ScoreFixture {
public:
    std::vector<std::vector<TMark>> Marks() const { return MeasureMarks(Song().MidiData); }

    // Every track that marks measures marks the same ones at the same ticks.
    void ExpectMarksInStep(const std::string& name) const {
        const auto marks = Marks();
        std::vector<TMark> first;
        size_t firstTrack = 0;
        for (size_t t = 0; t < marks.size(); ++t) {
            if (marks[t].empty())
                continue;
            if (first.empty()) {
                first = marks[t];
                firstTrack = t;
                continue;
            }
            const size_t n = std::min(first.size(), marks[t].size());
            size_t k = 0;
            while (k < n && first[k] == marks[t][k])
                ++k;
            if (k < n || first.size() != marks[t].size()) {
                ADD_FAILURE() << name << ": track " << t << " differs from track " << firstTrack << " at mark " << k
                              << (k < n ? " (measure " + std::to_string(marks[t][k].measure) + " at " +
                                              std::to_string(marks[t][k].tick) + " against measure " +
                                              std::to_string(first[k].measure) + " at " +
                                              std::to_string(first[k].tick) + ")"
                                        : std::string(" (one has more marks)"));
                return;
            }
        }
    }
};

TEST_F(Measures, EveryPartStartsAMeasureWhenTheLongestPartEndedTheOneBefore) {
    // Measure 2 lasts three quarters in part 2 (a short bar) and five in part
    // 3 (a cadenza): measure 3 starts after five quarters in every part, and
    // no note of the long measure moves.
    const std::string whole = Note("C4", 4);
    Convert(
        ThreeParts(Measure(1, whole, true) + Measure(2, Note("D4", 4)) + Measure(3, Note("E4", 4)),
                   Measure(1, whole, true) + Measure(2, Note("D4", 3)) + Measure(3, Note("E4", 4)),
                   Measure(1, whole, true) + Measure(2, Note("D4", 4) + Note("F4", 1)) + Measure(3, Note("E4", 4))));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Onsets(), "0+60 0+60 0+60 1920+62 1920+62 1920+62 3840+65 4320+64 4320+64 4320+64");
    // The marks stand at the measure starts, the same in every track.
    const auto marks = Marks();
    ASSERT_EQ(marks.size(), 4u); // the tempo track and one per part
    const std::vector<TMark> expected = {{484, 1}, {2404, 2}, {4804, 3}};
    for (size_t t = 1; t < marks.size(); ++t)
        EXPECT_EQ(marks[t], expected) << "track " << t;

    // Polymeter: 3/4 against 4/4, measures of different lengths by design.
    // Each part keeps its own measures.
    auto inTime = [](int beats) {
        std::string out;
        for (int m = 1; m <= 2; ++m)
            out += "<measure number=\"" + std::to_string(m) + "\">" +
                   (m == 1 ? "<attributes><divisions>1</divisions><time><beats>" + std::to_string(beats) +
                                 "</beats><beat-type>4</beat-type></time></attributes>"
                           : std::string()) +
                   Note("C4", beats) + "</measure>";
        return out;
    };
    Convert(ThreeParts(inTime(3), inTime(4), inTime(3)));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Onsets(), "0+60 0+60 0+60 1440+60 1440+60 1920+60");
}

TEST_F(Measures, MeasureNStartsAtTheSameTickInEveryPartOfTheTestSuite) {
    // No score of the suite has parts in different time signatures (whose
    // measures would not line up by design): none is left out.
    int scores = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VELMORA_TESTDATA "/musicxml-suite")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".xml")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        Convert(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), name);
        ++scores;
        ExpectMarksInStep(name);
    }
    EXPECT_GT(scores, 160);
}

TEST_F(Measures, EveryPartHoldsAtEveryPauseOnce) {
    // A voice with a breath mark, a piano with a fermata on its second
    // staff, a cello: every part holds at both moments, so the next measure
    // starts together and the notes after each pause start together.
    const std::string voice = Measure(1,
                                      Note("C5", 1,
                                           "<notations><articulations><breath-mark/></articulations>"
                                           "</notations>") +
                                          Note("D5", 1) + Note("E5", 2),
                                      true) +
                              Measure(2, Note("F5", 4));
    const std::string piano =
        "<measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
        "</time><staves>2</staves></attributes>" +
        Note("C4", 2, "<staff>1</staff>") + Note("E4", 2, "<staff>1</staff>") +
        "<backup><duration>4</duration></backup>" + Note("C3", 1, "<staff>2</staff>") +
        Note("G2", 1, "<staff>2</staff>") + Note("C3", 2, "<staff>2</staff><notations><fermata/></notations>") +
        "</measure>" +
        Measure(2, Note("F4", 4, "<staff>1</staff>") + "<backup><duration>4</duration></backup>" +
                       Note("F2", 4, "<staff>2</staff>"));
    // The cello holds its last note with the piano: one pause, not two.
    const std::string cello =
        Measure(1, Note("C2", 1) + Note("D2", 1) + Note("E2", 1) + Note("F2", 1, "<notations><fermata/></notations>"),
                true) +
        Measure(2, Note("G2", 4));
    Convert(ThreeParts(voice, piano, cello));
    EXPECT_EQ(Report(), "");
    ExpectMarksInStep("breath mark and second-staff fermata");
    // The breath after the first quarter and the fermata at the end of the
    // measure each hold every part 720 ticks (a quarter held, an eighth of
    // silence), once.
    EXPECT_EQ(Onsets(), "0+72 0+48 0+60 0+36 1200+74 1200+43 1200+38 1680+76 1680+48 1680+64 1680+40 2160+41 "
                        "3360+77 3360+41 3360+65 3360+43");
}

TEST_F(Measures, AMeasureRepeatedOntoItselfIsMarkedAtEachReading) {
    Convert(OnePart(Measure(1, Note("C4", 4), true) +
                    Measure(2, "<barline location=\"left\"><repeat direction=\"forward\"/></barline>" + Note("D4", 4) +
                                   "<barline location=\"right\"><repeat direction=\"backward\"/></barline>") +
                    Measure(3, Note("E4", 4))));
    EXPECT_EQ(Report(), "");
    const auto marks = Marks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[1], (std::vector<TMark>{{484, 1}, {2404, 2}, {4324, 2}, {6244, 3}}));
}

namespace {

// A score of three parts (a voice, a piano on two staves, a cello) whose
// notes, rests and chords fall at random, with pauses anywhere: fermatas on
// notes and rests of either staff, breath marks, caesuras.
std::string PausedScore(std::mt19937& random) {
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    static const char* const pitches[] = {"C4", "D4", "E4", "G4", "A4", "C5"};
    auto pause = [&]() -> std::string {
        switch (pick(8)) {
        case 0: return "<notations><fermata/></notations>";
        case 1: return "<notations><articulations><breath-mark/></articulations></notations>";
        case 2: return "<notations><articulations><caesura/></articulations></notations>";
        default: return "";
        }
    };
    // One voice of a measure of eight eighths.
    auto voice = [&](const std::string& staff) {
        std::string out;
        for (int left = 8; left > 0;) {
            const int d = std::min(left, 1 + pick(4));
            left -= d;
            const std::string more = staff + pause();
            if (pick(5) == 0)
                out += "<note><rest/><duration>" + std::to_string(d) + "</duration>" + more + "</note>";
            else
                out += Note(pitches[pick(6)], d, more) +
                       (pick(4) == 0 ? Note(pitches[pick(6)], d, staff, "<chord/>") : "");
        }
        return out;
    };
    const std::string start = "<attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type>"
                              "</time></attributes>";
    std::string parts[3];
    for (int m = 1; m <= 6; ++m) {
        const std::string head = "<measure number=\"" + std::to_string(m) + "\">" + (m == 1 ? start : "");
        parts[0] += head + voice("") + "</measure>";
        parts[1] += head + voice("<staff>1</staff>") + "<backup><duration>8</duration></backup>" +
                    voice("<staff>2</staff>") + "</measure>";
        parts[2] += head + voice("") + "</measure>";
    }
    return ThreeParts(parts[0], parts[1], parts[2]);
}

} // namespace

TEST_F(Measures, MeasureNStartsAtTheSameTickInEveryPartOfScoresWithPauses) {
    std::mt19937 random(35);
    for (int n = 0; n < 40; ++n) {
        Convert(PausedScore(random));
        EXPECT_EQ(Report(), "") << "score " << n;
        ExpectMarksInStep("score " + std::to_string(n));
    }
}
