/*
 * Counts sung syllables per part and lyric line, then derives how many passes a part makes and
 * which line a lyric sings. The state is Parts: the counting calls touch its last element, so they
 * must follow that part's VersesPart and precede the next one. Syllables wait as pending until a
 * repeat boundary shows whether they are repeated. VersesFinish settles what is left and gives
 * names their lines; VersesLine needs that result, so it comes after.
 */
#include "XmlVerses.h"

#include <algorithm>
#include <limits>
#include <map>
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

struct TPartVerses {
    int64_t Position = 0;
    std::map<int32_t, TLineCount> Numbered;                  // by line number 1..255
    std::vector<std::pair<std::string, TLineCount>> Named;   // names without digits, in order of first use
    std::vector<std::pair<std::string, int32_t>> NamedLines; // the line each name got
    int32_t Lowest = 1;
    int32_t OpenForward = 0;
    bool InEnding = false;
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
    // Inside an open section the syllables stay pending: those between an outer and an inner
    // forward repeat are repeated too, and the next backward repeat counts them so.
    if (part->OpenForward == 0)
        Flush(false);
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

void VersesSyllable(const std::string& number) {
    TPartVerses* part = Current();
    if (part == nullptr)
        return;
    TLineCount* count = nullptr;
    if (const int32_t line = LyricLineNumber(number); line > 0) {
        count = &part->Numbered[line];
    } else {
        auto named = std::find_if(part->Named.begin(), part->Named.end(),
                                  [&number](const auto& n) { return n.first == number; });
        if (named == part->Named.end()) {
            part->Named.emplace_back(number, TLineCount{});
            named = part->Named.end() - 1;
        }
        count = &named->second;
    }
    // Syllables in an ending skip the pending count, so no later Flush(false) can move them
    // outside.
    ++(part->InEnding ? count->Repeated : count->Pending);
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
        // Without syllables, Lowest falls back to 1, so VersesLine leaves numbers unchanged.
        part.Lowest = lowest == std::numeric_limits<int32_t>::max() ? 1 : lowest;
        int32_t passes = 1;
        for (const auto& [line, count] : part.Numbered)
            if (count.Outside > 0 && 2 * count.Outside >= fullest)
                passes = std::max(passes, line - part.Lowest + 1);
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

int32_t VersesLine(int32_t part, const std::string& number) {
    const TPartVerses* verses = part >= 1 && size_t(part) <= Parts.size() ? &Parts[size_t(part) - 1] : nullptr;
    int32_t line = LyricLineNumber(number);
    if (line == 0) {
        line = 1;
        if (verses != nullptr)
            for (const auto& [name, named] : verses->NamedLines)
                if (name == number)
                    line = named;
    }
    return verses == nullptr ? line : std::max(line - verses->Lowest + 1, 1);
}

} // namespace UnitXml
