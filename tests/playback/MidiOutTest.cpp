// The audio glue and the FluidSynth synthesizer behind it.
#include "CaptureSink.h"
#include "playback/FluidSynthOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace {

// The expected log holds one note on, one bank load, 16 bank selects and 2048 note offs (128
// pitches on 16 channels). In the last block the channel runs fastest: entry i = 37 is status
// 0x85, pitch 2, so a pitch is released on all 16 channels before the next pitch begins.
TEST(MidiOutGlue, ResetLoadsTheBankThenSendsBankSelectAndNoteOffNoteByNote) {
    TCaptureSink sink;
    MidiOutShortMsg(0x90, 60, 100, 0);
    MidiOutReset("/banks/Strings.sf2");
    const std::vector<TCaptured> log = sink.Log();
    ASSERT_EQ(log.size(), 2u + 16 + 2048);
    EXPECT_EQ(log[0], Msg(0x90, 60, 100));
    EXPECT_EQ(log[1], (TCaptured{true, "/banks/Strings.sf2"}));
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(log[2 + c], Msg(uint8_t(0xB0 + c), 0, 0));
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(log[18 + i], Msg(uint8_t(0x80 + i % 16), uint8_t(i / 16), 0)) << i;
    EXPECT_EQ(MidiOutBank(), "/banks/Strings.sf2");
    // A null path is recorded as an empty one, and the remembered bank is cleared with it. Index
    // 2066 is the first entry after those of the first reset.
    MidiOutReset(nullptr);
    EXPECT_EQ(sink.Log()[2 + 16 + 2048], (TCaptured{true, ""}));
    EXPECT_EQ(MidiOutBank(), "");
}

// Zero and negative waits must both return at once. The one-second limit is loose, so a busy
// machine does not fail the test.
TEST(MidiOutGlue, DeltaZeroDoesNotWait) {
    auto start = std::chrono::steady_clock::now();
    MidiDelta(0);
    MidiDelta(-5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// ---------------------------------------------------------------- FluidSynth

class FluidSynth : public ::testing::Test {
protected:
    // One synthesizer for the suite: loading the General MIDI SoundFont takes
    // most of a second. Its output is the file driver, so that the test does
    // not depend on a sound card.
    static void SetUpTestSuite() {
        // The process id keeps test programs running at the same time from writing to one file.
        wav = std::filesystem::temp_directory_path() / ("velmora-synth-" + std::to_string(getpid()) + ".wav");
        // The variable must be set before the constructor runs, and it is removed right after, so
        // that synthesizers created later in this process do not inherit the file driver.
        setenv("VELMORA_SYNTH_SETTINGS", ("audio.driver=file;audio.file.name=" + wav.string()).c_str(), 1);
        synth = new TFluidSynthOut(nullptr);
        unsetenv("VELMORA_SYNTH_SETTINGS");
    }
    static void TearDownTestSuite() {
        // The synthesizer goes first, because its file driver writes to the file until it is
        // deleted.
        delete synth;
        std::filesystem::remove(wav);
    }
    // Skipping here keeps the test bodies from running without a bank; SoundFontId() relies on one
    // being loaded.
    void SetUp() override {
        if (DefaultSoundFont().empty())
            GTEST_SKIP() << "no General MIDI SoundFont installed";
    }
    static int Voices() { return fluid_synth_get_active_voice_count(synth->Synth()); }
    // Silenced voices are freed by the audio output's next rendering.
    static int VoicesOnceRendered() {
        // Polls for at most 200 times 10 ms, about two seconds, then returns what is left, so a
        // failure shows how many voices remained.
        for (int i = 0; i < 200 && Voices() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Voices();
    }
    // FluidSynth gives a newly loaded font a new id, so an unchanged id proves that no reload took
    // place. Index 0 is the top of the font stack.
    static int SoundFontId() { return fluid_sfont_get_id(fluid_synth_get_sfont(synth->Synth(), 0)); }

    static inline TFluidSynthOut* synth = nullptr;
    static inline std::filesystem::path wav;
};

TEST_F(FluidSynth, PlaysTheDefaultInstrumentsAndAResetSilencesThem) {
    EXPECT_EQ(synth->LoadedSoundFont(), std::filesystem::canonical(DefaultSoundFont()).string());
    EXPECT_TRUE(synth->HasAudioOutput());
    // Program 40 differs from the 0 expected at the end, so the final check can only pass if the
    // reset restored the program.
    synth->ShortMsg(0xC0, 40, 0, 0);
    synth->ShortMsg(0x90, 60, 100, 0);
    synth->ShortMsg(0x99, 36, 100, 0);
    EXPECT_GT(Voices(), 0);
    int id = SoundFontId();
    synth->Reset(nullptr);
    EXPECT_EQ(VoicesOnceRendered(), 0);
    EXPECT_EQ(SoundFontId(), id); // the same bank is not loaded again
    // Starting at -1 keeps a failed query from passing as program 0.
    int program = -1, bank = -1, sfont = -1;
    fluid_synth_get_program(synth->Synth(), 0, &sfont, &bank, &program);
    EXPECT_EQ(program, 0);
}

TEST_F(FluidSynth, AMissingOrForeignBankLeavesTheDefaultInstruments) {
    const std::filesystem::path text = std::filesystem::temp_directory_path() / "velmora-not-a-bank.sf2";
    std::ofstream(text) << "RIFF but not really a SoundFont";
    const std::string realPath = std::filesystem::canonical(DefaultSoundFont()).string();
    int id = SoundFontId();
    // The cases are a missing file, a text file that merely begins like a bank, an empty path, and
    // the default bank under its resolved path. The id is taken once before the loop, so a reload
    // in one case would also show in those after it.
    for (const std::string& path : {std::string("/no/such/bank.sf2"), text.string(), std::string(""), realPath}) {
        SCOPED_TRACE(path);
        // A note sounds before the reset, so that the later count of 0 voices shows it was
        // silenced.
        synth->ShortMsg(0x90, 60, 100, 0);
        synth->Reset(path.c_str());
        EXPECT_EQ(SoundFontId(), id);
        EXPECT_EQ(VoicesOnceRendered(), 0);
        // A count of one shows that no second bank was stacked on the default.
        EXPECT_EQ(fluid_synth_sfcount(synth->Synth()), 1);
    }
    std::filesystem::remove(text);
}

TEST_F(FluidSynth, MessagesThatAreNotForTheSynthesizerChangeNothing) {
    // The tests share one synthesizer, so voices and programs left by an earlier test are cleared
    // first.
    synth->Reset(nullptr);
    ASSERT_EQ(VoicesOnceRendered(), 0);
    // Internal events, system messages and data bytes out of range.
    for (uint8_t status : {0x00, 0x01, 0x7F, 0xF0, 0xFF})
        synth->ShortMsg(status, 1, 2, 3);
    // Data bytes end at 127: this pitch, the next line's velocity and the program 128 after it are
    // all too large.
    synth->ShortMsg(0x90, 200, 100, 0);
    synth->ShortMsg(0x90, 60, 200, 0);
    synth->ShortMsg(0xC0, 128, 0, 0);
    EXPECT_EQ(Voices(), 0);
    int program = -1, bank = -1, sfont = -1;
    fluid_synth_get_program(synth->Synth(), 0, &sfont, &bank, &program);
    EXPECT_EQ(program, 0);
    // Every kind of channel message reaches the synthesizer.
    synth->ShortMsg(0xB1, 7, 33, 0);
    // The second data byte carries the upper seven bits of the bend: 0x50 << 7 is 10240, above the
    // centre of 8192.
    synth->ShortMsg(0xE1, 0, 0x50, 0);
    int value = -1;
    fluid_synth_get_cc(synth->Synth(), 1, 7, &value);
    EXPECT_EQ(value, 33);
    fluid_synth_get_pitch_bend(synth->Synth(), 1, &value);
    EXPECT_EQ(value, 0x50 << 7);
}

TEST(SynthSettings, NumbersOutsideTheirRangeAreRefused) {
    // "nan" once crashed FluidSynth inside the chorus; a gain of nan played
    // full-scale noise.
    fluid_settings_t* settings = new_fluid_settings();
    const struct {
        const char* pair;
        const char* why; // "" when it applies
    } cases[] = {
        {"synth.chorus.depth=nan", "not a number from 0 to 256"},
        {"synth.gain=nan", "not a number from 0 to 10"},
        {"synth.gain=inf", "not a number from 0 to 10"},
        {"synth.gain=-1", "not a number from 0 to 10"},
        {"synth.gain=11", "not a number from 0 to 10"},
        {"synth.gain=10", ""},
        {"synth.polyphony=0", "not a whole number from 1 to 65535"},
        {"synth.polyphony=99999999999999999999", "not a whole number from 1 to 65535"},
        {"synth.polyphony=256", ""},
    };
    for (const auto& c : cases) {
        // The rows share one settings object, so an applied value stays in force for the rows
        // after it. The 20-digit polyphony is too large even for 64 bits and must be reported like
        // any other number out of range.
        const std::vector<std::string> reports = ApplySynthSettings(settings, c.pair);
        if (*c.why)
            EXPECT_EQ(reports, std::vector<std::string>{"velmora: synthesizer setting \"" + std::string(c.pair) +
                                                        "\" skipped: " + c.why});
        else
            EXPECT_TRUE(reports.empty()) << c.pair << ": " << reports[0];
    }
    // The row with gain 10 is the last to touch the gain, so reading 10.0 shows that the upper
    // limit itself is accepted and stored.
    double gain = 0;
    fluid_settings_getnum(settings, "synth.gain", &gain);
    EXPECT_EQ(gain, 10.0);
    delete_fluid_settings(settings);
}

TEST(SynthSettings, GoodPairsApplyBadOnesAreReportedAndSkipped) {
    fluid_settings_t* settings = new_fluid_settings();
    // Spaces around a pair are ignored and the empty pair in ";;" is not reported. Refused values
    // for polyphony and driver are followed by good ones, which must still apply; the reports keep
    // the order of the pairs.
    const std::vector<std::string> reports = ApplySynthSettings(
        settings, " synth.gain=0.5 ; no.such.setting=1;synth.polyphony=many;synth.polyphony=32;"
                  "audio.driver=nonesuch;audio.driver=file;audio.file.name=/tmp/x.wav;garbage;;synth.reverb.active=no");
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "velmora: synthesizer setting \"no.such.setting=1\" skipped: unknown name",
                           "velmora: synthesizer setting \"synth.polyphony=many\" skipped: not a whole number from 1 "
                           "to 65535",
                           "velmora: synthesizer setting \"audio.driver=nonesuch\" skipped: bad value",
                           "velmora: synthesizer setting \"garbage\" skipped: no '=' in it",
                       }));
    double gain = 0;
    // Reverb starts at 1, so the 0 expected below has to come from the setting "no".
    int polyphony = 0, reverb = 1;
    char driver[32] = {};
    fluid_settings_getnum(settings, "synth.gain", &gain);
    fluid_settings_getint(settings, "synth.polyphony", &polyphony);
    fluid_settings_getint(settings, "synth.reverb.active", &reverb);
    fluid_settings_copystr(settings, "audio.driver", driver, sizeof driver);
    EXPECT_DOUBLE_EQ(gain, 0.5);
    EXPECT_EQ(polyphony, 32);
    EXPECT_EQ(reverb, 0);
    EXPECT_STREQ(driver, "file");
    delete_fluid_settings(settings);
}

} // namespace
