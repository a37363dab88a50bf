// The real synthesizer with the system's General MIDI bank, its samples
// loaded when an instrument is selected: after a load every instrument the
// song can ask for is already in memory, so that neither the song's program
// changes nor a drop-down's instrument read the bank file while it plays.
#include "control/SongControl.h"
#include "control/StripControl.h"
#include "control/Transport.h"
#include "musicxml/ScoreSupport.h"
#include "playback/MidiOut.h"
#include "playback/SoundFonts.h"
#include "playback/UnitMidiPlay.h"
#include "support/LoadStep.h"
#include "support/SmfBytes.h"
#include "support/WavFile.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int Rate = 48000;

// Channel 1: the violin, a legato line of quarters (500 ms) for three
// seconds. Channel 2: the flute, then the trumpet from the second beat.
// Channel 3: bank 5, which the bank lacks, with the organ. Channel 10: the
// TR-808 kit. Channel 4 plays without a program change.
const Bytes ShortSong = [] {
    Bytes events = Ev(0, {0xC0, 40}) + Ev(0, {0xC1, 73}) + Ev(0, {0xB2, 0, 5}) + Ev(0, {0xC2, 19}) + Ev(0, {0xC9, 25}) +
                   Ev(0, {0x93, 48, 80}) + Ev(0, {0x99, 36, 100}) + Ev(0, {0x91, 72, 60});
    for (int i = 0; i < 6; ++i) {
        events = events + Ev(0, {0x90, uint8_t(60 + i % 3), 100}) + Ev(96, {0x80, uint8_t(60 + i % 3), 0});
        if (i == 0)
            events = events + Ev(0, {0xC1, 56});
    }
    return Header(0, 1, 96) + Track(events + Ev(0, {0x83, 48, 0}) + Ev(0, {0x81, 72, 0}));
}();

// Counts the bytes the synthesizer reads from SoundFont files.
class TCountingReader : public TSoundFontReader {
public:
    int64_t Read(void* buffer, int64_t count, void* file) override {
        const int64_t got = TSoundFontReader::Read(buffer, count, file);
        bytes_ += got;
        return got;
    }
    int64_t Bytes() const { return bytes_.load(); }

private:
    std::atomic<int64_t> bytes_{0};
};

TCountingReader Counting;

int64_t SoundFontBytesRead() { return Counting.Bytes(); }

class Resident : public ScoreFixture {
public:
    std::string wav;
    void SetUp() override {
        ScoreFixture::SetUp();
        if (DefaultSoundFont().empty())
            GTEST_SKIP() << "no General MIDI SoundFont installed";
        SetSoundFontReader(&Counting); // before the synthesizer loads its bank
        wav = (dir / "out.wav").string();
        RenderSynthesizerTo(wav);
    }
    // A load as the status timer starts it, and the wait for its instruments.
    void LoadSong() {
        const std::string path = (dir / "song.mid").string();
        WriteFile(path, ShortSong);
        window = std::make_unique<RecordingWindow>();
        FileName = path;
        SetSystemState(MidiStarting);
        ASSERT_EQ(LoadStepToEnd(*loader).Outcome, TLoadOutcome::Loaded);
        MidiOutWaitUntilKept();
    }
};

TEST_F(Resident, AfterALoadTheSongsInstrumentsReadNothing) {
    MidiOutReset(nullptr);
    LoadSong();
    const int64_t before = SoundFontBytesRead();
    ASSERT_GT(before, 0) << "the bank is read through the counting reader";

    // The song's programs, in its banks, the drop-downs' on every channel it
    // plays, the kits on channel 10.
    MidiOutShortMsg(0xB2, 0, 5, 0);
    for (uint8_t program : {40, 73, 56, 19, 0, 53, 68, 41, 115})
        for (uint8_t ch : {0, 1, 2, 3})
            MidiOutShortMsg(uint8_t(0xC0 | ch), program, 0, 0);
    for (uint8_t kit : {25, 0, 53})
        MidiOutShortMsg(0xC9, kit, 0, 0);
    EXPECT_EQ(SoundFontBytesRead(), before);

    // An instrument the song cannot ask for is read when it is selected.
    MidiOutShortMsg(0xC0, 100, 0, 0);
    EXPECT_GT(SoundFontBytesRead(), before);
    MidiOutClose();
}

TEST_F(Resident, AnInstrumentChosenWhilePlayingSoundsWithoutAGap) {
    SetSystemState(MidiEmpty);
    MidiPlay::Start();
    for (int i = 0; i < 500 && MidiOutSampleClock() < 0; ++i)
        std::this_thread::sleep_for(10ms);
    LoadSong();
    SetSystemState(MidiUp);
    for (int ch = 1; ch <= MidiChannels; ++ch)
        StripStep(ch, Song().MidiData); // as the status timer does
    const int64_t before = SoundFontBytesRead();
    TransportPlay();
    std::this_thread::sleep_for(1200ms);
    const int64_t changed = MidiOutSampleClock();
    StripEntryChosen(1, 3); // the oboe for the violin
    StripEntryChosen(2, 1); // the piano for the trumpet
    std::this_thread::sleep_for(2500ms);
    TransportStop();
    std::this_thread::sleep_for(200ms);
    MidiOutClose();
    EXPECT_EQ(SoundFontBytesRead(), before) << "nothing is read from the bank while the song plays";

    // The legato line sounds on through the change: no 10 ms without sound
    // from half a second before it to a second after.
    const std::vector<int> levels = FrameLevels(ReadWav(wav));
    ASSERT_GE(changed, 0) << "the synthesizer offers no sample clock";
    const size_t from = size_t((changed / 1000000 - 500) * Rate / 1000), to = from + Rate * 3 / 2;
    ASSERT_GT(levels.size(), to);
    size_t quiet = 0, longest = 0;
    for (size_t f = from; f < to; ++f) {
        quiet = levels[f] < 300 ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    EXPECT_LT(longest, size_t(Rate / 100)) << "a gap of " << longest * 1000 / Rate << " ms";
}

} // namespace
