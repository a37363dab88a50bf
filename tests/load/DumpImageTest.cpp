// velmora-dump --smf writes the image that the load produced: for a MIDI file
// the file's bytes, for a score the converter's output.
#include "control/SongControl.h"
#include "support/SmfBytes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Reads in binary so that images compare byte for byte. A file that cannot be opened gives an
// empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The image an in-process load of path leaves behind.
std::string LoadedImage(const std::string& path) {
    // LoadSong leaves its result in the shared Song(), so the bytes are copied out before another
    // load can replace them.
    auto loader = std::make_unique<TSongLoader>();
    LoadSong(*loader, path);
    const TMidiData& image = Song().MidiData;
    std::string bytes(reinterpret_cast<const char*>(image.Data.data()), size_t(image.Length));
    // Only a load without errors has to leave a Standard MIDI File, which starts with the chunk
    // name MThd.
    if (Errors == 0) {
        EXPECT_EQ(bytes.substr(0, 4), "MThd") << path;
    }
    return bytes;
}

} // namespace

// Loads each file twice, once in this process and once in velmora-dump, and expects the same image
// from both. This checks the option without a stored copy of the converter's output.
TEST(VelmoraDump, SmfOptionWritesTheImageOfTheLoad) {
    // mkdtemp writes the folder's real name over the X characters, so the pattern has to be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/velmora-load-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;

    // Format 1 with two tracks and 96 ticks a quarter. The tempo bytes 07 A1 20 are 500000
    // microseconds a quarter, and the note lasts 96 ticks, one quarter.
    const Bytes midi =
        Header(1, 2, 96) + Track(Meta(0, 0x51, "\x07\xA1\x20")) + Track(Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0}));
    const std::string score = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" "http://www.musicxml.org/dtds/partwise.dtd">
<score-partwise version="3.1">
  <part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list>
  <part id="P1"><measure number="1">
    <attributes><divisions>1</divisions></attributes>
    <note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
</score-partwise>
)";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"song.mid", std::string(midi.begin(), midi.end())},
        {"score.xml", score},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        // The stream is a temporary that closes with this statement, so the load on the next line
        // sees the whole file.
        std::ofstream(path, std::ios::binary) << c.bytes;
        const std::string image = LoadedImage(path);
        // A MIDI file must pass through the load unchanged. A score has no such original to
        // compare with, so it is checked only against the image loaded here.
        if (std::string(c.name).ends_with(".mid")) {
            EXPECT_EQ(image, c.bytes);
        }

        const std::string out = (dir / (std::string(c.name) + ".out")).string();
        // VELMORA_DUMP has to be a string literal, as the compiler joins it to its neighbours. The
        // single quotes keep the shell from splitting a path at spaces.
        const std::string command = "'" VELMORA_DUMP "' '" + path + "' --smf '" + out + "' >/dev/null 2>&1";
        // Zero means that the shell ran and the program exited with 0. Checking this and the file
        // first tells a failed run from a wrong image.
        ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
        ASSERT_TRUE(std::filesystem::exists(out)) << c.name;
        EXPECT_EQ(ReadAll(out), image) << c.name;
    }
    std::filesystem::remove_all(dir);
}

// Runs the program where it must refuse and then looks at the folder: no output, no temporary
// file, and a song that still has its bytes. The cases share one folder, so leftovers of one would
// also fail the next.
TEST(VelmoraDump, SmfOptionLeavesNothingWhenItCannotWrite) {
    char pattern[] = "/tmp/velmora-load-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const std::string failing = (dir / "failing.xml").string();
    // The XML breaks off inside the part list, so the conversion fails before there is an image to
    // write.
    std::ofstream(failing) << "<?xml version=\"1.0\"?><score-partwise><part-list>";
    const Bytes midi = Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}));
    const std::string song = (dir / "song.mid").string();
    WriteFile(song, midi);
    const struct {
        const char* what;
        std::string file, out;
    } cases[] = {
        {"a score that does not convert", failing, (dir / "out.mid").string()},
        {"the song itself as OUT", song, song},
        {"the song itself by another name", song, dir.string() + "/./song.mid"},
    };
    // The third case adds "/./" to the path. It is another string but the same file, so comparing
    // the two paths as text would not notice that the song is about to be overwritten.
    for (const auto& c : cases) {
        const std::string command = "'" VELMORA_DUMP "' '" + c.file + "' --smf '" + c.out + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // std::system returns a wait status and not the exit code. WIFEXITED comes first because
        // WEXITSTATUS means something only after a normal exit, so a crash cannot pass for the
        // expected 1.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.what;
        // Nothing new in the folder, and the song as it was.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"failing.xml", "song.mid"})) << c.what;
        EXPECT_EQ(ReadAll(song), std::string(midi.begin(), midi.end())) << c.what;
    }
    std::filesystem::remove_all(dir);
}

TEST(VelmoraDump, TextsArePrintedAsTheLyricsWindowShowsThem) {
    char pattern[] = "/tmp/velmora-load-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    // A karaoke song: its text events are its lyrics, in Latin-1.
    auto syllable = [](const std::string& text) {
        return Meta(0, 0x01, text) + Ev(0, {0x90, 60, 90}) + Ev(96, {0x80, 60, 0});
    };
    // The byte FC is ü in Latin-1 and no valid UTF-8, so the dump must convert it. The texts that
    // begin with @ are karaoke headers and must not turn up among the syllables.
    const Bytes song = Header(1, 2, 96) + Track(Meta(0, 0x01, "@KMIDI KARAOKE FILE")) +
                       Track(Meta(0, 0x03, "Words") + Meta(0, 0x01, "@TSong") + syllable("/F\xFC") + syllable("r ") +
                             syllable("\\Elise"));
    const std::string path = (dir / "elise.kar").string();
    WriteFile(path, song);
    const std::string out = (dir / "dump.txt").string();
    const std::string command = "'" VELMORA_DUMP "' '" + path + "' > '" + out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadAll(out);
    std::string texts;
    std::istringstream lines(ReadAll(out));
    // Keeps the lines that start with "T " and drops the rest of the dump; rfind from position 0
    // can match only at the start.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("T ", 0) == 0)
            texts += line + "\n";
    // The blank after "r" is kept, and the song's single backslash is printed as two, which this
    // literal has to write as four.
    EXPECT_EQ(texts, "T 1 1 /Fü\nT 2 1 r \nT 3 1 \\\\Elise\n");
    std::filesystem::remove_all(dir);
}

TEST(VelmoraDump, OnlyErrorsMakeItExitWithOne) {
    char pattern[] = "/tmp/velmora-load-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    // Stops after the first note with the measure, part and score still open. The first case adds
    // a direction and the closing tags; the second uses the text as it stands, as the score cut
    // short.
    const std::string head = "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>A"
                             "</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes>"
                             "<divisions>1</divisions></attributes><note><pitch><step>C</step><octave>4</octave>"
                             "</pitch><duration>1</duration></note>";
    const struct {
        const char* name;
        std::string score;
        int exit;
        const char* report;
    } cases[] = {
        // A jump without its target is an information report: the song is written.
        {"a D.S. without a segno",
         head + "<direction><direction-type><words>D.S.</words></direction-type></direction></measure></part>"
                "</score-partwise>",
         0, "! Info Message: No Segno to go to"},
        {"a score cut short", head, 1, "! Error: Incorrect MusicXml file"},
    };
    for (const auto& c : cases) {
        const std::string path = (dir / "score.xml").string();
        std::ofstream(path, std::ios::binary) << c.score;
        const std::string out = (dir / "dump.txt").string();
        // Both output streams go to one file, so the report is found whichever of them carries it.
        const std::string command = "'" VELMORA_DUMP "' '" + path + "' > '" + out + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.exit) << c.name << ": " << ReadAll(out);
        // The report has to appear in both cases, so an exit code of 0 does not mean that the
        // program kept silent.
        EXPECT_NE(ReadAll(out).find(c.report), std::string::npos) << c.name << ": " << ReadAll(out);
    }
    std::filesystem::remove_all(dir);
}
