// Options files as several players write them at once, and songs whose
// names leave no room for ".options".
#include "model/SongOptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Sends XDG_DATA_HOME to a fresh folder, so that GetUserProfile builds its paths there and the
// user's own options stay untouched.
class OptionsFile : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        char pattern[] = "/tmp/velmora-options-XXXXXX";
        dir = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(dir);
    }
    // The entries of the options folder besides the lock file.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir / OptionsFolderName))
            if (e.path().filename() != ".options.lock")
                names.push_back(e.path().filename().string());
        return names;
    }
};

// Every slot between the markers holds value.
TOptionSlots Slots(int32_t value) {
    // Slots count from 1, and the first and last hold the marker that frames a valid file. One
    // value in between lets a reader spot a mixture of two saves.
    TOptionSlots slots;
    for (int i = 2; i < OptionsLines; ++i)
        slots.Slot[i] = value;
    slots.Slot[1] = slots.Slot[OptionsLines] = OptionsMarker;
    return slots;
}

} // namespace

TEST_F(OptionsFile, TwoPlayersSavingAtOnceNeverLeaveAnEmptyOrMixedFile) {
    const std::string path = GetUserProfile("/music/song.mid");
    // A first save before the fork, so that the reader finds a file from its first attempt.
    ASSERT_EQ(WriteOptionsFile(path, Slots(1)), "");
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            int failed = 0;
            for (int i = 0; i < 300; ++i)
                failed += !WriteOptionsFile(path, Slots(100 + w)).empty();
            // _exit skips the exit handlers and the fixture's TearDown, which would otherwise
            // remove the folder under the other processes.
            _exit(failed == 0 ? 0 : 1);
        }
    }
    // Read while they write: each read finds one save, whole.
    int reads = 0, running = 2;
    while (running > 0) {
        TOptionSlots slots;
        ASSERT_TRUE(ReadOptionsFile(path, slots)) << "read " << reads;
        // The writers store 100 and 101 and the first save 1, so slots that differ within one read
        // come from different saves.
        for (int i = 3; i < OptionsLines; ++i)
            ASSERT_EQ(slots.Slot[i], slots.Slot[2]) << "read " << reads << ", line " << i;
        ++reads;
        running = 0;
        // With WNOHANG waitpid returns 0 while a child still runs, so running counts the live
        // writers and the loop ends with the last.
        for (pid_t writer : writers)
            running += waitpid(writer, nullptr, WNOHANG) == 0;
    }
    for (pid_t writer : writers) {
        int status = 0;
        waitpid(writer, &status, 0);
    }
    EXPECT_GT(reads, 1);
    EXPECT_EQ(Entries(), std::vector<std::string>{"song.mid.options"}); // no temporary file left
}

TEST_F(OptionsFile, ALongSongNameGetsAShorterNameOfItsOwn) {
    // 240 + 2 + 20 + 4 makes 266 bytes, over the usual limit of 255 even before ".options". The
    // other name differs only after byte 242, so plain cutting before that would give both songs
    // one file.
    const std::string longName = std::string(240, 'a') + "\xC3\xA9" + std::string(20, 'b') + ".mid";
    const std::string otherName = std::string(240, 'a') + "\xC3\xA9" + std::string(20, 'c') + ".mid";
    const std::string path = GetUserProfile("/music/" + longName);
    const std::string name = std::filesystem::path(path).filename().string();
    EXPECT_LE(name.size(), size_t(NAME_MAX));
    EXPECT_TRUE(name.ends_with(".options"));
    EXPECT_EQ(name.substr(0, 100), longName.substr(0, 100));
    // The folder plays no part: the same file name leads to the same options file from anywhere.
    EXPECT_EQ(GetUserProfile("/elsewhere/" + longName), path); // stable, as short names are
    EXPECT_NE(GetUserProfile("/music/" + otherName), path);
    EXPECT_EQ(GetUserProfile("/music/short.mid"), (dir / OptionsFolderName / "short.mid.options").string());

    ASSERT_EQ(WriteOptionsFile(path, Slots(7)), "");
    TOptionSlots slots;
    ASSERT_TRUE(ReadOptionsFile(path, slots));
    EXPECT_EQ(slots.Slot[40], 7);
}

TEST_F(OptionsFile, AnOptionsFileThatIsNoRegularFileOrNeverEndsIsNotWaitedOn) {
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end.
    // The link shows that the file behind it is what counts.
    const std::filesystem::path fifo = dir / "fifo.options", zero = dir / "zero.options";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    TOptionSlots slots;
    for (const auto& path : {fifo, zero, std::filesystem::path("/proc/self/pagemap")})
        EXPECT_FALSE(ReadOptionsFile(path.string(), slots)) << path;
    // A valid file with more after its 75 lines still reads.
    TOptionSlots saved;
    saved.Slot[1] = saved.Slot[75] = OptionsMarker;
    saved.Slot[69] = 50;
    const std::string valid = (dir / "long.options").string();
    ASSERT_EQ(WriteOptionsFile(valid, saved), "");
    // Adds 1048576 bytes behind the closing marker, which must neither spoil the slots nor make
    // the read fail.
    std::ofstream(valid, std::ios::app) << std::string(1 << 20, '7');
    ASSERT_TRUE(ReadOptionsFile(valid, slots));
    EXPECT_EQ(slots.Slot[69], 50);
}

TEST_F(OptionsFile, AFailedSaveSaysWhyAndLeavesNothing) {
    const std::string path = GetUserProfile("/music/song.mid");
    // A folder in the file's place makes the save fail. It is then the only entry expected, so a
    // temporary file left behind would show.
    std::filesystem::create_directory(path);
    EXPECT_EQ(WriteOptionsFile(path, Slots(1)), "\"" + path + "\" is a folder, not a file that can be replaced");
    EXPECT_EQ(Entries(), std::vector<std::string>{"song.mid.options"});
    EXPECT_TRUE(std::filesystem::is_directory(path));
}
