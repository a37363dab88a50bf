// The note routines and the note writer on a generated part of 20000 notes:
// chords, ties, grace notes, an arpeggio, dynamics and a lyric on every
// melody note, entered through XmlMidiNoteOn/XmlMidiNotePause as the walker
// would, then written by NoteInfoWrite into a track of the image.
//
//   note_writer_bench [runs]
//
// Prints the time of each run (the clear, entering the notes, writing the
// track), the first run apart (it fills a fresh grid, as a program's first
// score does), their median, and the peak resident memory of the process.
#include "model/MidiWindow.h"
#include "musicxml/XmlMidiWriter.h"
#include "musicxml/XmlNoteInfo.h"
#include "musicxml/XmlNotes.h"
#include "musicxml/XmlTokenizer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace UnitXml;

namespace {

// Reports nothing: a report here would mean the generated part is wrong,
// which the note count printed below shows.
class QuietWindow : public TMidiWindow {
public:
    std::string first;
    void ShowMessage(const std::string&, const std::string& text) override {
        if (first.empty())
            first = text;
    }
};

constexpr int32_t TicksPerQuarter = 12; // grid slots per quarter: sixteenths and triplets fit
constexpr int NotesWanted = 20000;

struct Counts {
    int notes = 0, graces = 0, chords = 0, ties = 0, lyrics = 0;
};

void Sound(TXmlStateData& s, const char* step, const char* octave, int32_t duration, bool chord, Counts& counts) {
    s.Step = step;
    s.Octave = octave;
    s.Alter = "0";
    s.Duration = duration;
    s.IsChord = chord;
    XmlMidiNoteOn(s);
    NoteInfoGraceIndexStart = NoteInfoGraceIndex;
    s.TieStart = false;
    s.Staccato = false;
    ++counts.notes;
}

void Grace(const char* step, const char* octave, Counts& counts) {
    const int32_t key = NoteToMidiPitch(step, octave, "0");
    if (NoteInfoGraceIndex <= NoteInfoGraceMax) {
        NoteInfoGrace[NoteInfoGraceIndex].Pitches = TKeySet{};
        NoteInfoGrace[NoteInfoGraceIndex].Pitches.Include(key);
        ++NoteInfoGraceIndex;
    }
    ++counts.graces;
    ++counts.notes;
}

// One part: bars of 4/4 holding a three-note chord with a lyric, a tied
// pair of eighths, a grace note before a quarter, an arpeggiated chord every
// fourth bar, and a rest; a dynamics mark every eight bars.
Counts EnterPart(TXmlStateData& s) {
    static const char* steps[] = {"C", "D", "E", "F", "G", "A", "B"};
    static const int32_t marks[] = {90, 100, 60, 110};
    Counts counts;
    const int32_t q = TicksPerQuarter;
    for (int bar = 0; counts.notes < NotesWanted; ++bar) {
        s.MeasureNumber = bar + 1;
        if (bar % 8 == 0)
            XmlDynamicsMark(s, marks[(bar / 8) % 4]);
        const char* root = steps[bar % 7];
        s.LyricText = "la" + std::to_string(bar % 10);
        Sound(s, root, "4", q, false, counts);
        Sound(s, steps[(bar + 2) % 7], "4", q, true, counts);
        Sound(s, steps[(bar + 4) % 7], "4", q, true, counts);
        ++counts.chords;
        ++counts.lyrics;
        s.TieStart = true;
        Sound(s, steps[(bar + 1) % 7], "5", q / 2, false, counts);
        Sound(s, steps[(bar + 1) % 7], "5", q / 2, false, counts);
        ++counts.ties;
        Grace(steps[(bar + 3) % 7], "5", counts);
        s.Staccato = bar % 2 == 0;
        Sound(s, steps[(bar + 2) % 7], "5", q, false, counts);
        if (bar % 4 == 3) {
            s.Arpeggiate = true;
            Sound(s, "C", "3", q / 2, false, counts);
            s.Arpeggiate = true;
            Sound(s, "G", "3", q / 2, true, counts);
        } else {
            Sound(s, steps[(bar + 5) % 7], "4", q / 2, false, counts);
        }
        s.Duration = q / 2;
        s.IsChord = false;
        XmlMidiNotePause(s);
    }
    XmlVelocityFill(s);
    return counts;
}

int64_t PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QuietWindow window;
    SetGui(&window);
    FileName = "generated.xml";
    auto image = std::make_unique<TMidiData>();
    TXmlStateData& s = XmlStateData;
    const int64_t residentBefore = PeakResidentKb();

    std::vector<double> times;
    Counts counts;
    int64_t slots = 0, bytes = 0;
    for (int run = 0; run < runs; ++run) {
        s.ErrorReported = false;
        s.TicksPerQuarter = TicksPerQuarter;
        s.Divisions = TicksPerQuarter;
        s.Beats = s.BeatType = 4;
        s.MaxBeats = 4;
        s.KeyFifths = "0";
        s.Tempo = 120;
        s.Dynamic = 64;
        s.DynamicTime = 0;
        s.MeasureEnd = 0;
        s.LastNoteTime = 0;
        s.InstrumentCount = 1;
        s.PartIndex = s.PartSequence = 0;
        NoteInfoGraceIndex = NoteInfoGraceIndexStart = 1;
        XmlMidiHeader(s, *image);
        XmlMidiChangeTrack(s, *image);
        const int64_t before = image->Length;

        const auto start = std::chrono::steady_clock::now();
        NoteInfoClear();
        counts = EnterPart(s);
        NoteInfoWrite(*image);
        const auto end = std::chrono::steady_clock::now();

        XmlMidiEnd(s, *image);
        slots = NoteInfoHighestSlot() + 1;
        bytes = image->Length - before;
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        std::printf("run %2d: %.2f ms\n", run + 1, times.back());
        s.SlotLimit = XmlSlotsMax;
    }
    if (!window.first.empty()) {
        std::printf("the converter reported: %s\n", window.first.c_str());
        return 1;
    }
    const double first = times.front(); // the first part of a process fills a fresh grid
    std::sort(times.begin(), times.end());
    std::printf("part: %d notes (%d grace notes, %d chords, %d ties, %d lyrics), %lld grid slots, %lld bytes of "
                "events\n",
                counts.notes, counts.graces, counts.chords, counts.ties, counts.lyrics, (long long)slots,
                (long long)bytes);
    std::printf("enter + write: first run %.2f ms; median %.2f ms, fastest %.2f ms, slowest %.2f ms (%d runs; "
                "target 20 ms)\n",
                first, times[times.size() / 2], times.front(), times.back(), runs);
    std::printf("slot size %zu bytes; peak resident memory %lld KB before the first run, %lld KB in all "
                "(target 64 MB)\n",
                sizeof(TNoteInfo), (long long)residentBefore, (long long)PeakResidentKb());
    return 0;
}
