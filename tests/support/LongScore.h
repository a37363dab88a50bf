// A long generated score, as a notation program exports a symphony: many
// parts of thousands of measures in 4/4, notes of mixed lengths (halves,
// dotted quarters, triplet eighths, quintuplet sixteenths, thirty-seconds or
// sixty-fourths, ties and chords), dynamics and crescendos, a few tempo
// marks, and in every hundred measures the first seven repeat, with two
// endings.
//
// Beside the score it lists what a conversion must play: per part, every
// note-on with its tick from the first beat (480 ticks a quarter), key and
// velocity, in the order the repeats play them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TLongScoreNote {
    int64_t Tick;
    int Key;
    int Velocity;
    bool operator==(const TLongScoreNote&) const = default;
};

struct TLongScore {
    std::string Xml;
    std::vector<std::vector<TLongScoreNote>> Onsets; // per part
    int64_t PlayedMeasures = 0;                      // measures as the repeats play them
};

namespace LongScoreDetail {

constexpr int Divisions = 1680; // a quarter; a sixty-fourth is 105
constexpr int MeasureLength = 4 * Divisions;

inline std::string Pitch(int key) {
    static const char* const steps[12] = {"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
    static const bool sharp[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
    return std::string("<pitch><step>") + steps[key % 12] + "</step>" + (sharp[key % 12] ? "<alter>1</alter>" : "") +
           "<octave>" + std::to_string(key / 12 - 1) + "</octave></pitch>";
}

inline std::string Note(int key, int duration, const char* type, const std::string& more = "",
                        const std::string& before = "") {
    return "<note>" + before + Pitch(key) + "<duration>" + std::to_string(duration) + "</duration>" + more +
           "<voice>1</voice><type>" + type + "</type></note>";
}

inline std::string Tuplet(int actual, int normal) {
    return "<time-modification><actual-notes>" + std::to_string(actual) + "</actual-notes><normal-notes>" +
           std::to_string(normal) + "</normal-notes></time-modification>";
}

inline std::string Direction(const std::string& type, const std::string& sound = "") {
    return "<direction><direction-type>" + type + "</direction-type>" + sound + "</direction>";
}

// Which of the four measure shapes measure m of part p has.
inline int Shape(int p, int m) { return (m + p) % 4; }
inline int Key(int p, int m, int i) { return 48 + (p * 5 + m + i * 3) % 36; }

// Measure m of part p, and its note-ons (offsets in divisions) into onsets.
inline std::string MeasureXml(int p, int m, bool fine, std::vector<std::pair<int, int>>& onsets) {
    std::string out = "<measure number=\"" + std::to_string(m) + "\">";
    const int inBlock = m % 100;
    if (inBlock == 1)
        out += "<barline location=\"left\"><repeat direction=\"forward\"/></barline>";
    if (inBlock == 7 || inBlock == 8)
        out += std::string("<barline location=\"left\"><ending number=\"") + (inBlock == 7 ? "1" : "2") +
               "\" type=\"start\"/></barline>";
    if (m == 1)
        out += "<attributes><divisions>" + std::to_string(Divisions) +
               "</divisions><key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>"
               "<clef><sign>G</sign><line>2</line></clef></attributes>";
    if (p == 0 && (m == 1 || m % 500 == 0)) {
        const int tempo = m == 1 ? 96 : 72 + (m / 500) * 12;
        out += Direction("<metronome><beat-unit>quarter</beat-unit><per-minute>" + std::to_string(tempo) +
                             "</per-minute></metronome>",
                         "<sound tempo=\"" + std::to_string(tempo) + "\"/>");
    }
    if (inBlock % 50 == 10)
        out += Direction(std::string("<dynamics><") + (inBlock == 10 ? "mf" : "p") + "/></dynamics>");
    if (inBlock == 40)
        out += Direction("<wedge type=\"crescendo\"/>");
    if (inBlock == 44)
        out += Direction("<wedge type=\"stop\"/>");
    auto at = [&](int offset, int key) { onsets.emplace_back(offset, key); };
    switch (Shape(p, m)) {
    case 0: // half, dotted quarter, eighth
        out += Note(Key(p, m, 0), 2 * Divisions, "half") + Note(Key(p, m, 1), 3 * Divisions / 2, "quarter", "<dot/>") +
               Note(Key(p, m, 2), Divisions / 2, "eighth");
        at(0, Key(p, m, 0));
        at(2 * Divisions, Key(p, m, 1));
        at(7 * Divisions / 2, Key(p, m, 2));
        break;
    case 1: // three triplet eighths, a quarter, a half
        for (int i = 0; i < 3; ++i) {
            out += Note(Key(p, m, i), Divisions / 3, "eighth", Tuplet(3, 2));
            at(i * Divisions / 3, Key(p, m, i));
        }
        out += Note(Key(p, m, 3), Divisions, "quarter") + Note(Key(p, m, 4), 2 * Divisions, "half");
        at(Divisions, Key(p, m, 3));
        at(2 * Divisions, Key(p, m, 4));
        break;
    case 2: { // five quintuplet sixteenths, a run of 32nds (64ths), an eighth, a half
        for (int i = 0; i < 5; ++i) {
            out += Note(Key(p, m, i), Divisions / 5, "16th", Tuplet(5, 4));
            at(i * Divisions / 5, Key(p, m, i));
        }
        const int run = fine ? 8 : 4, length = Divisions / 2 / run;
        for (int i = 0; i < run; ++i) {
            out += Note(Key(p, m, 5 + i % 4), length, fine ? "64th" : "32nd");
            at(Divisions + i * length, Key(p, m, 5 + i % 4));
        }
        out += Note(Key(p, m, 9), Divisions / 2, "eighth") + Note(Key(p, m, 10), 2 * Divisions, "half");
        at(3 * Divisions / 2, Key(p, m, 9));
        at(2 * Divisions, Key(p, m, 10));
        break;
    }
    default: // a quarter rest, a quarter tied into a half, a chord on the half
        out += "<note><rest/><duration>" + std::to_string(Divisions) + "</duration><voice>1</voice></note>" +
               Note(Key(p, m, 0), Divisions, "quarter", "<tie type=\"start\"/>") +
               Note(Key(p, m, 0), 2 * Divisions, "half", "<tie type=\"stop\"/>") +
               Note(Key(p, m, 0) + 4, 2 * Divisions, "half", "", "<chord/>");
        at(Divisions, Key(p, m, 0));
        at(2 * Divisions, Key(p, m, 0) + 4);
        break;
    }
    if (inBlock == 7)
        out += "<barline location=\"right\"><ending number=\"1\" type=\"stop\"/><repeat direction=\"backward\"/>"
               "</barline>";
    if (inBlock == 8)
        out += "<barline location=\"right\"><ending number=\"2\" type=\"discontinue\"/></barline>";
    return out + "</measure>\n";
}

} // namespace LongScoreDetail

// parts parts (at most 16 get a channel of their own) of measures measures;
// fine writes sixty-fourths instead of thirty-seconds, which doubles the
// grid's slots per quarter.
inline TLongScore MakeLongScore(int parts, int measures, bool fine) {
    using namespace LongScoreDetail;
    TLongScore score;
    score.Xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n"
                "<work><work-title>Long Symphony</work-title></work>\n<part-list>\n";
    for (int p = 0; p < parts; ++p) {
        const std::string id = "P" + std::to_string(p + 1);
        const int channel = p % 15 + 1 + (p % 15 >= 9 ? 1 : 0); // channel 10 left to the drums
        score.Xml += "<score-part id=\"" + id + "\"><part-name>Part " + std::to_string(p + 1) +
                     "</part-name><score-instrument id=\"" + id +
                     "-I1\"><instrument-name>Strings</instrument-name>"
                     "</score-instrument><midi-instrument id=\"" +
                     id + "-I1\"><midi-channel>" + std::to_string(channel) + "</midi-channel><midi-program>" +
                     std::to_string(41 + p % 8) + "</midi-program></midi-instrument></score-part>\n";
    }
    score.Xml += "</part-list>\n";
    // The measures as the repeats play them: in every hundred, 1..7, then
    // 1..6 again and on from 8 (the second ending).
    std::vector<int> played;
    for (int m = 1; m <= measures; ++m) {
        played.push_back(m);
        if (m % 100 == 7)
            for (int again = m - 6; again < m; ++again)
                played.push_back(again);
    }
    score.PlayedMeasures = int64_t(played.size());
    score.Onsets.resize(size_t(parts));
    for (int p = 0; p < parts; ++p) {
        score.Xml += "<part id=\"P" + std::to_string(p + 1) + "\">\n";
        std::vector<std::vector<std::pair<int, int>>> measureOnsets(size_t(measures) + 1);
        for (int m = 1; m <= measures; ++m)
            score.Xml += MeasureXml(p, m, fine, measureOnsets[size_t(m)]);
        score.Xml += "</part>\n";
        // The dynamics in force as the measures are played (the measures
        // that repeat have no marks): a mark at a measure's start sets it,
        // a crescendo's stop raises it halfway to 127. The notes under a
        // crescendo ramp, and are listed with velocity -1.
        int dynamic = 64;
        bool crescendo = false;
        for (size_t j = 0; j < played.size(); ++j) {
            const int m = played[j];
            if (m % 50 == 10)
                dynamic = m % 100 == 10 ? 90 : 60;
            if (m % 100 == 40)
                crescendo = true;
            if (m % 100 == 44) {
                crescendo = false;
                dynamic = 127 - (127 - dynamic) / 2;
            }
            for (const auto& [offset, key] : measureOnsets[size_t(m)])
                score.Onsets[size_t(p)].push_back(
                    {int64_t(j) * 1920 + int64_t(offset) * 480 / Divisions, key, crescendo ? -1 : dynamic});
        }
    }
    score.Xml += "</score-partwise>\n";
    return score;
}
