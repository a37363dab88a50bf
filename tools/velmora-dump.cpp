// velmora-dump FILE [--smf OUT]
//
// Loads a song exactly as the player does (the same reset, dispatch, decoding
// and merge) and prints what the song model then holds:
//   H format=<f> division=<d> events=<n> texts=<t> tempos=<k> errors=<e>
//   E <i> <absolute tick> <status> <data 1> <data 2> <data 3> <text number>
//   T <number> <track code> <text>
//   P <slot> <microseconds per quarter>
//   C <track code> <tick> <text>
//   X <track code> <tick> <hex bytes>
//   ! <caption>: <text>
// Control characters and backslashes in texts are written as \xHH and \\.
// The exit status is 1 when the load reported an error, else 0: a notice
// that lets the load go on ("Info Message") is no error.
#include "control/Export.h"
#include "control/SongControl.h"
#include "model/MidiWindow.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Report {
    std::string caption, text;
};

// Collects the reports a load makes; everything else a window would show is
// of no interest here.
class DumpWindow : public TMidiWindow {
public:
    std::vector<Report> Reports;
    void ShowMessage(const std::string& caption, const std::string& text) override {
        Reports.push_back({caption, text});
    }
    void MessageBox(const std::string& caption, const std::string& text) override {
        Reports.push_back({caption, text});
    }
};

std::string Escaped(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch < 0x20 || ch == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        } else {
            out += char(ch);
        }
    }
    return out;
}

const char* const UsageText = "usage: velmora-dump FILE [--smf OUT]\n"
                              "Loads FILE (a MIDI file, MusicXML score, .mxl or .mscz) as Velmora does and\n"
                              "prints what the song then holds: H header, E play-table entries, T texts,\n"
                              "P tempo slots, C cue points, X SysEx messages, ! reports. --smf OUT also\n"
                              "writes the loaded MIDI image.\n"
                              "  --help     print this and exit\n"
                              "  --version  print the version and exit\n";

int Usage() {
    std::fputs(UsageText, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string path, smfOut;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(UsageText, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("velmora-dump %s\n", VELMORA_VERSION);
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1] != '\0' && std::strcmp(argv[i], "--smf") != 0) {
            std::fprintf(stderr, "velmora-dump: unknown option '%s'\n", argv[i]);
            return Usage();
        }
        if (std::strcmp(argv[i], "--smf") == 0) {
            if (++i >= argc)
                return Usage();
            smfOut = argv[i];
        } else if (path.empty()) {
            path = argv[i];
        } else {
            return Usage();
        }
    }
    if (path.empty())
        return Usage();

    DumpWindow window;
    SetGui(&window);
    auto loader = std::make_unique<TSongLoader>();
    const TSongLoad load = LoadSong(*loader, path);
    // A song that is not there is said in the window's status bar; here it
    // is a report like any other.
    if (!load.Failure.empty() && window.Reports.empty())
        window.Reports.push_back({"Error", load.Failure});

    std::printf("H format=%lld division=%lld events=%d texts=%d tempos=%d errors=%lld\n",
                (long long)Song().MidiData.Header.Format, (long long)Song().MidiDivision.load(),
                Song().MidiEventIndexIn.load(), Song().MidiTextIndexIn - 1, Song().MidiTempoIndex - 1,
                (long long)load.Reports.Errors());
    int64_t tick = 0;
    for (int32_t i = 0; i < Song().MidiEventIndexIn; ++i) {
        tick += Song().MidiEventDelta[i];
        const TMidiShortMessage& m = Song().MidiEvents[i];
        std::printf("E %d %lld %u %u %u %u %lld\n", i, (long long)tick, m.Bytes[0], m.Bytes[1], m.Bytes[2], m.Bytes[3],
                    (long long)Song().MidiTextsIndexNew[i]);
    }
    for (int32_t t = 1; t < Song().MidiTextIndexIn; ++t)
        std::printf("T %d %d %s\n", t, Song().MidiTextsTrack[t], Escaped(Song().MidiTexts[t]).c_str());
    for (int32_t s = 1; s < Song().MidiTempoIndex; ++s)
        std::printf("P %d %lld\n", s, (long long)Song().MidiTempos[s]);
    for (const TSong::TCuePoint& cue : Song().CuePoints)
        std::printf("C %d %lld %s\n", cue.Track, (long long)cue.Tick, Escaped(cue.Text).c_str());
    // The SysEx messages in the order they play, at their ticks in the play
    // table (every track starts at tick 0, so this is the tick from the
    // start of its track too).
    tick = 0;
    for (int32_t i = 0; i < Song().MidiEventIndexIn; ++i) {
        tick += Song().MidiEventDelta[i];
        const std::string* message = IsSysExEvent(Song().MidiEvents[i]) ? SysExMessage(Song().MidiEvents[i]) : nullptr;
        if (!message)
            continue;
        const uint32_t n = SysExNumber(Song().MidiEvents[i]);
        std::printf("X %d %lld %s\n", n < Song().MidiSysExTrack.size() ? Song().MidiSysExTrack[n] : 0, (long long)tick,
                    HexBytes(*message).c_str());
    }
    for (const Report& r : window.Reports)
        std::printf("! %s: %s\n", Escaped(r.caption).c_str(), Escaped(r.text).c_str());

    if (!smfOut.empty()) {
        // Written as the player's MIDI export writes it; a song that did
        // not load leaves nothing behind.
        std::string error = ExportTargetProblem(smfOut, path);
        if (error.empty() && !SongExportable(load))
            error = "the song could not be loaded";
        TExportJob job;
        if (error.empty())
            error = PrepareExport(TExportKind::Midi, smfOut, Song().MidiData, job);
        if (error.empty())
            error = RunExport(job);
        if (!error.empty()) {
            std::fprintf(stderr, "velmora-dump: \"%s\" was not written: %s\n", smfOut.c_str(), error.c_str());
            SetGui(nullptr);
            return 1;
        }
    }
    SetGui(nullptr);
    return window.Reports.size() > size_t(load.Reports.Notices()) ? 1 : 0;
}
