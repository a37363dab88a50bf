// The MusicXML test suite against the pitches a reference player sounds.
//
// tests/data/musicxml-suite-reference.tsv lists, for every suite file with
// notes, the note-ons per MIDI key of a reference player (repeats and jumps
// played out, chord symbols left silent, a score played once whatever its
// verses). Each file is converted in process, its note-ons (velocity above 0)
// are counted per key, and the overlap with the reference is
//
//     sum_k min(ours_k, m * ref_k) / max(sum ours, m * sum ref)
//
// where m is the number of full verse passes the score may sound: the lyric
// lines of a part (by their number attribute) that carry at least half as
// many syllables as its fullest line, the most of any part; 1 without lyrics.
// A file holds at an overlap of 0.9 or more, or when the reference departs
// from the written music. Every other file below 0.9 has a one-line reason
// in tests/data/musicxml-suite-intended.tsv. The test prints one line per
// file and fails when fewer files hold than this converter reached.
#include "ScoreSupport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace {

// Files of the suite, of 143 with notes, that held when this figure was set
// (124 when the comparison was first written, 137 before ornaments played
// their own figures and slash notation went silent). The five others differ
// on purpose; the table says why.
constexpr int HeldAtLeast = 138;

constexpr double OverlapHeld = 0.9;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A UTF-16 file with its byte-order mark as one byte per character (the
// characters the tags use are all below 128).
std::string Narrow(const std::string& bytes) {
    if (bytes.size() < 2)
        return bytes;
    const bool little = uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE;
    const bool big = uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF;
    if (!little && !big)
        return bytes;
    std::string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        out += bytes[i + (little ? 0 : 1)];
    return out;
}

// The value of attribute name in the tag text, quotes of either kind
// removed; fallback when the tag has none.
std::string Attribute(const std::string& tag, const std::string& name, const std::string& fallback) {
    for (size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
        const char before = at > 0 ? tag[at - 1] : ' ';
        if (before != ' ' && before != '\t' && before != '\n' && before != '\r')
            continue;
        size_t p = at + name.size();
        while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t' || tag[p] == '\n' || tag[p] == '\r'))
            ++p;
        if (p >= tag.size() || tag[p] != '=')
            continue;
        ++p;
        while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t' || tag[p] == '\n' || tag[p] == '\r'))
            ++p;
        if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\''))
            continue;
        const size_t end = tag.find(tag[p], p + 1);
        if (end == std::string::npos)
            continue;
        return tag.substr(p + 1, end - p - 1);
    }
    return fallback;
}

// The full verse passes of a score: per part, the lyric lines carrying at
// least half the syllables of its fullest line; the most of any part, and 1
// without lyrics.
int VersePasses(const std::string& bytes) {
    const std::string text = Narrow(bytes);
    int passes = 1;
    for (size_t part = text.find("<part "); part != std::string::npos; part = text.find("<part ", part + 1)) {
        const size_t end = std::min(text.find("</part>", part), text.size());
        std::map<std::string, int> syllables;
        for (size_t at = text.find("<lyric", part); at < end; at = text.find("<lyric", at + 1)) {
            const char after = at + 6 < text.size() ? text[at + 6] : '>';
            if (after != ' ' && after != '>' && after != '\t' && after != '\n' && after != '\r' && after != '/')
                continue; // <lyric-font>, <lyric-language>
            const size_t close = text.find('>', at);
            ++syllables[Attribute(text.substr(at, close - at), "number", "1")];
        }
        int fullest = 0;
        for (const auto& [number, count] : syllables)
            fullest = std::max(fullest, count);
        int lines = 0;
        for (const auto& [number, count] : syllables)
            lines += 2 * count >= fullest ? 1 : 0;
        passes = std::max(passes, lines);
    }
    return passes;
}

using TKeyCounts = std::map<int, int64_t>;

int64_t Sum(const TKeyCounts& counts) {
    int64_t n = 0;
    for (const auto& [key, count] : counts)
        n += count;
    return n;
}

double Overlap(const TKeyCounts& ours, const TKeyCounts& reference, int m) {
    int64_t shared = 0;
    for (const auto& [key, count] : ours) {
        const auto it = reference.find(key);
        if (it != reference.end())
            shared += std::min(count, m * it->second);
    }
    const int64_t whole = std::max(Sum(ours), m * Sum(reference));
    return whole > 0 ? double(shared) / double(whole) : 1.0;
}

struct TReferenceRow {
    std::string File;
    TKeyCounts Keys;
};

std::vector<TReferenceRow> ReadReference() {
    std::vector<TReferenceRow> rows;
    std::istringstream in(ReadAll(VELMORA_TESTDATA "/musicxml-suite-reference.tsv"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.rfind("file\t", 0) == 0)
            continue;
        std::istringstream fields(line);
        TReferenceRow row;
        std::string notes, pitches;
        std::getline(fields, row.File, '\t');
        std::getline(fields, notes, '\t');
        std::getline(fields, pitches);
        std::istringstream pairs(pitches);
        for (std::string pair; pairs >> pair;) {
            const size_t colon = pair.find(':');
            if (colon != std::string::npos)
                row.Keys[std::stoi(pair.substr(0, colon))] += std::stoll(pair.substr(colon + 1));
        }
        if (Sum(row.Keys) > 0)
            rows.push_back(std::move(row));
    }
    return rows;
}

// The table of files below 0.9: file, kind and reason. Kind "reference":
// the reference departs from the written music (the file holds); any other
// kind is a reason why the converter differs.
struct TIntended {
    std::string Kind;
    std::string Reason;
};

std::map<std::string, TIntended> ReadIntended() {
    std::map<std::string, TIntended> table;
    std::istringstream in(ReadAll(VELMORA_TESTDATA "/musicxml-suite-intended.tsv"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string file;
        TIntended entry;
        std::getline(fields, file, '\t');
        std::getline(fields, entry.Kind, '\t');
        std::getline(fields, entry.Reason);
        table[file] = entry;
    }
    return table;
}

} // namespace

class SuiteComparison : public ScoreFixture {
public:
    // The note-ons of the loaded song per key.
    static TKeyCounts NoteOns() {
        TKeyCounts counts;
        for (int32_t i = 0; i < Song().MidiEventIndexIn; ++i) {
            const uint8_t* b = Song().MidiEvents[i].Bytes;
            if ((b[0] & 0xF0) == 0x90 && b[2] > 0)
                ++counts[b[1]];
        }
        return counts;
    }
};

TEST_F(SuiteComparison, TheSuiteSoundsThePitchesOfTheReference) {
    const std::vector<TReferenceRow> reference = ReadReference();
    const std::map<std::string, TIntended> intended = ReadIntended();
    ASSERT_EQ(reference.size(), 143u);

    int held = 0;
    std::set<std::string> unexplained, stale;
    for (const TReferenceRow& row : reference) {
        const std::string path = VELMORA_TESTDATA "/musicxml-suite/" + row.File;
        const std::string bytes = ReadAll(path);
        ASSERT_FALSE(bytes.empty()) << row.File;
        Convert(bytes, row.File);
        EXPECT_EQ(Report(), "") << row.File;
        const TKeyCounts ours = NoteOns();
        const int m = VersePasses(bytes);
        const double overlap = Overlap(ours, row.Keys, m);

        const auto entry = intended.find(row.File);
        const bool departs = entry != intended.end() && entry->second.Kind == "reference";
        const bool holds = overlap >= OverlapHeld || departs;
        held += holds ? 1 : 0;
        std::string note;
        if (overlap < OverlapHeld) {
            if (entry == intended.end()) {
                unexplained.insert(row.File);
                note = "  NO REASON";
            } else {
                note = "  " + entry->second.Kind + ": " + entry->second.Reason;
            }
        } else if (entry != intended.end() && entry->second.Kind != "reference") {
            stale.insert(row.File);
            note = "  HOLDS: its entry in the table must go";
        }
        std::printf("%.3f ours=%lld ref=%lld m=%d %s%s\n", overlap, static_cast<long long>(Sum(ours)),
                    static_cast<long long>(Sum(row.Keys)), m, row.File.c_str(), note.c_str());
    }
    std::printf("held: %d of %zu (%.1f %%)\n", held, reference.size(), 100.0 * held / double(reference.size()));
    EXPECT_GE(held, HeldAtLeast);
    for (const std::string& file : unexplained)
        ADD_FAILURE() << file << " is below " << OverlapHeld << " and has no reason in musicxml-suite-intended.tsv";
    for (const std::string& file : stale)
        ADD_FAILURE() << file << " holds: its reason in musicxml-suite-intended.tsv is out of date";
}

TEST(SuiteComparisonRules, VersePassesCountOnlyFullLyricLines) {
    const struct {
        const char* name;
        std::string score;
        int passes;
    } cases[] = {
        {"no lyrics", "<part id=\"P1\"><note/></part>", 1},
        {"one line", "<part id=\"P1\"><lyric number=\"1\"/><lyric/></part>", 1},
        {"two full lines", "<part id=\"P1\"><lyric number=\"1\"/><lyric number='2'/></part>", 2},
        {"a second line of a third of the syllables",
         "<part id=\"P1\"><lyric number=\"1\"/><lyric number=\"1\"/><lyric number=\"1\"/><lyric number=\"2\"/>"
         "</part>",
         1},
        {"the fullest part counts",
         "<part id=\"P1\"><lyric number=\"1\"/></part><part id=\"P2\"><lyric number=\"a\"/><lyric name=\"x\" "
         "number=\"b\"/><lyric-font/></part>",
         2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersePasses(c.score), c.passes) << c.name;
    EXPECT_DOUBLE_EQ(Overlap({{60, 2}}, {{60, 1}}, 2), 1.0);
    EXPECT_DOUBLE_EQ(Overlap({{60, 2}, {61, 2}}, {{60, 2}}, 1), 0.5);
    EXPECT_DOUBLE_EQ(Overlap({{60, 1}}, {{60, 1}}, 2), 0.5);
}
