// How long the audio export takes against the song's playing time.
//
// Renders a generated three-minute song (a piano chord and a bass note every
// quarter, a melody in eighths, strings held over each bar, drums in
// eighths: about 5,500 events at 120 per minute) to WAV, FLAC and OGG, or
// the songs given on the command line, each to WAV, and prints the wall
// time of each render beside the song's length. The SoundFont's loading is
// part of each render, as it is for a user; taking the song's snapshot is
// not.
//
// Usage: ExportBench [SONG...]
#include "control/SongControl.h"
#include "playback/AudioExport.h"
#include "playback/SongRender.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

void MakeSong(double seconds) {
    MidiModelInitialisation();
    int n = 0;
    auto add = [&](int64_t delta, TMidiShortMessage m) {
        Song().MidiEvents[n] = m;
        Song().MidiEventDelta[n++] = delta;
    };
    Song().MidiTempos[1] = 500000;
    add(0, MakeShortMessage(0x00, InternalEventTempo, 1));
    add(0, MakeShortMessage(0xC0, 0));
    add(0, MakeShortMessage(0xC1, 33));
    add(0, MakeShortMessage(0xC2, 73));
    add(0, MakeShortMessage(0xC3, 48));
    const int quarters = int(seconds * 2);
    const uint8_t chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    for (int q = 0; q < quarters; ++q) {
        const uint8_t* chord = chords[(q / 4) % 4];
        if (q % 4 == 0)
            for (int k = 0; k < 3; ++k)
                add(0, MakeShortMessage(0x93, uint8_t(chord[k] - 12), 60));
        for (int k = 0; k < 3; ++k)
            add(0, MakeShortMessage(0x90, chord[k], 80));
        add(0, MakeShortMessage(0x91, uint8_t(chord[0] - 24), 90));
        for (int e = 0; e < 2; ++e) {
            add(e == 0 ? 0 : 240, MakeShortMessage(0x92, uint8_t(72 + (q * 2 + e) % 7), 85));
            add(0, MakeShortMessage(0x99, uint8_t(e == 0 && q % 2 == 0 ? 36 : 42), 100));
        }
        add(200, MakeShortMessage(0x80, chord[0], 0));
        add(0, MakeShortMessage(0x80, chord[1], 0));
        add(0, MakeShortMessage(0x80, chord[2], 0));
        add(0, MakeShortMessage(0x81, uint8_t(chord[0] - 24), 0));
        add(0, MakeShortMessage(0x82, uint8_t(72 + (q * 2 + 1) % 7), 0));
        if (q % 4 == 3)
            for (int k = 0; k < 3; ++k)
                add(0, MakeShortMessage(0x83, uint8_t(chord[k] - 12), 0));
        add(40, MakeShortMessage(0x89, 42, 0));
    }
    Song().MidiEventIndexIn = n;
    Song().MidiDivision = 480;
    MidiTempo = 500000;
    MidiTempoProcent = 100;
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        MidiDataChecked[ch] = true;
        MidiProgramSet[ch] = true;
        MidiDataMixer[ch] = 64;
        MidiDataComboBoxValue[ch] = 0;
    }
    MidiDataMixer[0] = 64;
    // The strips keep the song's own instruments.
    MidiDataComboBoxValue[1] = 0;
    MidiDataComboBoxValue[2] = 33;
    MidiDataComboBoxValue[3] = 73;
    MidiDataComboBoxValue[4] = 48;
}

double SongSeconds(const TSongSnapshot& song) {
    struct TEnd : TRenderTarget {
        bool Send(int64_t, TMidiShortMessage) override { return true; }
    } walk;
    return double(WalkSong(song, walk)) / 1e9;
}

// Renders the song model as it is now, as an export takes it.
void Render(const std::string& label, const std::string& out, const TMidiData& image) {
    const TSongSnapshot song = TakeSongSnapshot(image, "");
    const double length = SongSeconds(song);
    const auto start = std::chrono::steady_clock::now();
    const std::string error = ExportAudio(song, out);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %-5s %8.1f s %8.2f s %7.1f %%%s\n", label.c_str(), AudioFileTypeOf(out).c_str(), length, took,
                100.0 * took / length, error.empty() ? "" : ("  " + error).c_str());
    std::filesystem::remove(out);
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = std::filesystem::temp_directory_path() / ("velmora-export-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf("%-28s %-5s %10s %10s %8s\n", "song", "type", "length", "render", "share");
    if (argc < 2) {
        MakeSong(180);
        std::printf("(generated: %d events)\n", Song().MidiEventIndexIn.load());
        static const TMidiData noImage;
        for (const char* ext : {".wav", ".flac", ".ogg"})
            Render("generated 3-minute song", folder + "/song" + ext, noImage);
    }
    for (int i = 1; i < argc; ++i) {
        auto loader = std::make_unique<TSongLoader>();
        if (LoadSong(*loader, argv[i]).Outcome != TLoadOutcome::Loaded) {
            std::printf("%-28s not loaded\n", ExtractFileName(argv[i]).c_str());
            continue;
        }
        for (int ch = 1; ch <= MidiChannels; ++ch) {
            MidiDataChecked[ch] = true;
            MidiDataMixer[ch] = 64;
            MidiDataComboBoxValue[ch] = MidiDataInstrumentOrg[ch].load();
        }
        MidiDataMixer[0] = 64;
        MidiTempoProcent = 100;
        Render(ExtractFileName(argv[i]), folder + "/song.wav", Song().MidiData);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
