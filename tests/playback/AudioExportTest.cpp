// The audio export: the song rendered by a synthesizer of its own into a
// file, faster than real time, with the user's settings.
#include "playback/AudioExport.h"
#include "control/Export.h"
#include "model/SongOptions.h"
#include "playback/SongRender.h"
#include "playback/SoundFonts.h"
#include "support/SmfBytes.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

// Frames per second of the exported audio; dividing a frame index by it gives seconds.
constexpr int Rate = AudioExportRate;
// Tolerance in frames: onsets may differ from the ideal schedule by one block, and song lengths by
// two.
constexpr int Block = 64;

// One row of a test song: the ticks since the row before it, and the message due then.
struct TEvent {
    int64_t delta;
    TMidiShortMessage message;
};

void LoadTable(const std::vector<TEvent>& events) {
    MidiModelInitialisation();
    for (size_t i = 0; i < events.size(); ++i) {
        Song().MidiEvents[i] = events[i].message;
        Song().MidiEventDelta[i] = events[i].delta;
    }
    Song().MidiEventIndexIn = int32_t(events.size());
    Song().MidiDivision = 96;
    MidiTempo = 500000; // a tick lasts 5.2083 ms
    MidiTempoProcent = 100;
    MidiTranspose = 0;
    for (int ch = 1; ch <= MidiChannels; ++ch) {
        MidiDataChecked[ch] = true;
        MidiProgramSet[ch] = true;
        MidiDataMixer[ch] = 64;
    }
    MidiDataMixer[0] = 64;
}

// The song model as it is now, with the default bank.
TSongSnapshot Snapshot() {
    // A default-constructed image is enough here, because the events come from the table and not
    // from a file's bytes.
    static const TMidiData noImage;
    return TakeSongSnapshot(noImage, "");
}

// Each stroke's onset: the first frame above a tenth of the loudest level
// after 50 ms below it.
std::vector<int64_t> Onsets(const std::vector<int>& levels) {
    std::vector<int64_t> onsets;
    const int peak = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
    // Starting a full second back lets a stroke on frame 0 count, since the gap of Rate exceeds
    // Rate / 20.
    int64_t lastLoud = -Rate;
    for (size_t f = 0; f < levels.size(); ++f) {
        // With a peak of 20000 the threshold is 2000. The lower bound of 1 keeps an entirely
        // silent render from having onsets, as a threshold of 0 would accept its first frame.
        if (levels[f] < std::max(peak / 10, 1))
            continue;
        if (int64_t(f) - lastLoud > Rate / 20)
            onsets.push_back(int64_t(f));
        // Every loud frame moves this on, not just an onset, so a ringing stroke stays one onset.
        // Strokes that aren't separated by more than 50 ms of quiet merge into one.
        lastLoud = int64_t(f);
    }
    return onsets;
}

// The end of the range is clamped to the render's length, and a range that starts past it gives 0.
// A low result therefore proves silence only if the render is known to be long enough.
int Loudest(const std::vector<int>& levels, double fromSeconds, double toSeconds) {
    int loudest = 0;
    for (size_t f = size_t(fromSeconds * Rate); f < std::min(levels.size(), size_t(toSeconds * Rate)); ++f)
        loudest = std::max(loudest, levels[f]);
    return loudest;
}

// Gives each test a folder of its own, and skips the test when there is no sound font to render
// with.
class AudioExport : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        if (DefaultSoundFont().empty())
            GTEST_SKIP() << "no General MIDI SoundFont installed";
        // mkdtemp writes the folder's name over the X's, so the pattern has to be a modifiable
        // array.
        char pattern[] = "/tmp/velmora-export-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override {
        // TearDown also runs after SetUp has skipped the test, and then no folder was made.
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    // Exports the model as it stands at the call, so a test can change a setting between two calls
    // and compare the levels. Tests that need both results pass different names.
    std::vector<int> Render(const std::string& name = "song.wav") {
        const std::string path = (dir / name).string();
        EXPECT_EQ(ExportAudio(Snapshot(), path), "");
        return FrameLevels(ReadWav(path));
    }
};

// Wood-block strokes on channel 10 at the given ticks.
void Strokes(const std::vector<int64_t>& ticks) {
    std::vector<TEvent> events;
    int64_t at = 0;
    // The ticks must ascend by at least 10, or a delta turns negative, because each note ends 10
    // ticks after it starts. Ticks 0 and 100 give the deltas 0, 10, 90, 10.
    for (int64_t t : ticks) {
        events.push_back({t - at, MakeShortMessage(0x99, 76, 127)});
        events.push_back({10, MakeShortMessage(0x89, 76, 0)});
        at = t + 10;
    }
    LoadTable(events);
}

TEST(SongWalk, TimesFollowTheTempoChangesAndPercentFromTheFirstAudibleNote) {
    // A controller and 50 ticks of silence first; then a note, a tempo
    // change to 250000 µs per quarter after 96 ticks, and 96 ticks more.
    LoadTable({{0, MakeShortMessage(0xB0, 7, 100)},
               {50, MakeShortMessage(0x90, 60, 100)},
               {96, MakeShortMessage(0x00, InternalEventTempo, 1)},
               {0, MakeShortMessage(0x80, 60, 0)},
               {96, MakeShortMessage(0x90, 62, 100)}});
    Song().MidiTempos[1] = 250000;
    struct TTimes : TRenderTarget {
        std::vector<int64_t> ns;
        bool Send(int64_t at, TMidiShortMessage) override {
            ns.push_back(at);
            return true;
        }
    };
    for (const auto& [percent, scale] : {std::pair{100, 1.0}, std::pair{200, 0.5}, std::pair{150, 1 / 1.5}}) {
        MidiTempoProcent = percent;
        TTimes walk;
        const int64_t end = WalkSong(Snapshot(), walk);
        ASSERT_EQ(walk.ns.size(), 4u); // the internal event is not sent
        EXPECT_EQ(walk.ns[0], 0);
        EXPECT_EQ(walk.ns[1], 0);
        EXPECT_NEAR(double(walk.ns[2]), 500e6 * scale, 1);
        EXPECT_NEAR(double(walk.ns[3]), 750e6 * scale, 1);
        EXPECT_EQ(end, walk.ns[3]);
    }
    struct TStop : TRenderTarget {
        bool Send(int64_t, TMidiShortMessage) override { return false; }
    } stop;
    EXPECT_EQ(WalkSong(Snapshot(), stop), -1);
}

TEST_F(AudioExport, OnsetsLieWhereTheSongsScheduleWithinOneBlock) {
    // Ticks that fall between blocks: 0, 520.8, 1302.1 and 1734.4 ms.
    const std::vector<int64_t> ticks = {0, 100, 250, 333};
    Strokes(ticks);
    const std::vector<int64_t> onsets = Onsets(Render());
    ASSERT_EQ(onsets.size(), ticks.size());
    // Distances are measured from the first onset, so a delay common to all strokes cancels out.
    for (size_t i = 1; i < ticks.size(); ++i) {
        // Ticks to microseconds to frames: tick 100 is 100 * 500000 / 96 = 520833 µs, or 0.520833
        // * Rate frames.
        const double ideal = double(ticks[i]) * 500000.0 / 96.0 * Rate / 1e6;
        EXPECT_NEAR(double(onsets[i] - onsets[0]), ideal, Block) << "stroke " << i;
    }
}

TEST_F(AudioExport, AMutedChannelIsSilentAndTwiceTheTempoHalvesTheLength) {
    // Channel 1 from 0 to 0.5 s, channel 2 from 1.5 s to 2 s.
    LoadTable({{0, MakeShortMessage(0x90, 60, 100)},
               {96, MakeShortMessage(0x80, 60, 0)},
               {192, MakeShortMessage(0x91, 64, 100)},
               {96, MakeShortMessage(0x81, 64, 0)}});
    const std::vector<int> both = Render("both.wav");
    MidiDataChecked[2] = false;
    const std::vector<int> muted = Render("muted.wav");
    EXPECT_GT(Loudest(both, 1.55, 2.0), 1000);
    EXPECT_GT(Loudest(muted, 0.05, 0.5), 1000);
    // The bound is a twentieth of the unmuted level and not zero, which leaves room for any
    // remainder of channel 1's note.
    EXPECT_LT(Loudest(muted, 1.55, 2.0), Loudest(both, 1.55, 2.0) / 20);

    // 2 s of song and the 2 s tail; at 200 % 1 s of song.
    MidiDataChecked[2] = true;
    MidiTempoProcent = 200;
    const std::vector<int> fast = Render("fast.wav");
    // The tail doesn't scale with the tempo, so it is taken off before the lengths are compared:
    // about 4 s against 3 s in total, but 2 s against 1 s of song.
    const int64_t tail = int64_t(AudioExportTailSeconds) * Rate;
    EXPECT_NEAR(double(int64_t(fast.size()) - tail), double(int64_t(both.size()) - tail) / 2, 2 * Block);
    EXPECT_NEAR(double(int64_t(both.size()) - tail), 2.0 * Rate, 2 * Block);
}

TEST_F(AudioExport, ACancelledOrFailedExportLeavesTheOldFileUntouched) {
    Strokes({0, 100, 200, 300});
    const std::filesystem::path out = dir / "song.wav";
    std::ofstream(out) << "old";
    int calls = 0;
    // The callback returns true twice and false on its third call; the count below shows that it
    // isn't called again after that.
    EXPECT_EQ(ExportAudio(Snapshot(), out.string(), [&](double) { return ++calls < 3; }), "cancelled");
    EXPECT_EQ(calls, 3);
    // Still the three bytes of "old".
    EXPECT_EQ(std::filesystem::file_size(out), 3u);
    EXPECT_NE(ExportAudio(Snapshot(), (dir / "song.mp3").string()).find("is not known"), std::string::npos);
    EXPECT_NE(ExportAudio(Snapshot(), (dir / "missing" / "song.wav").string()).find("cannot be written"),
              std::string::npos);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 1); // no half-written file anywhere
    // Every extension gives its kind of file.
    for (const char* name : {"song.flac", "song.ogg"}) {
        EXPECT_EQ(ExportAudio(Snapshot(), (dir / name).string()), "") << name;
        EXPECT_GT(std::filesystem::file_size(dir / name), 1000u) << name;
    }
}

// A disk that fills up (here: a file-size limit, which fails writes as a full
// disk does) is said as a failed write, for every type, with nothing on
// standard output (libsndfile printed "Not a valid error number (-1).").
TEST_F(AudioExport, AWriteThatFailsIsSaidAsOneAndLeavesStandardOutputAlone) {
    Strokes({0, 100, 200, 300});
    const struct {
        const char* name;
        rlim_t limit; // at the header already, or in the sound
    } cases[] = {{"song.wav", 20}, {"song.wav", 100000}, {"song.flac", 2000}, {"song.ogg", 2000}};
    for (const auto& c : cases) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], STDOUT_FILENO);
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string why = ExportAudio(Snapshot(), (dir / c.name).string());
            std::fprintf(stderr, "%s\n", why.c_str());
            _exit(why.rfind("the file could not be written (File too large)", 0) == 0 ? 0 : 1);
        }
        close(out[1]);
        std::string printed;
        char buffer[256];
        for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
            printed.append(buffer, size_t(got));
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " " << c.limit;
        EXPECT_EQ(printed, "") << c.name << " " << c.limit;
        EXPECT_FALSE(std::filesystem::exists(dir / c.name)) << c.name;
    }
}

// Once its snapshot is taken, an export is the song it was taken of: another
// song loaded and every setting changed meanwhile (as the window thread may
// do while an export renders) change neither the walk nor the sound.
TEST_F(AudioExport, TheRenderReadsOnlyItsSnapshot) {
    LoadTable({{0, MakeShortMessage(0x00, InternalEventTempo, 1)},
               {0, MakeShortMessage(0xC0, 5)},
               {0, MakeShortMessage(0xB1, 10, 90)},
               {0, MakeShortMessage(0x90, 60, 100)},
               {0, MakeShortMessage(0x91, 62, 90)},
               {0, MakeShortMessage(0x92, 64, 80)},
               {48, MakeShortMessage(0x80, 60, 0)},
               {0, MakeShortMessage(0x81, 62, 0)},
               {0, MakeShortMessage(0x82, 64, 0)},
               {48, MakeShortMessage(0x99, 36, 100)},
               {24, MakeShortMessage(0x89, 36, 0)}});
    Song().MidiTempos[1] = 400000;
    MidiTempoProcent = 150;
    MidiTranspose = 2;
    MidiDataMixer[0] = 70;
    MidiDataMixer[1] = 100;
    MidiDataChecked[3] = false;
    MidiDataRhythm[2] = true;
    MidiDataComboBoxValue[1] = 40;
    MidiDataComboBoxChanged[1] = true;
    MidiDataPanorama[2] = 20;
    MidiDataPanoramaChanged[2] = true;
    MidiProgramSet[4] = false;
    static TMidiData image;
    image.Length = 0;
    for (uint8_t b : {'M', 'T', 'h', 'd'})
        image.Append(b);

    struct TCollect : TRenderTarget {
        std::vector<std::pair<int64_t, uint32_t>> sent;
        bool Send(int64_t ns, TMidiShortMessage m) override {
            sent.emplace_back(ns, m.Value);
            return true;
        }
    };
    const TSongSnapshot song = TakeSongSnapshot(image, "");
    TCollect before;
    WalkSong(song, before);
    ASSERT_GT(before.sent.size(), 10u);
    const std::string first = (dir / "first.wav").string(), second = (dir / "second.wav").string();
    ASSERT_EQ(ExportAudio(song, first), "");

    // Another song, and every value the snapshot holds changed.
    LoadTable({{0, MakeShortMessage(0x93, 70, 127)}, {480, MakeShortMessage(0x83, 70, 0)}});
    for (int64_t& tempo : Song().MidiTempos)
        tempo = 100000;
    Song().MidiDivision = 480;
    MidiTempo = 300000;
    MidiTempoProcent = 50;
    MidiTranspose = -5;
    for (int ch = 0; ch <= MidiChannels; ++ch) {
        MidiDataMixer[ch] = 127;
        MidiDataChecked[ch] = ch == 4;
        MidiDataRhythm[ch] = !MidiDataRhythm[ch];
        MidiDataPanorama[ch] = 100;
        MidiDataComboBoxValue[ch] = 77;
        MidiDataPanoramaChanged[ch] = !MidiDataPanoramaChanged[ch];
        MidiDataComboBoxChanged[ch] = !MidiDataComboBoxChanged[ch];
        MidiProgramSet[ch] = !MidiProgramSet[ch];
    }
    image.Data[0] = 'X';
    image.Length = 0;

    TCollect after;
    WalkSong(song, after);
    EXPECT_EQ(after.sent, before.sent);
    EXPECT_EQ(song.MidiImage, (std::vector<uint8_t>{'M', 'T', 'h', 'd'}));
    ASSERT_EQ(ExportAudio(song, second), "");
    const TWav a = ReadWav(first), b = ReadWav(second);
    ASSERT_GT(a.samples.size(), size_t(Rate));
    EXPECT_TRUE(a.samples == b.samples) << "the two renders of one snapshot differ";
}

// A render from a start time sounds as the same stretch of the whole song's
// render: the state in force there (program, pan, volume, bend range and
// bend, pedal) is sent first, and the notes follow at their times. Per 50 ms
// after the first attack, each side's level is within 1 dB and the pitch
// (zero crossings) within 3 %.
TEST_F(AudioExport, ARenderFromAStartTimeSoundsAsTheSameStretchOfTheWholeSong) {
    std::vector<TEvent> song = {{0, MakeShortMessage(0xC0, 19)},       // church organ
                                {0, MakeShortMessage(0xB0, 10, 0)},    // hard left
                                {0, MakeShortMessage(0xB0, 7, 90)},    //
                                {0, MakeShortMessage(0xB0, 101, 0)},   // bend range 12
                                {0, MakeShortMessage(0xB0, 100, 0)},   //
                                {0, MakeShortMessage(0xB0, 6, 12)},    //
                                {0, MakeShortMessage(0xE0, 0, 0x50)},  // three half tones up
                                {0, MakeShortMessage(0xB0, 64, 127)}}; // sustain
    int64_t tick = 0, last = 0;
    auto at = [&](int64_t t, TMidiShortMessage m) {
        song.push_back({t - last, m});
        last = t;
    };
    for (int i = 0; i < 8; ++i) {
        tick = i * 96; // a note every 500 ms, with a rest from 1 s to 2 s
        if (i == 3) {
            at(300, MakeShortMessage(0xB0, 64, 0)); // the pedal let go in the rest, held again at 2 s
            continue;
        }
        if (i == 4)
            at(tick, MakeShortMessage(0xB0, 64, 127));
        at(tick, MakeShortMessage(0x90, uint8_t(60 + (i % 4) * 2), 100));
        at(tick + 80, MakeShortMessage(0x80, uint8_t(60 + (i % 4) * 2), 0));
    }
    LoadTable(song);
    TSongOutput whole(Snapshot()), part(Snapshot());
    part.StartMs = 2000;
    const std::string wholePath = (dir / "whole.wav").string(), partPath = (dir / "part.wav").string();
    ASSERT_EQ(ExportAudio(whole, wholePath), "");
    ASSERT_EQ(ExportAudio(part, partPath), "");
    const TWav a = ReadWav(wholePath), b = ReadWav(partPath);
    ASSERT_EQ(a.channels, 2);
    const size_t offset = size_t(2 * Rate), window = Rate / 20;
    ASSERT_GT(b.samples.size() / 2, size_t(2 * Rate));
    ASSERT_GE(a.samples.size() / 2, offset + b.samples.size() / 2 - window);
    struct TStats {
        double rms[2] = {};
        int crossings = 0;
    };
    auto stats = [&](const TWav& w, size_t from) {
        TStats s;
        for (size_t f = from; f < from + window; ++f)
            for (int c = 0; c < 2; ++c) {
                const double v = w.samples[2 * f + size_t(c)];
                s.rms[c] += v * v;
                if (c == 0 && f > from && (v >= 0) != (w.samples[2 * (f - 1)] >= 0))
                    ++s.crossings;
            }
        for (double& r : s.rms)
            r = std::sqrt(r / double(window));
        return s;
    };
    int compared = 0;
    // From 300 ms after the start (the first attack) to the last note's end.
    for (size_t f = Rate * 3 / 10; f + window < size_t(Rate) * 19 / 10; f += window) {
        const TStats x = stats(a, offset + f), y = stats(b, f);
        SCOPED_TRACE(double(f) / Rate);
        ASSERT_GT(x.rms[0], 100.0); // the organ sounds on the left
        for (int c = 0; c < 2; ++c) {
            if (x.rms[c] > 30) {
                EXPECT_NEAR(20 * std::log10(y.rms[c] / x.rms[c]), 0.0, 1.0) << "side " << c;
            }
        }
        EXPECT_LT(x.rms[1], x.rms[0] / 4); // hard left in both (the reverb spreads a little)
        EXPECT_LT(y.rms[1], y.rms[0] / 4);
        EXPECT_NEAR(double(y.crossings), double(x.crossings), 0.03 * x.crossings + 2);
        ++compared;
    }
    EXPECT_GT(compared, 20);
}

// Exactly six hours is still accepted, with an empty string for no problem. One nanosecond more is
// refused, and the message cuts the length down to whole seconds. 24 * 3600 + 61 s reads 24:01:01.
TEST(AudioExportLength, ASongOfMoreThanSixHoursIsRefusedWithItsLength) {
    constexpr int64_t Second = 1000000000;
    const struct {
        int64_t ns;
        const char* problem;
    } cases[] = {
        {0, ""},
        {6 * 3600 * Second, ""},
        {6 * 3600 * Second + 1, "the song lasts 6:00:00, longer than the 6 hours an audio export takes"},
        {(24 * 3600 + 61) * Second, "the song lasts 24:01:01, longer than the 6 hours an audio export takes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioExportLengthProblem(c.ns), c.problem) << c.ns;
}

TEST_F(AudioExport, ALongSongAndAWavIntoAStreamAreRefusedBeforeAnythingIsWritten) {
    // One note ended 2^27 ticks later at the slowest tempo: a day of sound.
    LoadTable({{0, MakeShortMessage(0x90, 60, 100)}, {int64_t(1) << 27, MakeShortMessage(0x80, 60, 0)}});
    MidiTempo = 0xFFFFFF;
    EXPECT_EQ(ExportAudio(Snapshot(), (dir / "day.wav").string()),
              "the song lasts 24:00:00, longer than the 6 hours an audio export takes");

    // A FIFO takes FLAC and Ogg Vorbis as they are written, not WAV.
    Strokes({0, 100});
    const std::filesystem::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The path uses the FIFO as if it were a folder, so the system's own reason appears in the
    // message.
    EXPECT_EQ(ExportAudio(Snapshot(), fifo.string() + "/../fifo.wav"),
              "\"" + fifo.string() + "/../fifo.wav\" cannot be reached (Not a directory)");
    // The links give one FIFO two extensions: the kind of file follows the link's name, while the
    // bytes go to what it points to.
    std::filesystem::create_symlink(fifo, dir / "fifo.wav");
    std::filesystem::create_symlink(fifo, dir / "fifo.flac");
    EXPECT_EQ(ExportAudio(Snapshot(), (dir / "fifo.wav").string()),
              "a WAV file cannot be written into a FIFO or device; use .flac or .ogg");
    uintmax_t received = 0;
    // Opening a FIFO for writing normally blocks until someone opens it for reading, so the reader
    // has to run beside the export. It reaches its end once the writing side is closed.
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        received = uintmax_t(std::distance(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    });
    EXPECT_EQ(ExportAudio(Snapshot(), (dir / "fifo.flac").string()), "");
    // Joining comes before the check, because the thread sets the count only when it has read
    // everything.
    reader.join();
    EXPECT_GT(received, 1000u);
    // The export wrote through the link and did not put a regular file in the FIFO's place.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++entries;
    // The refused day.wav would show up here as a fourth entry.
    EXPECT_EQ(entries, 3); // the FIFO and its two links
}

TEST_F(AudioExport, ASignalCancelsACommandLineExportAndLeavesNothing) {
    // An hour of song, exported in a process of its own (started afresh,
    // so that nothing of this one's threads carries over); SIGTERM comes
    // once the render has begun.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Points the user's data folder at the test's own, so that no options from the real one take
    // part.
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    const std::string song = (dir / "hour.mid").string();
    // Without a tempo event a MIDI file runs at 500000 µs per quarter, so 96 * 7200 ticks are 7200
    // quarters, or 3600 s.
    WriteFile(song, Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(96 * 7200, {0x80, 60, 0})));
    const std::string out = (dir / "hour.flac").string();
    // The fresh files beside the target, and the bytes written into them.
    auto partFiles = [&](uintmax_t* bytes = nullptr) {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().find(".part-") != std::string::npos) {
                ++n;
                if (bytes)
                    *bytes = e.file_size();
            }
        return n;
    };
    auto exportAndSignal = [&] {
        std::thread signaller([&] {
            uintmax_t written = 0;
            // Waits until a part file holds some bytes, so the signal meets a render under way. It
            // gives up after 3000 waits of 10 ms, about 30 s, and sends the signal anyway.
            for (int i = 0; i < 3000 && (partFiles(&written) == 0 || written == 0); ++i)
                usleep(10000);
            kill(getpid(), SIGTERM);
        });
        // Nothing joins this thread, since _exit below ends the whole process. The variables it
        // refers to stay alive because this lambda never returns.
        signaller.detach();
        _exit(ExportFromCommandLine("--export-audio", out, song));
    };
    // Without a terminal, progress comes as plain lines.
    EXPECT_EXIT(exportAndSignal(), testing::ExitedWithCode(128 + SIGTERM),
                "^velmora: rendering 0%\n(velmora: rendering [0-9]+%\n)*velmora: \"[^\"]*\" was not written: "
                "the export was cancelled\n$");
    EXPECT_EQ(partFiles(), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    unsetenv("XDG_DATA_HOME");
}

TEST_F(AudioExport, TheCommandLineRendersWithTheSongsOptions) {
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    const std::string song = (dir / "song.mid").string();
    WriteFile(song, Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 100}) + Ev(96, {0x80, 60, 0})));
    // The song's options file mutes channel 1.
    TOptionSlots slots;
    slots.Slot[1] = slots.Slot[75] = OptionsMarker;
    // Channel ch sits in slot 1 + ch, so channel 1 is slot 2; 0 mutes it and 1 leaves it on.
    for (int ch = 1; ch <= MidiChannels; ++ch)
        slots.Slot[1 + ch] = ch == 1 ? 0 : 1;
    for (int i = 0; i <= MidiChannels; ++i)
        slots.Slot[50 + i] = 64;
    slots.Slot[69] = 100;
    // The profile's path is asked for after XDG_DATA_HOME is set, so that this file and the
    // export's lookup use the same folder.
    ASSERT_EQ(WriteOptionsFile(GetUserProfile(song), slots), "");
    const std::string out = (dir / "song.wav").string();
    EXPECT_EQ(ExportFromCommandLine("--export-audio", out, song), 0);
    const std::vector<int> levels = FrameLevels(ReadWav(out));
    // The song lasts 0.5 s and its tail 2 s. A muted song keeps its length, so the silence checked
    // next isn't that of an empty file.
    EXPECT_GT(levels.size(), size_t(2 * Rate));
    EXPECT_LT(Loudest(levels, 0, 1), 50);
    unsetenv("XDG_DATA_HOME");
}

} // namespace
