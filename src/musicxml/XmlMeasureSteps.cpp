#include "XmlMeasureSteps.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace UnitXml {

namespace {

struct TMeasureStart {
    int64_t Position; // after the measure's start tag
    int64_t Index;    // within its part
};

std::vector<TMeasureStart> Starts; // every part's measures, in file order
std::vector<int64_t> Longest;      // by index: the longest part's length
// By index: the time signature of the first part that had one there, as a
// reduced fraction of whole notes.
std::vector<std::pair<int64_t, int64_t>> Signatures;
bool Polymeter = false;
std::vector<std::vector<int64_t>> Pauses; // by index: the moments some part pauses

// The part being read.
int64_t NextIndex = 0;
bool InMeasure = false;
int64_t Time = 0;    // ticks since the measure's start
int64_t Reached = 0; // the furthest of them
std::pair<int64_t, int64_t> Signature{0, 0};

// Lengths beyond any grid: a hostile score's sums stay far from overflowing.
constexpr int64_t TicksCap = int64_t(1) << 40;

void CloseMeasure() {
    if (!InMeasure)
        return;
    InMeasure = false;
    const size_t index = size_t(NextIndex - 1);
    if (Longest.size() <= index) {
        Longest.resize(index + 1, 0);
        Signatures.resize(index + 1, {0, 0});
    }
    Longest[index] = std::max(Longest[index], Reached);
    if (Signature.second > 0) {
        if (Signatures[index].second == 0)
            Signatures[index] = Signature;
        else if (Signatures[index] != Signature)
            Polymeter = true;
    }
}

} // namespace

void MeasureStepsStart() {
    Starts.clear();
    Pauses.clear();
    Longest.clear();
    Signatures.clear();
    Polymeter = false;
    NextIndex = 0;
    InMeasure = false;
    Signature = {0, 0};
}

void MeasureStepsPart() {
    CloseMeasure();
    NextIndex = 0;
    Signature = {0, 0};
}

void MeasureStepsMeasure(int64_t position) {
    CloseMeasure();
    Starts.push_back({position, NextIndex++});
    InMeasure = true;
    Time = Reached = 0;
}

void MeasureStepsTime(int64_t numerator, int64_t denominator) {
    if (numerator <= 0 || denominator <= 0)
        return;
    const int64_t g = std::gcd(numerator, denominator);
    Signature = {numerator / g, denominator / g};
}

void MeasureStepsAdvance(int64_t ticks) {
    Time = std::min(Time + std::clamp<int64_t>(ticks, 0, TicksCap), TicksCap);
    Reached = std::max(Reached, Time);
}

void MeasureStepsBack(int64_t ticks) { Time = std::max(Time - std::clamp<int64_t>(ticks, 0, TicksCap), -TicksCap); }

void MeasureStepsPause() {
    if (!InMeasure || NextIndex < 1 || Time < 0)
        return;
    const size_t index = size_t(NextIndex - 1);
    if (Pauses.size() <= index)
        Pauses.resize(index + 1);
    Pauses[index].push_back(Time);
}

void MeasureStepsFinish(int64_t reduction, int64_t factor) {
    CloseMeasure();
    for (int64_t& length : Longest)
        length = length / std::max<int64_t>(reduction, 1) * factor;
    for (std::vector<int64_t>& moments : Pauses) {
        for (int64_t& moment : moments)
            moment = moment / std::max<int64_t>(reduction, 1) * factor;
        std::sort(moments.begin(), moments.end());
        moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
    }
}

int64_t MeasureStepsIndexAt(int64_t position) {
    const auto after = std::upper_bound(Starts.begin(), Starts.end(), position,
                                        [](int64_t p, const TMeasureStart& s) { return p < s.Position; });
    return after == Starts.begin() ? -1 : (after - 1)->Index;
}

const std::vector<int64_t>& MeasureStepsPauses(int64_t index) {
    static const std::vector<int64_t> none;
    return index >= 0 && size_t(index) < Pauses.size() ? Pauses[size_t(index)] : none;
}

int64_t MeasureStepsLength(int64_t index) {
    if (Polymeter || index < 0 || size_t(index) >= Longest.size())
        return -1;
    return Longest[size_t(index)];
}

} // namespace UnitXml
