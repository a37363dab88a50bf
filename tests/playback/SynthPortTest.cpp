// The synthesizer as a song's standard reads it: bank selects by standard,
// drum parts switched by bank and by SysEx, the standards' resets, master
// volume and master tuning, with FluidSynth and the system's SoundFont.
#include "playback/FluidSynthOut.h"
#include "playback/SoundFonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// Appends one int at a time because a string literal would end at its first 0x00, and GsReset
// holds one in its middle. The cast keeps the low eight bits, so 0xF0 arrives as the byte F0
// whether char is signed or not.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}

// The byte before F7 is the GS checksum: address, data and checksum add up to a multiple of 128.
// Here 0x40 + 0x00 + 0x7F + 0x00 = 191, and 191 + 65 (0x41) = 256; for GsRhythm11 it is 113 + 15 =
// 128. A changed data byte needs a new checksum.
const std::string GsReset = Bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
const std::string XgOn = Bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
const std::string GmOn = Bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
// Part 11 (channel 11) a rhythm part, as GS songs set it.
const std::string GsRhythm11 = Bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x02, 0x0F, 0xF7});
// XG part 5 (channel 5) in drum mode.
const std::string XgDrum5 = Bytes({0xF0, 0x43, 0x10, 0x4C, 0x08, 0x04, 0x07, 0x01, 0xF7});

class SynthPort : public ::testing::Test {
protected:
    void SetUp() override {
        settings = new_fluid_settings();
        // Has to come before new_fluid_synth, which builds the synthesizer from these settings.
        SetSongSynthSettings(settings);
        synth = new_fluid_synth(settings);
        // A fatal failure here, like the skip below, leaves SetUp and keeps the test body from
        // running, but googletest still calls TearDown, which must therefore cope with a null
        // synth.
        ASSERT_NE(synth, nullptr);
        const std::string font = DefaultSoundFont();
        if (font.empty() || fluid_synth_sfload(synth, font.c_str(), 1) == FLUID_FAILED)
            GTEST_SKIP() << "no General MIDI SoundFont";
    }
    void TearDown() override {
        if (synth)
            delete_fluid_synth(synth);
        // Deleted last, since a FluidSynth synthesizer needs its settings for as long as it lives.
        delete_fluid_settings(settings);
    }
    // The bank and program channel ch (0..15) plays after a program change.
    std::pair<int, int> Selected(TSynthPort& port, int ch, int program) {
        // A bank select takes hold with the next program change, so one is sent first. The answer
        // then comes from the synthesizer and not from the port, which shows what really got
        // through.
        port.Short(uint8_t(0xC0 | ch), uint8_t(program), 0);
        int font = 0, bank = 0, preset = 0;
        fluid_synth_get_program(synth, ch, &font, &bank, &preset);
        return {bank, preset};
    }
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
};

TEST_F(SynthPort, BankSelectsAndDrumPartsFollowTheStandard) {
    // ch counts from 0 while the names count from 1: "channel 10" is ch 9. Bank 128 is where
    // FluidSynth keeps the drum kits.
    struct TCase {
        const char* name;
        TMidiStandard standard;
        std::function<void(TSynthPort&)> send;
        int ch, bank;
    };
    // Controller 0 carries the high byte of a bank select and controller 32 the low byte. The
    // arguments are captured by copy because the message is sent later, from the loop over the
    // cases.
    const auto cc = [](int ch, int c, int v) {
        return [=](TSynthPort& p) { p.Short(uint8_t(0xB0 | ch), uint8_t(c), uint8_t(v)); };
    };
    const auto both = [](auto a, auto b) {
        return [=](TSynthPort& p) {
            a(p);
            b(p);
        };
    };
    // The same two controllers give different banks by standard: high 8 and low 3 select bank 8 in
    // GS, while high 0 and low 3 select bank 3 in XG.
    const TCase cases[] = {
        {"GS: the high byte is the bank", MidiStandardGS, both(cc(2, 0, 8), cc(2, 32, 3)), 2, 8},
        {"GM as FluidSynth's player reads it", MidiStandardGM, cc(2, 0, 8), 2, 8},
        {"channel 10 plays drum kits", MidiStandardGS, cc(9, 0, 0), 9, 128},
        {"XG: the low byte is the bank", MidiStandardXG, both(cc(2, 0, 0), cc(2, 32, 3)), 2, 3},
        {"XG: high byte 127 makes a drum part", MidiStandardXG, cc(1, 0, 127), 1, 128},
        {"XG: high byte 0 makes channel 10 melodic", MidiStandardXG, cc(9, 0, 0), 9, 0},
        {"GM2: 120 makes a drum part", MidiStandardGM2, cc(3, 0, 120), 3, 128},
        {"GM2: 121 with its low byte", MidiStandardGM2, both(cc(3, 0, 121), cc(3, 32, 2)), 3, 2},
        {"GS rhythm part on channel 11", MidiStandardGS, [](TSynthPort& p) { p.SysEx(GsRhythm11); }, 10, 128},
        {"XG drum part on channel 5", MidiStandardXG, [](TSynthPort& p) { p.SysEx(XgDrum5); }, 4, 128},
        {"a GS reset makes channel 11 melodic again", MidiStandardGS,
         [](TSynthPort& p) {
             // The rhythm part is set first so that the reset has something to undo: without the
             // reset this row would end on bank 128, as the GS rhythm row above does.
             p.SysEx(GsRhythm11);
             p.SysEx(GsReset);
         },
         10, 0},
        {"an XG reset brings channel 10 back as drums", MidiStandardXG,
         [&](TSynthPort& p) {
             cc(9, 0, 0)(p);
             p.SysEx(XgOn);
         },
         9, 128},
        {"the mode's drum parts", MidiStandardGS,
         [](TSynthPort& p) {
             // Replaces the mode set by the loop. Bit n of the mask stands for channel n counted
             // from 0, so 1u << 6 makes ch 6 the drum part.
             p.SetMode({MidiStandardGS, 1u << 6});
         },
         6, 128},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSynthPort port(synth);
        // The rows share one synthesizer, so each starts with a new port and its own standard,
        // with channel 10 (bit 9) as the only drum part.
        port.SetMode({c.standard, 1u << 9});
        c.send(port);
        EXPECT_EQ(Selected(port, c.ch, 0).first, c.bank);
    }
}

// A drum-part switch takes effect at once, without a program change.
TEST_F(SynthPort, ADrumPartSwitchChangesThePartOverAtOnce) {
    TSynthPort port(synth);
    port.SetMode({MidiStandardGS, 1u << 9});
    // A program change on ch 10, sent before the switch, so that it cannot be what brings the drum
    // kit in.
    port.Short(0xCA, 0, 0);
    port.SysEx(GsRhythm11);
    int font = 0, bank = 0, program = 0;
    fluid_synth_get_program(synth, 10, &font, &bank, &program);
    EXPECT_EQ(bank, 128);
    // The bank number read above is only the channel's selection; the preset is what new notes
    // sound with, so it has to have changed as well.
    fluid_preset_t* preset = fluid_synth_get_channel_preset(synth, 10);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(fluid_preset_get_banknum(preset), 128);
}

TEST_F(SynthPort, MasterVolumeAndTuningActUntilAReset) {
    TSynthPort port(synth);
    port.SetMode({MidiStandardGS, 1u << 9});
    const float full = fluid_synth_get_gain(synth);
    port.SysEx(Bytes({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7})); // half of 16383
    EXPECT_NEAR(fluid_synth_get_gain(synth), full * 8192 / 16383, 1e-4);
    // The data bytes come low seven bits first, and 0x40 in the high byte is the centre: 0x42 -
    // 0x40 = 2 half tones, or 200 cents.
    port.SysEx(Bytes({0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x42, 0xF7})); // two half tones up
    // 0x60 << 7 is 12288, which lies 4096 above the centre of 8192; with 8192 steps to 100 cents
    // that makes 50.
    port.SysEx(Bytes({0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x60, 0xF7})); // +50 cents
    double pitch[128] = {};
    ASSERT_EQ(fluid_synth_tuning_dump(synth, 0, 0, nullptr, 0, pitch), FLUID_OK);
    // Key 69 stands at 6900 cents untuned. The sum of 200 and 50 shows that coarse and fine tuning
    // add up and the later message does not replace the earlier one.
    EXPECT_DOUBLE_EQ(pitch[69], 6900 + 250);
    port.SysEx(GmOn);
    EXPECT_FLOAT_EQ(fluid_synth_get_gain(synth), full);
    // Damaged messages change nothing and reach nobody.
    port.SysEx("");
    // Begins like a master volume message but stops after two bytes; the next one lacks its F0.
    port.SysEx(Bytes({0xF0, 0x7F}));
    port.SysEx(Bytes({0x41, 0x10, 0xF7}));
    EXPECT_FLOAT_EQ(fluid_synth_get_gain(synth), full);
}

// The listener's volume sets the gain apart from the song's master volume:
// each keeps its own part, and a reset of the song's channels keeps the
// listener's.
TEST_F(SynthPort, TheListenersVolumeStaysApartFromTheSongsMasterVolume) {
    TSynthPort port(synth);
    port.SetMode({MidiStandardGM, 1u << 9});
    const float full = fluid_synth_get_gain(synth);
    // The steps build on each other and must stay in this order: the reset, for instance, only
    // proves something because the song's volume was halved just before. Not a number needs a row
    // of its own, as it compares false with both limits and slips through a plain clamp.
    const struct {
        const char* name;
        std::function<void()> step;
        float gain;
    } steps[] = {
        {"half way: an eighth of the gain", [&] { port.SetListenerVolume(0.5); }, full / 8},
        {"the song's master volume at half as well",
         [&] {
             // Both volumes multiply: an eighth from the listener times 8192 / 16383 from the song
             // leaves about a sixteenth of the full gain.
             port.SysEx(Bytes({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}));
         },
         full / 8 * 8192 / 16383},
        {"a reset ends the song's part only", [&] { port.SysEx(GmOn); }, full / 8},
        {"not a number changes nothing", [&] { port.SetListenerVolume(std::nan("")); }, full / 8},
        {"above 1 is full", [&] { port.SetListenerVolume(7); }, full},
        {"below 0 is silence", [&] { port.SetListenerVolume(-1); }, 0},
    };
    for (const auto& s : steps) {
        s.step();
        EXPECT_NEAR(fluid_synth_get_gain(synth), s.gain, 1e-5) << s.name;
    }
}

} // namespace
