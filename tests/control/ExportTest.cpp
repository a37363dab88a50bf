// The MIDI export: a score's converted image written out plays as the score
// does; failures leave the target alone. And the command line's exports.
#include "control/Export.h"
#include "musicxml/ScoreSupport.h"
#include "support/SmfBytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// The event values and delta times of one loaded song, in play order. The defaulted equality
// compares lengths as well as elements, so a lost, added or shifted event makes two tables differ.
struct TTable {
    std::vector<uint32_t> events;
    std::vector<int64_t> deltas;
    bool operator==(const TTable&) const = default;
};

// Copies out of the shared Song(), stopping before MidiEventIndexIn. The next load fills Song()
// anew, so a table to compare against has to be taken before it.
TTable PlayTable() {
    TTable t;
    for (int i = 0; i < Song().MidiEventIndexIn.load(); ++i) {
        t.events.push_back(Song().MidiEvents[i].Value);
        t.deltas.push_back(Song().MidiEventDelta[i]);
    }
    return t;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, and
// a FIFO is read until its writer closes it.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Export : public ScoreFixture {
public:
    void LoadFile(const std::string& path) {
        // The old window is destroyed before the next is built; assignment alone would have both
        // alive for a moment. The fresh window's reports then belong to this load only.
        window.reset();
        window = std::make_unique<RecordingWindow>();
        outcome = LoadSong(*loader, path).Outcome;
    }
    // The loaded song's MIDI image exported to out, as File > Export MIDI
    // and the command line export it.
    std::string ExportMidi(const std::string& out, const TMidiData* image = nullptr) {
        TExportJob job;
        const std::string problem = PrepareExport(TExportKind::Midi, out, image ? *image : Song().MidiData, job);
        // An empty string means success in both steps, so the caller sees the first problem met,
        // and a refused job is never run.
        return problem.empty() ? RunExport(job) : problem;
    }
};

TEST_F(Export, AScoreExportedAsMidiPlaysAsTheScore) {
    for (const char* name : {"45b-RepeatWithAlternatives.xml", "61e-Lyrics-Chords.xml", "43a-PianoStaff.xml"}) {
        LoadFile(std::string(VELMORA_TESTDATA) + "/musicxml-suite/" + name);
        ASSERT_EQ(outcome, TLoadOutcome::Loaded) << name;
        const TTable score = PlayTable();
        // Two empty tables would compare equal, so the score must have produced events first.
        ASSERT_GT(score.events.size(), 4u) << name;
        const std::filesystem::path out = dir / "out.mid";
        EXPECT_EQ(ExportMidi(out.string()), "") << name;

        // The exported file goes through the same loader as the score, so both tables are read
        // from Song() in the same way.
        LoadFile(out.string());
        ASSERT_EQ(outcome, TLoadOutcome::Loaded) << name;
        EXPECT_TRUE(window->reports.empty()) << window->FirstReport();
        EXPECT_EQ(PlayTable(), score) << name;
    }
    // Nothing but the file is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++entries;
    // The scores are read from the test data folder and the three passes write the same out.mid,
    // so one entry is expected.
    EXPECT_EQ(entries, 1);
}

TEST_F(Export, AMidiSongIsWrittenAsLoadedAndFailuresLeaveTheTargetAlone) {
    const Bytes song = Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0}));
    WriteFile((dir / "song.mid").string(), song);
    LoadFile((dir / "song.mid").string());
    ASSERT_EQ(outcome, TLoadOutcome::Loaded);
    const std::filesystem::path out = dir / "copy.mid";
    // The target exists beforehand, so the export has to replace its content. The temporary stream
    // closes at the end of the statement, which puts the text on disk.
    std::ofstream(out) << "old";
    EXPECT_EQ(ExportMidi(out.string()), "");
    EXPECT_EQ(ReadAll(out), std::string(song.begin(), song.end()));

    const std::string missing = (dir / "no-such-folder" / "x.mid").string();
    EXPECT_NE(ExportMidi(missing).find("cannot be written"), std::string::npos);
    TMidiData empty;
    EXPECT_EQ(ExportMidi(out.string(), &empty), "no song is loaded");
    // The target still holds the copy from the first export: a refused one neither empties nor
    // removes it.
    EXPECT_EQ(ReadAll(out), std::string(song.begin(), song.end()));
}

TEST_F(Export, NeverOverTheSongItselfAndOnlyOverAFileOrIntoAStream) {
    const Bytes bytes = Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0}));
    const std::string song(bytes.begin(), bytes.end());
    const std::string path = (dir / "song.mid").string();
    WriteFile(path, bytes);
    LoadFile(path);
    ASSERT_EQ(outcome, TLoadOutcome::Loaded);

    // The song by any of its names.
    std::filesystem::create_hard_link(path, dir / "hard.mid");
    std::filesystem::create_symlink(path, dir / "link.mid");
    // Four spellings of one file: comparing path text would catch only the first, while the hard
    // link does not even resolve to the song's path.
    for (const std::string& name :
         {path, dir.string() + "/./song.mid", (dir / "hard.mid").string(), (dir / "link.mid").string()}) {
        EXPECT_EQ(ExportTargetProblem(name, path), "it is the song being exported") << name;
        EXPECT_EQ(ExportFromCommandLine("--export-midi", name, path), 1) << name;
        EXPECT_EQ(ExportFromCommandLine("--export-audio", name, path), 1) << name;
    }
    EXPECT_EQ(ReadAll(path), song);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.mid"));

    // A private file stays private; a link to a file keeps pointing at it.
    const std::filesystem::path secret = dir / "secret.mid", linked = dir / "to-secret.mid";
    std::ofstream(secret) << "old";
    // Set explicitly, because a new file's mode depends on the umask.
    std::filesystem::permissions(secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_symlink(secret, linked);
    for (const auto& target : {secret, linked}) {
        EXPECT_EQ(ExportMidi(target.string()), "") << target;
        EXPECT_EQ(ReadAll(secret), song) << target;
        // The mask keeps the nine read, write and execute bits, so the comparison is with 0600
        // alone.
        EXPECT_EQ(std::filesystem::status(secret).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << target;
    }
    // The first pass already put the song into the secret file, so this check is what shows that
    // the link was not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(linked));

    // A stream is written into, never renamed over: a FIFO and a device.
    const std::filesystem::path fifo = dir / "fifo.mid";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing normally blocks until a reader opens it, so the reader needs its
    // own thread.
    std::thread reader([&] { received = ReadAll(fifo); });
    EXPECT_EQ(ExportMidi(fifo.string()), "");
    // The join must come before the comparison: until then the thread may still be writing to
    // received.
    reader.join();
    EXPECT_EQ(received, song);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // On Linux each write to this device fails with ENOSPC, which gives a full disk without
    // filling one.
    EXPECT_EQ(ExportMidi("/dev/full"), "the file could not be written (No space left on device)");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));

    // A folder is no target; a name near the length limit is.
    EXPECT_EQ(ExportMidi(dir.string()), "\"" + dir.string() + "\" is a folder, not a file that can be replaced");
    // 250 letters and ".mid" make 254 characters, one below the usual limit of 255, so a temporary
    // name made by adding a longer suffix would not fit.
    const std::filesystem::path longName = dir / (std::string(250, 'n') + ".mid");
    EXPECT_EQ(ExportMidi(longName.string()), "");
    EXPECT_EQ(ReadAll(longName), song);

    // Nothing but these is left in the folder.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // A directory iterator gives entries in no fixed order. The full list also catches a temporary
    // file left by one of the exports above.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fifo.mid", "hard.mid", "link.mid", longName.filename().string(),
                                               "secret.mid", "song.mid", "to-secret.mid"}));
}

TEST_F(Export, TheCommandLineExportsWithTheSongsOptions) {
    // Points the user data folder at the test's own, so options of the person running the tests
    // play no part.
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    const Bytes song = Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0}));
    const std::string path = (dir / "song.mid").string();
    WriteFile(path, song);
    const std::string out = (dir / "song-copy.mid").string();
    // No LoadFile comes first: the command line call is given the song's path and loads it itself,
    // returning 0 for success and 1 for failure.
    EXPECT_EQ(ExportFromCommandLine("--export-midi", out, path), 0);
    EXPECT_EQ(ReadAll(out), std::string(song.begin(), song.end()));
    // A song that cannot be loaded, and a target that cannot be written.
    EXPECT_EQ(ExportFromCommandLine("--export-midi", out, (dir / "missing.mid").string()), 1);
    EXPECT_EQ(ExportFromCommandLine("--export-audio", (dir / "x.mp3").string(), path), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.mp3"));
    // The environment belongs to the whole process. The checks above are all EXPECTs, which carry
    // on after a failure, so this line is still reached.
    unsetenv("XDG_DATA_HOME");
}

} // namespace
