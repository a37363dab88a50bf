// Score conversion, the whole way from the file to the decoded song, as a
// load does it: each file is loaded in this process, one after the other.
//
//   convert_bench FILE...           converts the files, prints one line:
//     files=N converted=K total_ms=T max_ms=M peak_rss_mb=R
//   convert_bench --make-score=OUT [--mb=5] [--repeats] [--parts=4] [--measures=M]
//                                   writes a generated score of about 5 MB
//                                   (or of M measures): four parts (a voice
//                                   with lyrics, two instruments, a piano on
//                                   two staves; more parts repeat them), in
//                                   the verbose layout notation programs
//                                   export, with slurs, beams and dynamics;
//                                   with --repeats every eight measures
//                                   repeat with two endings, and a dal segno
//                                   al coda ends the piece.
//
// A file converts when its load reports nothing.
#include "QuietWindow.h"
#include "load/SongLoader.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// ru_maxrss is the process's high-water mark and never falls, so a reading taken after several
// loads belongs to the largest of them, not to the last. Linux gives it in kilobytes, hence the
// one division by 1024.
double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// ---------------------------------------------------------------- the generated score

const char* const Steps = "CDEFGAB";

// A pitch by its diatonic index: step key mod 7 of octave key div 7.
std::string Pitch(int key) {
    // Key 28 gives step 0 of octave 4, which is C4; key 27 gives step 6 of octave 3, which is B3.
    // The key must not be negative, or the index into Steps would be negative too. MeasureXml
    // stays between 9 (E1) and 35 (C5).
    return std::string("<pitch><step>") + Steps[key % 7] + "</step><octave>" + std::to_string(key / 7) +
           "</octave></pitch>";
}

// The duration counts divisions, four to a quarter as the first measure declares, and must agree
// with type: 4 for a quarter, 2 for an eighth, 1 for a 16th. MusicXML fixes the order of a note's
// children, so extra, which lands after the staff, may hold only beams, notations and lyrics, in
// that order.
std::string NoteXml(int key, int duration, const char* type, int x, int voice, int staff, const std::string& extra) {
    return "      <note default-x=\"" + std::to_string(x) + "\" default-y=\"-" + std::to_string(20 + key % 30) +
           "\">\n        " + Pitch(key) + "\n        <duration>" + std::to_string(duration) +
           "</duration>\n        <voice>" + std::to_string(voice) + "</voice>\n        <type>" + type +
           "</type>\n        <stem>" + (key % 2 ? "up" : "down") + "</stem>\n        <staff>" + std::to_string(staff) +
           "</staff>\n" + extra + "      </note>\n";
}

// The sound level is 80 whatever the mark, so "mf" and "p" differ only in the printed sign.
std::string Dynamic(const char* mark) {
    return std::string("      <direction placement=\"below\">\n        <direction-type>\n          <dynamics "
                       "default-x=\"6.58\" default-y=\"-80.00\" relative-x=\"-2\">\n            <") +
           mark +
           "/>\n          </dynamics>\n        </direction-type>\n        <sound dynamics=\"80\"/>\n"
           "      </direction>\n";
}

// Repeats in the generated score: every eight measures repeat with a first
// and a second ending, and the piece ends with a dal segno al coda.
bool WithRepeats = false;
// The number of the final measure, which RepeatMarks counts back from. MakeScore sets it before it
// writes any part; until then it is 0.
int LastMeasure = 0;

// The content has to be whole lines, each with its own newline, because the closing tag follows
// directly.
std::string Barline(const char* location, const std::string& content) {
    return std::string("      <barline location=\"") + location + "\">\n" + content + "      </barline>\n";
}

std::string Words(const char* text) {
    return std::string("      <direction placement=\"above\">\n        <direction-type>\n          <words>") + text +
           "</words>\n        </direction-type>\n      </direction>\n";
}

// The sign is used as an element name, so it must be one that MusicXML allows inside a
// direction-type, such as segno or coda.
std::string Sign(const char* sign) {
    return std::string("      <direction placement=\"above\">\n        <direction-type>\n          <") + sign +
           "/>\n        </direction-type>\n      </direction>\n";
}

// The barlines and jumps before (start) or after (end) the notes of measure m.
std::string RepeatMarks(int m, bool start) {
    // The marks depend on the measure alone and not on the part, so each part carries the same
    // repeats and jumps and the parts stay aligned when they are unfolded.
    if (!WithRepeats)
        return "";
    // Measures count from 1, so the first of a block of eight gives 1, the seventh 7 and the
    // eighth 0.
    const int inBlock = m % 8;
    if (start) {
        std::string out;
        // The limit keeps repeats out of the closing measures, where the coda stands. With 33
        // measures, forward repeats open at 1, 9 and 17, first endings fill 7, 15 and 23, and
        // second endings fill 8, 16 and 24.
        if (inBlock == 1 && m < LastMeasure - 8)
            out += Barline("left", "        <repeat direction=\"forward\"/>\n");
        if (inBlock == 7 && m < LastMeasure - 8)
            out += Barline("left", "        <ending number=\"1\" type=\"start\"/>\n");
        if (inBlock == 0 && m < LastMeasure - 8)
            out += Barline("left", "        <ending number=\"2\" type=\"start\"/>\n");
        if (m == 3)
            out += Sign("segno");
        // The coda begins one measure after the one that carries "D.S. al Coda": with 33 measures
        // the jump stands at the end of 31 and the coda sign at the start of 32.
        if (m == LastMeasure - 1)
            out += Sign("coda");
        return out;
    }
    std::string out;
    // The first ending closes and the repeat turns back in the same barline; MusicXML wants the
    // ending element before the repeat.
    if (inBlock == 7 && m < LastMeasure - 8)
        out += Barline("right", "        <ending number=\"1\" type=\"stop\"/>\n"
                                "        <repeat direction=\"backward\"/>\n");
    if (inBlock == 0 && m < LastMeasure - 8)
        out += Barline("right", "        <ending number=\"2\" type=\"discontinue\"/>\n");
    if (m == 12)
        out += Words("To Coda");
    // The jump is written as words only, without a sound element that names its target.
    if (m == LastMeasure - 2)
        out += Words("D.S. al Coda");
    return out;
}

// One measure of part p (0..3) numbered m.
std::string MeasureXml(int p, int m) {
    std::string out = "    <measure number=\"" + std::to_string(m) + "\" width=\"" + std::to_string(180 + m % 40) +
                      "\">\n" + RepeatMarks(m, true);
    // A new system's layout comes with measures 1, 5, 9 and so on, that is, four measures to a
    // system.
    if (m % 4 == 1)
        out += "      <print>\n        <system-layout>\n          <system-distance>90.00</system-distance>\n"
               "        </system-layout>\n      </print>\n";
    // The attributes are given once and hold for the rest of the part. With 4 divisions to a
    // quarter, a 4/4 measure lasts 16 divisions. Only the first part gives the tempo.
    if (m == 1)
        out += std::string("      <attributes>\n        <divisions>4</divisions>\n        <key>\n          <fifths>-1"
                           "</fifths>\n        </key>\n        <time>\n          <beats>4</beats>\n"
                           "          <beat-type>4</beat-type>\n        </time>\n") +
               (p == 3 ? "        <staves>2</staves>\n" : "") +
               "        <clef>\n          <sign>G</sign>\n          <line>2</line>\n        </clef>\n"
               "      </attributes>\n" +
               (p == 0 ? "      <direction placement=\"above\">\n        <direction-type>\n          <metronome>\n"
                         "            <beat-unit>quarter</beat-unit>\n            <per-minute>96</per-minute>\n"
                         "          </metronome>\n        </direction-type>\n        <sound tempo=\"96\"/>\n"
                         "      </direction>\n"
                       : "");
    if (m % 8 == 1)
        out += Dynamic(m % 16 == 1 ? "mf" : "p");
    // Each part starts four diatonic steps below the one before, and the line shifts with the
    // measure number in a cycle of five. Part 0 in measure 1 gets 29 (D4); part 3 in measure 5
    // gets 16 (E2), and its bass reaches down to 9.
    const int base = 28 - 4 * p + (m % 5);
    int x = 12;
    // Each branch must fill exactly 16 divisions: the voice 3 x 4 + 2 x 2, an instrument 16 x 1,
    // each hand of the piano 4 x 4 or 8 x 2.
    if (p == 0) {
        // A voice: quarters and eighths with a syllable per measure.
        for (int i = 0; i < 3; ++i, x += 40)
            out += NoteXml(base + i, 4, "quarter", x, 1, 1,
                           i == 0 ? "        <lyric number=\"1\" default-x=\"6.58\" default-y=\"-80.00\">\n"
                                    "          <syllabic>single</syllabic>\n          <text>la" +
                                        std::to_string(m % 10) + "</text>\n        </lyric>\n"
                                  : "");
        for (int i = 0; i < 2; ++i, x += 30)
            out += NoteXml(base + 3 - i, 2, "eighth", x, 1, 1,
                           std::string("        <beam number=\"1\">") + (i == 0 ? "begin" : "end") + "</beam>\n");
    } else if (p < 3) {
        // Instruments: sixteenth runs with slurs and staccato.
        for (int i = 0; i < 16; ++i, x += 14)
            out += NoteXml(base + (i * 3) % 7, 1, "16th", x, 1, 1,
                           std::string("        <beam number=\"1\">") +
                               (i % 4 == 0   ? "begin"
                                : i % 4 == 3 ? "end"
                                             : "continue") +
                               "</beam>\n        <beam number=\"2\">" +
                               (i % 4 == 0   ? "begin"
                                : i % 4 == 3 ? "end"
                                             : "continue") +
                               "</beam>\n" +
                               (i % 4 == 0   ? "        <notations>\n          <slur type=\"start\" number=\"1\"/>\n"
                                               "          <articulations>\n            <staccato/>\n"
                                               "          </articulations>\n        </notations>\n"
                                : i % 4 == 3 ? "        <notations>\n          <slur type=\"stop\" "
                                               "number=\"1\"/>\n        </notations>\n"
                                             : ""));
    } else {
        // Piano: chords in the right hand, a walking bass after a backup.
        for (int i = 0; i < 4; ++i, x += 40) {
            out += NoteXml(base + 7 + i, 4, "quarter", x, 1, 1, "");
            // The upper note of the chord, two steps above the one just written. The chord tag
            // makes it share that note's onset, so it must follow directly and adds no time. It is
            // spelled out here because the tag belongs before the pitch, where NoteXml has no
            // place for it.
            out += "      <note default-x=\"" + std::to_string(x) + "\">\n        <chord/>\n        " +
                   Pitch(base + 9 + i) +
                   "\n        <duration>4</duration>\n        <voice>1</voice>\n"
                   "        <type>quarter</type>\n        <staff>1</staff>\n      </note>\n";
        }
        // Goes back the four quarters of the right hand, 4 x 4 = 16 divisions, so that the bass
        // starts with the measure. The chord notes do not count. Another value would shift the
        // bass against the right hand.
        out += "      <backup>\n        <duration>16</duration>\n      </backup>\n";
        x = 12;
        for (int i = 0; i < 8; ++i, x += 20)
            out += NoteXml(base - 7 + i % 4, 2, "eighth", x, 5, 2, "");
    }
    return out + RepeatMarks(m, false) + "    </measure>\n";
}

// A positive measuresAsked decides the length and megabytes is then ignored. The result is the
// state of the output stream after the write.
bool MakeScore(const std::string& path, double megabytes, int parts, int measuresAsked) {
    static const char* const names[4] = {"Voice", "Violin", "Cello", "Piano"};
    // MusicXML numbers programs from 1, so violin is 41 here and 40 in a MIDI program change.
    static const int programs[4] = {53, 41, 43, 1};
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                       "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                       "\"http://www.musicxml.org/dtds/partwise.dtd\">\n<score-partwise version=\"4.0\">\n"
                       "  <work>\n    <work-title>Generated Suite</work-title>\n  </work>\n  <part-list>\n";
    for (int p = 0; p < parts; ++p) {
        const std::string id = "P" + std::to_string(p + 1);
        // Parts 0 to 8 get channels 1 to 9, parts 9 to 14 get 11 to 16, and part 15 starts again
        // at 1.
        const int channel = p % 15 + 1 + (p % 15 >= 9 ? 1 : 0); // channel 10 left to the drums
        head += "    <score-part id=\"" + id + "\">\n      <part-name>" + names[p % 4] +
                "</part-name>\n      <score-instrument id=\"" + id + "-I1\">\n        <instrument-name>" +
                names[p % 4] + "</instrument-name>\n      </score-instrument>\n      <midi-instrument id=\"" + id +
                "-I1\">\n        <midi-channel>" + std::to_string(channel) + "</midi-channel>\n        <midi-program>" +
                std::to_string(programs[p % 4]) +
                "</midi-program>\n        <volume>78.7402</volume>\n"
                "        <pan>" +
                std::to_string(p % 4 * 20 - 30) + "</pan>\n      </midi-instrument>\n    </score-part>\n";
    }
    head += "  </part-list>\n";
    // Measures per part so that the whole comes to the size asked for.
    const size_t perMeasure =
        (MeasureXml(0, 2).size() + MeasureXml(1, 2).size() + MeasureXml(2, 2).size() + MeasureXml(3, 2).size());
    // perMeasure covers one measure of all four kinds of part, so it is scaled by parts / 4. If it
    // were 20,000 bytes, 5 MB would give 251 measures for four parts and 126 for eight. The added
    // 1 ensures at least one measure. Measure 2 was sampled, which has no layout, attributes,
    // dynamics or repeat marks, so the size is only approximate.
    const int measures = measuresAsked > 0 ? measuresAsked : int(megabytes * 1e6 / double(perMeasure) * 4 / parts) + 1;
    // Has to be set before the loop below, since RepeatMarks places the endings, the jump and the
    // coda by it.
    LastMeasure = measures;
    std::string score = head;
    for (int p = 0; p < parts; ++p) {
        // The id must match the score-part id in the head, as that is what ties the notes to their
        // name and instrument.
        score += "  <part id=\"P" + std::to_string(p + 1) + "\">\n";
        for (int m = 1; m <= measures; ++m)
            score += MeasureXml(p % 4, m);
        score += "  </part>\n";
    }
    score += "</score-partwise>\n";
    std::ofstream out(path, std::ios::binary);
    out << score;
    std::printf("wrote %s: %.2f MB, %d measures per part\n", path.c_str(), double(score.size()) / 1e6, measures);
    return bool(out);
}

} // namespace

// An argument that matches no option is taken as a file name, a misspelled option included. If a
// score is to be made, any files named are ignored.
int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string makeScore;
    double megabytes = 5;
    // Zero measures means that the size in megabytes decides. The number of parts is kept at 1 or
    // more below, because MakeScore divides by it.
    int parts = 4, measures = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--make-score=", 0) == 0)
            makeScore = a.substr(13);
        else if (a == "--repeats")
            WithRepeats = true;
        else if (a.rfind("--mb=", 0) == 0)
            megabytes = std::atof(a.substr(5).c_str());
        else if (a.rfind("--parts=", 0) == 0)
            parts = std::max(1, std::atoi(a.substr(8).c_str()));
        else if (a.rfind("--measures=", 0) == 0)
            measures = std::atoi(a.substr(11).c_str());
        else
            files.push_back(a);
    }
    if (!makeScore.empty())
        return MakeScore(makeScore, megabytes, parts, measures) ? 0 : 1;
    if (files.empty()) {
        std::fprintf(
            stderr,
            "usage: convert_bench FILE... | --make-score=OUT [--mb=5] [--repeats] [--parts=4] [--measures=M]\n");
        return 2;
    }

    QuietWindow window;
    SetGui(&window);
    // One loader serves all the files, so each load after the first starts from what the previous
    // one left in it.
    auto loader = std::make_unique<TSongLoader>();
    int converted = 0;
    double totalMs = 0, maxMs = 0;
    for (const std::string& file : files) {
        // Cleared for each file, so that one file's reports do not count against the next.
        window.reports = 0;
        const auto start = std::chrono::steady_clock::now();
        loader->OpenFile(file);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        totalMs += ms;
        maxMs = std::max(maxMs, ms);
        // Both counts must be zero for a file to pass. Failures are named only when at most 20
        // files were given, and on standard error, so standard output keeps its single line.
        if (window.reports == 0 && Errors == 0)
            ++converted;
        else if (files.size() <= 20)
            std::fprintf(stderr, "not converted: %s\n", file.c_str());
    }
    // Unset while the window still exists, since it is a local object that ends with main.
    SetGui(nullptr);
    // The exit status is 0 even if files failed; a caller has to compare converted with files. The
    // times cover OpenFile alone, and the peak memory covers the whole run.
    std::printf("files=%zu converted=%d total_ms=%.1f max_ms=%.1f peak_rss_mb=%.1f\n", files.size(), converted, totalMs,
                maxMs, PeakRssMb());
    return 0;
}
