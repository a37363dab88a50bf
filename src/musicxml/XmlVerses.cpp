#include "XmlVerses.h"

#include "XmlTokenizer.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace UnitXml {

namespace {

constexpr int32_t LinesMax = 255;

// The syllables of one line: outside repeated sections, under them, and
// since the last section boundary (not yet known to be either).
struct TLineCount {
    int64_t Outside = 0;
    int64_t Repeated = 0;
    int64_t Pending = 0;
};

// Where a note's syllables stand: outside repeated sections, inside an
// ending, or in the repeated section of that number (Sections).
constexpr int32_t NoteOutside = -1;
constexpr int32_t NoteInEnding = -2;

// A repeated section: its backward repeat (the position after the tag) and
// the lines its syllables are in (numbered lines; a name without digits as
// -1 - its place in Named). It holds the verses when its lines are the
// part's verse lines (more than one): the repeat sign then takes the song
// into its next verse, and each verse pass reads the section once.
struct TSection {
    int64_t Forward = 0; // its forward repeat (the position after the tag), 0 without one
    int64_t Backward = 0;
    std::set<int32_t> Lines;
    bool Verses = false;
};

struct TPartVerses {
    int64_t Position = 0;
    std::map<int32_t, TLineCount> Numbered;                  // by line number 1..255
    std::vector<std::pair<std::string, TLineCount>> Named;   // names without digits, in order of first use
    std::vector<std::pair<std::string, int32_t>> NamedLines; // the line each name got
    int32_t Lowest = 1;
    int32_t OpenForward = 0;
    int64_t Forward = 0; // the outermost open forward repeat
    bool InEnding = false;
    // By note (from 0, in file order, as the walk counts them): where its
    // syllables stand; the notes and lines since the last section boundary.
    std::vector<int32_t> NoteSection;
    std::vector<int32_t> PendingNotes;
    std::set<int32_t> PendingLines;
    std::vector<TSection> Sections;
    std::vector<int32_t> VerseLines; // the lines that carry the song outside repeated sections, ascending
};

std::vector<TPartVerses> Parts;

TPartVerses* Current() { return Parts.empty() ? nullptr : &Parts.back(); }

// Moves the current part's pending syllables to the outside or repeated counts.
void Flush(bool repeated) {
    TPartVerses* part = Current();
    if (part == nullptr)
        return;
    auto flush = [repeated](TLineCount& c) {
        (repeated ? c.Repeated : c.Outside) += c.Pending;
        c.Pending = 0;
    };
    for (auto& [line, count] : part->Numbered)
        flush(count);
    for (auto& [name, count] : part->Named)
        flush(count);
    if (repeated && !part->PendingNotes.empty()) {
        const int32_t section = int32_t(std::min<size_t>(part->Sections.size(), INT32_MAX));
        part->Sections.push_back(
            {part->OpenForward > 0 ? part->Forward : 0, GetFilePos(DataIn), part->PendingLines, false});
        for (const int32_t note : part->PendingNotes)
            part->NoteSection[size_t(note)] = section;
    }
    part->PendingNotes.clear();
    part->PendingLines.clear();
}

// The line a name without digits got, 0 when it has none.
int32_t NamedLine(const TPartVerses& part, const std::string& number) {
    for (const auto& [name, line] : part.NamedLines)
        if (name == number)
            return line;
    return 0;
}

} // namespace

int32_t LyricLineNumber(const std::string& number) {
    bool digits = false;
    int64_t value = 0;
    bool inRun = false;
    for (char c : number) {
        if (c >= '0' && c <= '9') {
            if (!inRun)
                value = 0;
            inRun = digits = true;
            // Capping at each digit keeps a long run from overflowing: 1000 goes 1, 10, 100, 255.
            value = std::min<int64_t>(value * 10 + (c - '0'), LinesMax);
        } else {
            inRun = false;
        }
    }
    if (!digits)
        return number.empty() ? 1 : 0;
    // A written 0 becomes 1, because a result of 0 means a name without digits.
    return int32_t(std::max<int64_t>(value, 1));
}

void VersesStart() { Parts.clear(); }

void VersesPart(int64_t position) {
    // Flush reaches only the last part, so the previous part's tail must be settled before a new
    // element takes its place.
    Flush(false);
    Parts.emplace_back();
    Parts.back().Position = position;
}

void VersesForwardRepeat() {
    TPartVerses* part = Current();
    if (part == nullptr)
        return;
    if (part->OpenForward == 0) {
        Flush(false);
        part->Forward = GetFilePos(DataIn);
    }
    ++part->OpenForward;
}

void VersesBackwardRepeat() {
    TPartVerses* part = Current();
    if (part == nullptr)
        return;
    Flush(true);
    part->OpenForward = std::max(part->OpenForward - 1, 0);
}

void VersesEnding(bool open) {
    if (TPartVerses* part = Current())
        part->InEnding = open;
}

void VersesNote() {
    if (TPartVerses* part = Current(); part != nullptr && part->NoteSection.size() <= size_t(XmlHitCountMax))
        part->NoteSection.push_back(NoteOutside);
}

void VersesSyllable(const std::string& number) {
    TPartVerses* part = Current();
    if (part == nullptr)
        return;
    TLineCount* count = nullptr;
    int32_t key = 0;
    if (const int32_t line = LyricLineNumber(number); line > 0) {
        count = &part->Numbered[line];
        key = line;
    } else {
        auto named = std::find_if(part->Named.begin(), part->Named.end(),
                                  [&number](const auto& n) { return n.first == number; });
        if (named == part->Named.end()) {
            part->Named.emplace_back(number, TLineCount{});
            named = part->Named.end() - 1;
        }
        count = &named->second;
        key = -1 - int32_t(named - part->Named.begin());
    }
    ++(part->InEnding ? count->Repeated : count->Pending);
    if (part->NoteSection.empty())
        return;
    const int32_t note = int32_t(part->NoteSection.size() - 1);
    if (part->InEnding) {
        part->NoteSection.back() = NoteInEnding;
    } else {
        if (part->PendingNotes.empty() || part->PendingNotes.back() != note)
            part->PendingNotes.push_back(note);
        part->PendingLines.insert(key);
    }
}

void VersesFinish(TXmlStateData& state) {
    Flush(false);
    state.MaxVerse = 1;
    for (size_t p = 0; p < Parts.size(); ++p) {
        TPartVerses& part = Parts[p];
        int32_t next = part.Numbered.empty() ? 1 : part.Numbered.rbegin()->first + 1;
        for (const auto& [name, count] : part.Named) {
            const int32_t line = std::min(next++, LinesMax);
            part.NamedLines.emplace_back(name, line);
            TLineCount& merged = part.Numbered[line];
            merged.Outside += count.Outside;
            merged.Repeated += count.Repeated;
        }
        int64_t fullest = 0;
        int32_t lowest = std::numeric_limits<int32_t>::max();
        for (const auto& [line, count] : part.Numbered) {
            fullest = std::max(fullest, count.Outside);
            if (count.Outside + count.Repeated > 0)
                lowest = std::min(lowest, line);
        }
        part.Lowest = lowest == std::numeric_limits<int32_t>::max() ? 1 : lowest;
        // The verses: the lines that carry the song outside its repeated
        // sections, as many passes as there are of them.
        part.VerseLines.clear();
        for (const auto& [line, count] : part.Numbered)
            if (count.Outside > 0 && 2 * count.Outside >= fullest)
                part.VerseLines.push_back(line);
        const std::set<int32_t> verses(part.VerseLines.begin(), part.VerseLines.end());
        for (TSection& section : part.Sections) {
            std::set<int32_t> lines;
            for (const int32_t key : section.Lines)
                lines.insert(key > 0 ? key : NamedLine(part, part.Named[size_t(-1 - key)].first));
            section.Verses = verses.size() > 1 && lines == verses;
        }
        const int32_t passes = std::max<int32_t>(int32_t(part.VerseLines.size()), 1);
        state.MaxVerse = std::max(state.MaxVerse, passes);
        if (p + 1 <= size_t(XmlPartsMax)) {
            state.PartMinVerse[p + 1] = lowest;
            state.PartVerses[p + 1] = passes;
        }
    }
}

int32_t VersesPartAt(int64_t position) {
    for (size_t p = 0; p < Parts.size(); ++p)
        if (Parts[p].Position == position)
            return int32_t(std::min<size_t>(p + 1, size_t(std::numeric_limits<int32_t>::max())));
    return 0;
}

namespace {

const TPartVerses* PartNumbered(int32_t part) {
    return part >= 1 && size_t(part) <= Parts.size() ? &Parts[size_t(part) - 1] : nullptr;
}

} // namespace

int32_t VersesLine(int32_t part, const std::string& number) {
    const TPartVerses* verses = PartNumbered(part);
    int32_t line = LyricLineNumber(number);
    if (line == 0)
        line = verses == nullptr ? 1 : std::max(NamedLine(*verses, number), 1);
    if (verses == nullptr)
        return line;
    const int32_t reading = std::max(line - verses->Lowest + 1, 1);
    // Under a repeated section, the reading of the note that sings the line.
    const int32_t note = XmlStateData.NoteIndex;
    const int32_t section =
        note >= 0 && size_t(note) < verses->NoteSection.size() ? verses->NoteSection[size_t(note)] : NoteOutside;
    if (section == NoteInEnding || (section >= 0 && !verses->Sections[size_t(section)].Verses))
        return reading;
    // Elsewhere verse pass k sings the k-th verse line; another line comes
    // after them all (it is sung on no pass of its own).
    const auto& lines = verses->VerseLines;
    const auto at = std::find(lines.begin(), lines.end(), line);
    if (at != lines.end())
        return int32_t(at - lines.begin()) + 1;
    return std::min<int32_t>(int32_t(lines.size()) + reading, LinesMax);
}

bool VersesRepeatHoldsTheVerses(int32_t part, int64_t repeat) {
    const TPartVerses* verses = PartNumbered(part);
    if (verses == nullptr || repeat < 1)
        return false;
    for (const TSection& section : verses->Sections)
        if (section.Backward == repeat || section.Forward == repeat)
            return section.Verses;
    return false;
}

} // namespace UnitXml
