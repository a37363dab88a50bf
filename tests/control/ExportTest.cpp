// The MIDI export: a score's converted image written out plays as the score
// does; failures leave the target alone. And the command line's exports.
#include "control/Export.h"
#include "musicxml/ScoreSupport.h"
#include "support/SmfBytes.h"

#include <unistd.h>

#include <fstream>
#include <vector>

namespace {

struct TTable {
    std::vector<uint32_t> events;
    std::vector<int64_t> deltas;
    bool operator==(const TTable&) const = default;
};

TTable PlayTable() {
    TTable t;
    for (int i = 0; i < MidiEventIndexIn.load(); ++i) {
        t.events.push_back(MidiEvents[i].Value);
        t.deltas.push_back(MidiEventDelta[i]);
    }
    return t;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Export : public ScoreFixture {
public:
    void LoadFile(const std::string& path) {
        window.reset();
        window = std::make_unique<RecordingWindow>();
        FileName = path;
        SetSystemState(MidiStarting);
        outcome = loader->OpenFile(path);
    }
};

TEST_F(Export, AScoreExportedAsMidiPlaysAsTheScore) {
    for (const char* name : {"45b-RepeatWithAlternatives.xml", "61e-Lyrics-Chords.xml", "43a-PianoStaff.xml"}) {
        LoadFile(std::string(VELMORA_TESTDATA) + "/musicxml-suite/" + name);
        ASSERT_EQ(outcome, TLoadOutcome::Loaded) << name;
        const TTable score = PlayTable();
        ASSERT_GT(score.events.size(), 4u) << name;
        const std::filesystem::path out = dir / "out.mid";
        EXPECT_EQ(ExportMidi(loader->Decoder.MidiData, out.string()), "") << name;

        LoadFile(out.string());
        ASSERT_EQ(outcome, TLoadOutcome::Loaded) << name;
        EXPECT_TRUE(window->reports.empty()) << window->FirstReport();
        EXPECT_EQ(PlayTable(), score) << name;
    }
    // Nothing but the file is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(Export, AMidiSongIsWrittenAsLoadedAndFailuresLeaveTheTargetAlone) {
    const Bytes song = Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0}));
    WriteFile((dir / "song.mid").string(), song);
    LoadFile((dir / "song.mid").string());
    ASSERT_EQ(outcome, TLoadOutcome::Loaded);
    const std::filesystem::path out = dir / "copy.mid";
    std::ofstream(out) << "old";
    EXPECT_EQ(ExportMidi(loader->Decoder.MidiData, out.string()), "");
    EXPECT_EQ(ReadAll(out), std::string(song.begin(), song.end()));

    const std::string missing = (dir / "no-such-folder" / "x.mid").string();
    EXPECT_NE(ExportMidi(loader->Decoder.MidiData, missing).find("cannot be written"), std::string::npos);
    TMidiData empty;
    EXPECT_EQ(ExportMidi(empty, out.string()), "no song is loaded");
    EXPECT_EQ(ReadAll(out), std::string(song.begin(), song.end()));
}

TEST_F(Export, TheCommandLineExportsWithTheSongsOptions) {
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    const Bytes song = Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0}));
    const std::string path = (dir / "song.mid").string();
    WriteFile(path, song);
    const std::string out = (dir / "song-copy.mid").string();
    EXPECT_EQ(ExportFromCommandLine("--export-midi", out, path), 0);
    EXPECT_EQ(ReadAll(out), std::string(song.begin(), song.end()));
    // A song that cannot be loaded, and a target that cannot be written.
    EXPECT_EQ(ExportFromCommandLine("--export-midi", out, (dir / "missing.mid").string()), 1);
    EXPECT_EQ(ExportFromCommandLine("--export-audio", (dir / "x.mp3").string(), path), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.mp3"));
    unsetenv("XDG_DATA_HOME");
}

} // namespace
