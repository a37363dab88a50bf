// Damaged, truncated and oversized files: each gets its report, nothing is
// read or written out of bounds (the sanitizer build runs these too), and the
// next load works normally.
#include "LoadFixture.h"

#include <sys/stat.h>
#include <unistd.h>

using BadInputTest = LoadFixture;

namespace {

// One note from tick 0 to tick 96. It enters two events, the second with a delta of 96, and the
// checks after each damaged file rely on these numbers.
const Bytes GoodSong = Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0}));

// Reserves the whole size first, since some cases ask for 100001 copies. The count must not be
// negative, because the cast would turn it into a huge size.
Bytes Repeat(const Bytes& unit, int times) {
    Bytes out;
    out.reserve(unit.size() * size_t(times));
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// count tempo changes a tick apart, of so many different tempos.
Bytes ManyTempos(int count, int different) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        const uint32_t us = 300000 + uint32_t(i % different);
        const Bytes meta = Meta(1, 0x51, std::string{char(us >> 16), char(us >> 8), char(us)});
        out.insert(out.end(), meta.begin(), meta.end());
    }
    return out;
}

// The header announces as many tracks as really follow, so the two agree and only the number of
// tracks is out of range.
Bytes ManyTracks(int n) {
    Bytes out = Header(1, n, 96);
    for (int i = 0; i < n; ++i)
        out = out + Track(Ev(0, {0x90, 60, 1}));
    return out;
}

} // namespace

TEST_F(BadInputTest, EachGetsItsReportAndTheNextLoadWorks) {
    struct Case {
        const char* what;
        Bytes data;
        std::string report; // start of the first report; "" = none
    } cases[] = {
        {"zero bytes", {}, "Assert Failed: Header not found ("},
        {"wrong header id", Bytes{'M', 'T', 'h', 'X'} + Be(6, 4) + Be(0, 6) + Track(Ev(0, {0x90, 60, 1})),
         "Assert Failed: Header not found ("},
        {"no track chunk, only an unknown one",
         Header(0, 1, 96) + Bytes{'M', 'T', 'r', 'X', 0, 0, 0, 4, 0, 0x90, 60, 1},
         "Assert Failed: Track header was not found"},
        {"no chunk after the header", Header(0, 1, 96) + Bytes{1, 2, 3, 4, 0, 0, 0, 4, 0, 0x90, 60, 1},
         "Assert Failed: Track header was not found"},
        {"truncated inside the header", Bytes{'M', 'T', 'h', 'd', 0, 0}, "Assert Failed: Track header was not found"},
        {"truncated inside a note", Header(0, 1, 96) + Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 9, 0, 0x90, 60}, ""},
        {"truncated inside a meta event",
         Header(0, 1, 96) + Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 9, 0, 0xFF, 0x05, 100, 'a'}, ""},
        {"truncated inside a system exclusive", Header(0, 1, 96) + Track(Ev(0, {0xF0, 5, 1, 2, 3}), false), ""},
        {"meta length of 65536", Header(0, 1, 96) + Track(Ev(0, {0xFF, 0x01, 0x84, 0x80, 0x00, 0x00})), ""},
        {"meta length of 2^63-1",
         Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 1}) + Bytes{0, 0xFF, 0x01} + Bytes(8, 0xFF) + Bytes{0x7F}, false),
         ""},
        {"system exclusive length of 2^63-1",
         Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 1}) + Bytes{0, 0xF0} + Bytes(8, 0xFF) + Bytes{0x7F}, false), ""},
        {"endless variable-length delta", Header(0, 1, 96) + Track(Bytes(5000, 0xFF), false), ""},
        {"delta of 2147483647", Header(0, 1, 96) + Track(Ev(0x7FFFFFFF, {0x90, 60, 1})),
         "Assert Failed: Incorrect Midi file"},
        {"tempo of wrong length", Header(0, 1, 96) + Track(Meta(0, 0x51, "\x07\xA1")),
         "Assert Failed: Channel prefix wrong length"},
        // What the song model once had no room for loads without a word.
        {"200 tracks", ManyTracks(200), ""},
        {"more than 100001 events", Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 1}) + Repeat({0, 60, 1}, 100001)), ""},
        {"more than 100001 staged events",
         Header(1, 2, 96) + Track(Repeat({0, 0xF8}, 60000)) + Track(Repeat({0, 0xF8}, 60000)), ""},
        {"more than 5000 lyrics", Header(0, 1, 96) + Track(Repeat(Meta(0, 0x05, "a"), 5001)), ""},
        {"more than 255 tempo changes",
         Header(0, 1, 96) + Track(Repeat(Meta(0, 0x51, std::string("\x07\xA1\x20", 3)), 256)), ""},
        {"more than 65535 tempo changes of ten tempos", Header(0, 1, 96) + Track(ManyTempos(70000, 10)), ""},
        {"more than 65535 different tempos", Header(0, 1, 96) + Track(ManyTempos(65536 + 1, 65536 + 1)),
         "Assert Failed: The song has too many different tempos (more than 65535)"},
        {"400000 zero bytes", Bytes(400000, 0), "Assert Failed: Header not found ("},
    };
    for (const Case& c : cases) {
        Load("bad.mid", c.data);
        if (c.report.empty())
            EXPECT_TRUE(window->reports.empty()) << c.what << ": " << window->FirstReport();
        else
            EXPECT_EQ(window->FirstReport().rfind(c.report, 0), 0u) << c.what << ": " << window->FirstReport();
        // Only the first failure of a load is shown.
        EXPECT_LE(window->reports.size(), 1u) << c.what;

        Load("good.mid", GoodSong);
        EXPECT_TRUE(window->reports.empty()) << "after " << c.what;
        EXPECT_EQ(Song().MidiEventIndexIn.load(), 2) << "after " << c.what;
        EXPECT_EQ(Song().MidiEventDelta[1], 96) << "after " << c.what;
    }
}

TEST_F(BadInputTest, TempoChangesPastTheSlotsNameTheSlotOfTheirTempo) {
    Load("tempos.mid", Header(0, 1, 96) + Track(ManyTempos(70000, 10) + Ev(1, {0x90, 60, 100})));
    EXPECT_TRUE(window->reports.empty()) << window->FirstReport();
    EXPECT_EQ(Song().MidiTempoIndex - 1, 65535);
    ASSERT_EQ(Song().MidiEventIndexIn.load(), 70001);
    // The last change is the tempo of change 10, the first of its kind.
    const TMidiShortMessage last = Song().MidiEvents[69999];
    EXPECT_EQ(TempoSlot(last), 10u);
    EXPECT_EQ(Song().MidiTempos[10], 300009);
}

TEST_F(BadInputTest, NamesThatAreNoRegularFileOrNeverEndAreRefusedWithoutWaiting) {
    // A FIFO would wait for a writer for good; /proc/self/pagemap reports
    // size 0 and reads on for gigabytes.
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string name, target, report;
    } cases[] = {
        {"pipe.mid", fifo, ""}, // refused as no file before it is opened
        {"pipe.xml", fifo, ""},
        {"endless.musicxml", "/proc/self/pagemap",
         "Assert Failed: The score \"endless.musicxml\" could not be read: it is larger than 268435456 bytes"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path link = dir / c.name;
        std::filesystem::create_symlink(c.target, link);
        Open(link.string());
        EXPECT_EQ(window->FirstReport(), c.report) << c.name;
        EXPECT_NE(outcome, TLoadOutcome::Loaded) << c.name;
    }
}

TEST_F(BadInputTest, FirstFailureEmptiesFileNameAndLaterOnesOnlyCount) {
    // A tempo needs three data bytes and both of these have one, so a single load fails twice. One
    // window report must remain from the two failures.
    Load("bad.mid", Header(0, 1, 96) + Track(Meta(0, 0x51, "\x01") + Meta(0, 0x51, "\x02")));
    ASSERT_EQ(window->reports.size(), 1u);
    EXPECT_EQ(window->reports[0].caption, "Error Message");
    EXPECT_TRUE(FileName.empty());
    EXPECT_EQ(GetSystemState(), MidiError); // the second failure
    EXPECT_GT(Errors, 0);
    EXPECT_EQ(outcome, TLoadOutcome::Loaded); // the load still finishes
}

TEST_F(BadInputTest, SizeLimit) {
    // A file well past the old bound of 399999 bytes loads whole; one past
    // 256 MB is refused before it is read. The song is padded to size with
    // one long system exclusive message.
    auto song = [](size_t size) {
        const size_t sysex = size - 22 - 4 - 5 - 4; // chunk heads, note, F0 with a 3-byte length, end of track
        const Bytes body = Ev(0, {0x90, 60, 100}) + Bytes{0, 0xF0} + Vlq(sysex) + Bytes(sysex - 1, 1) + Bytes{0xF7};
        return Header(0, 1, 96) + Track(body);
    };
    const size_t megabyte = size_t(1) << 20;
    Bytes fits = song(megabyte + 1);
    ASSERT_EQ(fits.size(), megabyte + 1);
    Load("fits.mid", fits);
    EXPECT_TRUE(window->reports.empty()) << window->FirstReport();
    EXPECT_EQ(Song().MidiData.Length, int64_t(megabyte + 1));
    // The note and the message, kept whole.
    ASSERT_EQ(Song().MidiEventIndexIn.load(), 2);
    ASSERT_NE(SysExMessage(Song().MidiEvents[1]), nullptr);
    EXPECT_EQ(SysExMessage(Song().MidiEvents[1])->size(), megabyte + 1 - 22 - 4 - 5 - 4 + 1);

    // A refused song keeps the options saved for it: none are written over
    // them with the defaults of the reset model.
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    TOptionSlots saved;
    saved.Slot[1] = saved.Slot[75] = OptionsMarker;
    saved.Slot[69] = 50; // the tempo percent
    const std::string options = GetUserProfile("big.mid");
    ASSERT_EQ(WriteOptionsFile(options, saved), "");
    // A sparse file: its size is all there is to it.
    const std::string big = Write("big.mid", GoodSong);
    ASSERT_EQ(truncate(big.c_str(), MidiDataLimit + 1), 0);
    Open(big);
    ASSERT_EQ(window->reports.size(), 1u);
    EXPECT_EQ(window->reports[0].text, "Midi file \"big.mid\" is too big (more than 268435456 bytes)");
    TOptionSlots after;
    ASSERT_TRUE(ReadOptionsFile(options, after));
    EXPECT_EQ(after.Slot[69], 50);
    unsetenv("XDG_DATA_HOME");
    EXPECT_NE(outcome, TLoadOutcome::Loaded); // nothing decoded
    EXPECT_EQ(Song().MidiEventIndexIn.load(), 0);
}
