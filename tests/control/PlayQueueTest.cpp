// The play queue, its M3U playlists and the recent songs, on real files in a
// temporary folder.
#include "control/PlayQueue.h"
#include "control/RecentSongs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder of its own, so that names such as a.mid never clash between tests
// and a file counts as missing simply because the test did not make it. PlayQueue, Playlist and
// RecentSongs are aliases of this one fixture, which lets the tests report under three suite names
// while sharing File, At and Paths.
class QueueFiles : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // mkdtemp writes the folder's real name over the six X's, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/velmora-queue-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    // Only what lies below dir goes. A test that makes a file through "../" leaves it beside dir
    // and has to remove it itself.
    void TearDown() override { fs::remove_all(dir); }
    // A file at dir/name (folders made as needed) holding text.
    std::string File(const std::string& name, const std::string& text = "MThd") {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        // The stream is a temporary and closes at the end of this statement, so the bytes are in
        // the file before its path is handed back.
        std::ofstream(path, std::ios::binary) << text;
        // The normal form is what the queue is expected to hold: File("lists/../a.mid") makes the
        // folder lists, writes the file and returns dir/a.mid.
        return path.lexically_normal().string();
    }
    // The path of entry i; "" for none.
    static std::string At(const TPlayQueue& q, int i) {
        // An index of -1, the queue's answer for "no entry", gives "" here, so a wrong answer
        // fails a comparison instead of reading outside the vector.
        return i >= 0 && i < q.Size() ? q.Entries()[size_t(i)].Path : "";
    }
    std::vector<std::string> Paths(const std::vector<TQueueEntry>& entries) {
        std::vector<std::string> paths;
        for (const TQueueEntry& e : entries)
            paths.push_back(e.Path);
        return paths;
    }
};

using PlayQueue = QueueFiles;
using Playlist = QueueFiles;
using RecentSongs = QueueFiles;

} // namespace

TEST_F(PlayQueue, StepsInOrderAndPassesOverMarkedEntries) {
    TPlayQueue q;
    const std::string a = File("a.mid"), b = File("b.mid"), c = File("c.mid");
    // Add returns the index of the first entry it added: 0 here, then 3 for c. A path without a
    // file still takes its place in the queue, and carries a problem.
    EXPECT_EQ(q.Add({a, (dir / "gone.mid").string(), b}), 0);
    EXPECT_EQ(q.Add({c}), 3);
    ASSERT_EQ(q.Size(), 4);
    EXPECT_EQ(q.Entries()[1].Problem, QueueNotFound);
    // Adding makes no song current. From there the next song is the first entry, and there is no
    // previous one.
    EXPECT_EQ(q.Current(), -1);
    EXPECT_EQ(q.NextIndex(), 0);
    EXPECT_EQ(q.PreviousIndex(), -1);

    q.SetCurrent(0);
    EXPECT_EQ(q.NextIndex(), 2); // the missing song is passed over
    q.SetCurrent(2);
    EXPECT_EQ(q.PreviousIndex(), 0);
    // A text marks the entry and "" clears the mark. With entry 2 current, entry 3 is the only
    // candidate, so the mark alone decides between -1 and 3.
    q.Mark(3, "it is no MIDI file");
    EXPECT_EQ(q.NextIndex(), -1); // nothing readable after it: the queue has ended
    q.Mark(3, "");
    EXPECT_EQ(q.NextIndex(), 3);
}

TEST_F(PlayQueue, RemovingAndMovingKeepTheCurrentSongAndItsPlace) {
    TPlayQueue q;
    q.Add({File("a.mid"), File("b.mid"), File("c.mid"), File("d.mid")});
    q.SetCurrent(1); // b
    // The order runs a b c d, then a c d b, then c d a b with the next move, then b c d a. The
    // current index has to follow b through 1, 3, 3 and 0.
    EXPECT_TRUE(q.Move(1, 3));
    EXPECT_EQ(q.Current(), 3);
    EXPECT_TRUE(q.Move(0, 2)); // the current b stays itself
    EXPECT_EQ(At(q, q.Current()), (dir / "b.mid").string());
    EXPECT_TRUE(q.Move(3, 0));
    EXPECT_EQ(q.Current(), 0);
    // Four entries make 3 the last target; a move to 4 is refused, not clamped.
    EXPECT_FALSE(q.Move(0, 4));
    EXPECT_FALSE(q.Remove(-1));

    // Order now: b c d a. Removing the current song: the next is the one
    // that followed it, the previous the one before it.
    q.SetCurrent(1); // c
    EXPECT_TRUE(q.Remove(1));
    // The order is now b d a with no current song, but the queue remembers the gap between b and
    // d. Next and previous are counted from that gap, not from the start of the list.
    EXPECT_EQ(q.Current(), -1);
    EXPECT_EQ(At(q, q.NextIndex()), (dir / "d.mid").string());
    EXPECT_EQ(At(q, q.PreviousIndex()), (dir / "b.mid").string());
    // Removing b shifts the gap to the front of the list, so nothing is left before it.
    EXPECT_TRUE(q.Remove(0)); // an entry before the gap: d a
    EXPECT_EQ(At(q, q.NextIndex()), (dir / "d.mid").string());
    EXPECT_EQ(q.PreviousIndex(), -1);
    EXPECT_TRUE(q.Move(1, 0)); // a jumps over the gap: a d
    EXPECT_EQ(At(q, q.PreviousIndex()), (dir / "a.mid").string());
    EXPECT_EQ(At(q, q.NextIndex()), (dir / "d.mid").string());
    // Find matches although the path is spelled with "/./", so a caller need not normalise it
    // first.
    EXPECT_EQ(q.Find(dir.string() + "/./d.mid"), 1);
}

TEST_F(Playlist, ReadsPathsUrlsAndMarksWhatCannotPlay) {
    const std::string song = File("songs/one.mid"), spaced = File("songs/two and three.mid");
    // This name is UTF-8 on disk while the list spells it with the single Latin-1 byte E9. The
    // entry has to come out as the UTF-8 path that exists.
    const std::string latin = File("songs/caf\xC3\xA9.mid");
    const std::string outside = File("../" + dir.filename().string() + "-outside.mid");
    // The list opens with a byte order mark and mixes line ends, one of them with two carriage
    // returns. Blank lines, lines of spaces and lines starting with # give no entry, which leaves
    // seven.
    const std::string list = File("songs/list.m3u", "\xEF\xBB\xBF#EXTM3U\r\n"
                                                    "#EXTINF:123,Someone - One\r\n"
                                                    "one.mid\r\n"
                                                    "\r\n"
                                                    "   \n"
                                                    "# a comment\n"
                                                    "file://" +
                                                        dir.string() +
                                                        "/songs/two%20and%20three.mid\n"
                                                        "file://localhost" +
                                                        outside +
                                                        "\n"
                                                        "caf\xE9.mid\n"
                                                        "sub/../missing.mid\n"
                                                        "http://example.org/song.mid\r\r\n"
                                                        "file://otherhost/song.mid\n");
    const TPlaylistRead read = ReadPlaylist(list);
    EXPECT_EQ(read.Error, "");
    TPlayQueue q;
    q.Add(read.Entries);
    ASSERT_EQ(q.Size(), 7);
    // Relative names start from the list's own folder, songs, and not from the working directory.
    // "sub/../missing.mid" is shortened although no folder sub exists, and the two addresses that
    // are not local stay as written.
    const std::vector<std::string> want = {song,
                                           spaced,
                                           outside,
                                           latin,
                                           (dir / "songs/missing.mid").string(),
                                           "http://example.org/song.mid",
                                           "file://otherhost/song.mid"};
    EXPECT_EQ(Paths(q.Entries()), want);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(q.Entries()[size_t(i)].Problem, "") << i;
    EXPECT_EQ(q.Entries()[4].Problem, QueueNotFound);
    EXPECT_EQ(q.Entries()[5].Problem, "not a local file");
    EXPECT_EQ(q.Entries()[6].Problem, "not a local file");
    fs::remove_all(outside);

    EXPECT_NE(ReadPlaylist((dir / "none.m3u").string()).Error, "");
    EXPECT_NE(ReadPlaylist(dir.string()).Error, ""); // a folder
    // The ending decides, in either case; "m3u" elsewhere in the name does not count.
    EXPECT_TRUE(IsPlaylistPath("/x/List.M3U8"));
    EXPECT_FALSE(IsPlaylistPath("/x/m3u.mid"));
}

TEST_F(Playlist, HostileListsAndLinesAreRefusedOrBounded) {
    // A FIFO named like a playlist is refused at once, not waited on.
    const std::string fifo = (dir / "fifo.m3u").string();
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadPlaylist(fifo).Error, "it is a FIFO, not a regular file");
    // 16 << 20 is 16777216 characters, and the line end makes the file one byte larger than the
    // limit.
    EXPECT_EQ(ReadPlaylist(File("big.m3u", std::string(16 << 20, '#') + "\n")).Error,
              "it is larger than 16777216 bytes");

    // A URL that decodes to a NUL names another file than its text says.
    const std::string real = File("real.bin"), percent = File("%00.mid"), latin = File("caf\xE9.mid");
    const struct {
        std::string line, path, problem;
    } cases[] = {
        {"file://" + dir.string() + "/real.bin%00.mid", "file://" + dir.string() + "/real.bin%00.mid", QueueNulInName},
        {"file://" + dir.string() + "/%2500.mid", percent, ""}, // decoded once: the name "%00.mid"
        {"caf\xE9.mid", latin, ""},                             // a Latin-1 name kept as its bytes
        {std::string("real.bin\0.mid", 13), (dir / "real.bin").string() + std::string("\0.mid", 5), QueueNulInName},
    };
    // Each case writes case.m3u anew and reads it into an empty queue, so entry 0 comes from that
    // case's line alone.
    for (const auto& c : cases) {
        TPlayQueue q;
        q.Add(ReadPlaylist(File("case.m3u", c.line + "\n")).Entries);
        ASSERT_EQ(q.Size(), 1) << c.line;
        EXPECT_EQ(At(q, 0), c.path) << c.line;
        EXPECT_EQ(q.Entries()[0].Problem, c.problem) << c.line;
    }

    // The queue holds QueueEntriesMax songs; a longer list says what was left out.
    std::string lines;
    // The loop includes QueueEntriesMax itself and so writes one line more than the queue holds.
    for (int i = 0; i <= QueueEntriesMax; ++i)
        lines += "s" + std::to_string(i) + ".mid\n";
    const TPlaylistRead read = ReadPlaylist(File("long.m3u", lines));
    EXPECT_EQ(read.Entries.size(), size_t(QueueEntriesMax));
    EXPECT_EQ(read.Notice, "holds more than 10000 songs; the first 10000 are queued");
    TPlayQueue q;
    q.Add(read.Entries);
    // A full queue takes nothing and returns its size, which is then not the index of an entry.
    EXPECT_EQ(q.Add({File("one-more.mid")}), QueueEntriesMax);
    EXPECT_EQ(q.Size(), QueueEntriesMax);
}

TEST_F(Playlist, WrittenQueueReadsBackAsItWas) {
    TPlayQueue q;
    const std::string outside = File("../" + dir.filename().string() + "-far.mid");
    // One song for each way a path is written: relative below the list's folder, "./" before a
    // leading # so that it is not read as a comment, a file URL where a line break would split the
    // line, and the full path for a song outside.
    q.Add({File("lists/../a.mid"), File("sub/b c.mid"), File("#hash.mid"), File("line\nbreak.mid"), outside,
           (dir / "gone.mid").string()});
    // This entry brings its own problem, and its address has to be written unchanged, not made
    // relative to a folder.
    q.Add(std::vector<TQueueEntry>{{"http://example.org/x.mid", "not a local file"}});
    const std::string list = (dir / "queue.m3u8").string();
    ASSERT_EQ(WritePlaylist(q.Entries(), list), "");

    std::ifstream in(list);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "#EXTM3U\n"
                    "a.mid\n"
                    "sub/b c.mid\n"
                    "./#hash.mid\n"
                    "file://" +
                        dir.string() + "/line%0Abreak.mid\n" + outside +
                        "\n"
                        "gone.mid\n"
                        "http://example.org/x.mid\n");
    TPlayQueue back;
    back.Add(ReadPlaylist(list).Entries);
    EXPECT_EQ(Paths(back.Entries()), Paths(q.Entries()));
    // The playlist's text holds no marks, so the missing song gets its problem afresh when the
    // list is read and queued.
    EXPECT_EQ(back.Entries()[5].Problem, QueueNotFound);
    fs::remove_all(outside);

    // A playlist that can not be written leaves an error, not a file.
    EXPECT_NE(WritePlaylist(q.Entries(), (dir / "no/such/folder/q.m3u8").string()), "");
    // The folder sub exists because File("sub/b c.mid") made it above.
    EXPECT_NE(WritePlaylist(q.Entries(), (dir / "sub").string()), ""); // a folder
}

TEST_F(RecentSongs, NewestFirstWithoutRepeatsAtMostTen) {
    TRecentSongs recent;
    for (int i = 0; i < 12; ++i)
        recent.Add(File("s" + std::to_string(i) + ".mid"));
    // Twelve songs go in, s0 to s11, and the two oldest, s0 and s1, drop off the end.
    ASSERT_EQ(recent.Songs().size(), TRecentSongs::Max);
    EXPECT_EQ(recent.Songs().front(), (dir / "s11.mid").string());
    EXPECT_EQ(recent.Songs().back(), (dir / "s2.mid").string());

    // s5 moves from index 6 to the front, and s11 slides to index 1. No folder sub exists, so the
    // path is matched by its normal form.
    recent.Add(dir.string() + "/sub/../s5.mid"); // the same song by another path
    ASSERT_EQ(recent.Songs().size(), TRecentSongs::Max);
    EXPECT_EQ(recent.Songs()[0], (dir / "s5.mid").string());
    EXPECT_EQ(recent.Songs()[1], (dir / "s11.mid").string());
    EXPECT_EQ(std::count(recent.Songs().begin(), recent.Songs().end(), (dir / "s5.mid").string()), 1);

    fs::remove(dir / "s11.mid");
    // Deleting the file leaves the song in the list; Missing finds it gone from disk. An index
    // past the end counts as missing too.
    EXPECT_TRUE(recent.Missing(1));
    EXPECT_FALSE(recent.Missing(0));
    EXPECT_TRUE(recent.Missing(99));
    EXPECT_TRUE(recent.Remove((dir / "s11.mid").string()));
    EXPECT_FALSE(recent.Remove((dir / "s11.mid").string()));

    // The list as kept in the settings comes back in its order, cleaned.
    const TRecentSongs kept(
        {(dir / "b.mid").string(), "", (dir / "a.mid").string(), (dir / "b.mid").string(), (dir / "c.mid").string()});
    // The empty path goes, and the second b goes while the first keeps its place, unlike Add,
    // which moves a repeat to the front. None of these files exist, so a missing song is kept.
    const std::vector<std::string> want = {(dir / "b.mid").string(), (dir / "a.mid").string(),
                                           (dir / "c.mid").string()};
    EXPECT_EQ(kept.Songs(), want);
    recent.Clear();
    EXPECT_TRUE(recent.Songs().empty());
}
