// Measures in step: measure n starts at the same moment in every part, a part
// whose measure is shorter waits in silence, and the converted image marks
// each measure's start in every track.
#include "ScoreSupport.h"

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
    std::vector<std::vector<TMark>> Marks() const { return MeasureMarks(loader->Decoder.MidiData); }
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
                break;
            }
        }
    }
    EXPECT_GT(scores, 160);
}
