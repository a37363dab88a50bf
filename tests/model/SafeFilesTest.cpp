// Files read on a user's or another program's word: only regular files, up
// to a bound; sums of outside numbers that saturate; the program's settings
// file, read and written only where it is a regular file.
#include "model/FileRead.h"
#include "model/FileReplace.h"
#include "model/SettingsFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class SafeFiles : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        char pattern[] = "/tmp/velmora-safe-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
};

TEST_F(SafeFiles, OnlyRegularFilesAreReadAndOnlyUpToTheBound) {
    const std::string fifo = (dir / "list.m3u").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "folder.xml");
    struct Case {
        std::string path;
        int64_t limit;
        std::string error;
    };
    const Case cases[] = {
        {Write("small.txt", "abc"), 3, ""},
        {Write("big.txt", "abcd"), 3, "it is larger than 3 bytes"},
        {Write("empty.txt", ""), 3, ""},
        {fifo, 100, "it is a FIFO, not a regular file"}, // would block for a writer
        {(dir / "folder.xml").string(), 100, "it is a folder, not a regular file"},
        {"/dev/zero", 100, "it is a device, not a regular file"}, // never ends
        {(dir / "missing").string(), 100, "it does not exist"},
        // Reports size 0 and reads on for gigabytes.
        {"/proc/self/pagemap", 1 << 20, "it is larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        std::string text = "old";
        EXPECT_EQ(ReadRegularFile(c.path, c.limit, text), c.error) << c.path;
        if (c.error.empty())
            EXPECT_EQ(text.size(), fs::file_size(c.path)) << c.path;
        else
            EXPECT_EQ(text, "") << c.path;
    }
}

// A process id that no process has any more.
pid_t GonePid() {
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST_F(SafeFiles, TheNextWriteRemovesWhatKilledWritesOfItsTargetLeft) {
    // Three killed exports of one target once left 108 MB for good.
    const std::string gone = std::to_string(GonePid());
    const std::string longName(NAME_MAX, 'n'); // cut short for its fresh files
    const std::string stale[] = {"song.wav.part-" + gone + "-0", "song.wav.part-" + gone + "-17",
                                 longName.substr(0, NAME_MAX - 8 - gone.size()) + ".part-" + gone + "-3"};
    const std::string kept[] = {
        "song.wav.part-1-0",                 // a process that still runs
        "other.wav.part-" + gone + "-0",     // another target
        "song.wav.part-" + gone + "-x",      // not a fresh file's name
        "song.wav.x.part-" + gone + "-0",    // the fresh file of song.wav.x
        "song.wav.part-" + gone + "-0.keep", // not either
    };
    for (const std::string& name : stale)
        Write(name, "left");
    for (const std::string& name : kept)
        Write(name, "left");
    EXPECT_EQ(ReplaceFileWith((dir / "song.wav").string(), "new", 3, false), "");
    EXPECT_EQ(ReplaceFileWith((dir / longName).string(), "new", 3, false), "");
    for (const std::string& name : stale)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
}

TEST(SaturatingAdd, HoldsSumsToTheRange) {
    const struct {
        int64_t a, b, sum;
    } cases[] = {
        {1, 2, 3},
        {-5, 3, -2},
        {INT64_MAX - 1, 1, INT64_MAX},
        {1000, INT64_MAX, INT64_MAX}, // Seek(INT64_MAX) from a position
        {-1000, INT64_MIN, INT64_MIN},
        {INT64_MIN, INT64_MAX, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

TEST(SettingsFileText, ReadsWhatEarlierVersionsWroteAndRoundTrips) {
    // As Qt's settings files hold a path list and a string.
    const TSettingsFile old =
        TSettingsFile::Parse("[General]\r\nRecentSongs=/a/b.mid, \"/c/d,e.mid\", /f/caf\\xe9.mid, "
                             "/g/q\\\"uote.mid\nSoundFont=/s/x y.sf2\n\n[Other]\nSoundFont=no\n");
    EXPECT_EQ(old.List("RecentSongs"),
              (std::vector<std::string>{"/a/b.mid", "/c/d,e.mid", "/f/caf\xC3\xA9.mid", "/g/q\"uote.mid"}));
    EXPECT_EQ(old.Value("SoundFont"), "/s/x y.sf2");
    EXPECT_EQ(old.Value("RecentSongs"), ""); // a list, not one string
    EXPECT_FALSE(old.Contains("Missing"));
    EXPECT_EQ(TSettingsFile::Parse("[General]\nRecentSongs=@Invalid()\n").List("RecentSongs").size(), 0u);

    // Values with every kind of byte come back as they were; other sections stay.
    const std::vector<std::string> songs = {"/latin1/caf\xE9.mid",
                                            " lead and trail ",
                                            "a,b;c=d",
                                            "@at",
                                            "",
                                            "tab\there\\back\"q\nline",
                                            "\x01"
                                            "1f"};
    TSettingsFile changed = old;
    changed.SetList("RecentSongs", songs);
    changed.SetValue("SoundFont", "/s/new,one.sf2");
    changed.SetValue("Added", "x");
    const TSettingsFile again = TSettingsFile::Parse(changed.Text());
    EXPECT_EQ(again.List("RecentSongs"), songs);
    EXPECT_EQ(again.Value("SoundFont"), "/s/new,one.sf2");
    EXPECT_EQ(again.Value("Added"), "x");
    EXPECT_NE(again.Text().find("[Other]\nSoundFont=no\n"), std::string::npos);
    // A line of another key that ends in more than one carriage return
    // (a file converted twice) keeps its value when the file is written again.
    const TSettingsFile doubled = TSettingsFile::Parse("Other=\"\r\r\nSoundFont=/y.sf2\r\r\n");
    EXPECT_EQ(doubled.Value("SoundFont"), "/y.sf2");
    EXPECT_EQ(TSettingsFile::Parse(doubled.Text()).List("Other"), doubled.List("Other"));
    changed.SetList("RecentSongs", {});
    EXPECT_EQ(TSettingsFile::Parse(changed.Text()).List("RecentSongs").size(), 0u);

    TSettingsFile fresh;
    fresh.SetValue("SoundFont", "/x.sf2");
    EXPECT_EQ(fresh.Text(), "[General]\nSoundFont=/x.sf2\n\n");
}

TEST_F(SafeFiles, TheSettingsFileIsReadAndWrittenOnlyWhereItIsARegularFile) {
    TSettingsFile settings;
    settings.SetValue("SoundFont", "/x.sf2");
    // Missing: no settings, and written with its folder.
    const std::string path = (dir / "conf" / "velmora.conf").string();
    TSettingsFile read;
    EXPECT_EQ(ReadSettingsFile(path, read), "");
    EXPECT_EQ(WriteSettingsFile(path, settings), "");
    EXPECT_EQ(ReadSettingsFile(path, read), "");
    EXPECT_EQ(read.Value("SoundFont"), "/x.sf2");

    // A FIFO is neither waited on nor written; a link to a device node leaves the node alone.
    const std::string fifo = (dir / "fifo.conf").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = (dir / "device.conf").string();
    fs::create_symlink("/dev/null", device);
    for (const std::string& p : {fifo, device}) {
        EXPECT_NE(ReadSettingsFile(p, read), "") << p;
        EXPECT_NE(WriteSettingsFile(p, settings), "") << p;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_symlink(device));

    // Too big to be a settings file: refused, not truncated.
    const std::string big = Write("big.conf", std::string(size_t(SettingsFileMax) + 1, 'x'));
    EXPECT_EQ(ReadSettingsFile(big, read), "it is larger than 1048576 bytes");
}

} // namespace
