// An export beside a load: its own test program, so that the script's
// ThreadSanitizer stage builds and runs just this.
#include "control/Export.h"
#include "musicxml/ScoreSupport.h"

#include <atomic>
#include <fstream>
#include <thread>

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An export works from its own copy of the song: another song loaded while
// it runs changes nothing of what it writes. (Run under ThreadSanitizer by
// the test script.)
class ExportWhileLoading : public ScoreFixture {
public:
    void LoadFile(const std::string& path) {
        window.reset();
        window = std::make_unique<RecordingWindow>();
        outcome = LoadSong(*loader, path).Outcome;
    }
};

TEST_F(ExportWhileLoading, TheFileIsTheFirstSongsExport) {
    const std::string first = std::string(VELMORA_TESTDATA) + "/musicxml-suite/43a-PianoStaff.xml";
    const std::string second = std::string(VELMORA_TESTDATA) + "/musicxml-suite/45b-RepeatWithAlternatives.xml";
    for (const TExportKind kind : {TExportKind::Midi, TExportKind::Audio}) {
        const std::string extension = kind == TExportKind::Midi ? ".mid" : ".wav";
        LoadFile(first);
        ASSERT_EQ(outcome, TLoadOutcome::Loaded);
        // The first song exported alone, then again while the other loads.
        TExportJob alone, beside;
        ASSERT_EQ(PrepareExport(kind, (dir / ("alone" + extension)).string(), Song().MidiData, alone), "");
        ASSERT_EQ(RunExport(alone), "");
        ASSERT_EQ(PrepareExport(kind, (dir / ("beside" + extension)).string(), Song().MidiData, beside), "");
        std::atomic<bool> running{true};
        std::string error;
        std::thread job([&] {
            error = RunExport(beside);
            running = false;
        });
        int loads = 0;
        do {
            LoadFile(loads % 2 ? first : second);
            ++loads;
        } while (running.load());
        job.join();
        EXPECT_EQ(error, "") << extension;
        EXPECT_GT(loads, 0);
        EXPECT_EQ(ReadAll(dir / ("beside" + extension)), ReadAll(dir / ("alone" + extension))) << extension;
    }
}

} // namespace
