#include "model/UnitMidiDefinitions.h"

#include <gtest/gtest.h>

TEST(StringToInt, IsLenient) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"", 0},     {"1-2", -12}, {"a1b2", 12}, {"+5", 5},       {"--3", -3},
                 {"12abc3", 123}, {"-", 0},     {"100", 100}, {"99999999999", 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(StringToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(CodePage, MapsLatin1LettersAndQuestionMarks) {
    EXPECT_EQ(CodePageToUtf8(197), "Å");
    EXPECT_EQ(CodePageToUtf8(196), "?");
    EXPECT_EQ(CodePageToUtf8(211), "?"); // Ó is not among the mapped letters
    EXPECT_EQ(CodePageToUtf8(65), "A");
    EXPECT_EQ(CodePageToUtf8(10), "\n");
    EXPECT_EQ(CodePageToUtf8(254), "þ");
    EXPECT_EQ(AnsiToUnicodeString("\xC3\xA9"), "??");
    EXPECT_EQ(AnsiToUnicodeString("A\xC5"), "AÅ");
}

TEST(Strip, DecodesFileUrls) {
    const struct {
        const char* url;
        const char* path;
    } cases[] = {
        {"file:///home/me/My%20Songs/", "/home/me/My Songs/"},
        {"file:///tmp/caf%C3%A9", "/tmp/caf\xC3\xA9"},
        {"/plain/path", "/plain/path"},
        {"%4", "\x04"},
        {"%4x", "\x04"},
        {"%%41", "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Strip(c.url), c.path) << c.url;
}

TEST(PowerOfTwo, Doubles) {
    EXPECT_EQ(PowerOfTwo(2), 4);
    EXPECT_EQ(PowerOfTwo(0), 1);
    EXPECT_EQ(PowerOfTwo(-3), 1);
    EXPECT_EQ(PowerOfTwo(29), 1 << 29);
    EXPECT_EQ(PowerOfTwo(255), 1 << 30); // a damaged time signature cannot overflow
}

TEST(SongModel, ResetGivesDefaultTempoAndDivision) {
    MidiTempo = 1;
    MidiDivision = 7;
    MidiTempos[3] = 5;
    MidiDataPanorama[5] = 0;
    MidiModelInitialisation();
    EXPECT_EQ(MidiTempo.load(), 600000);
    EXPECT_EQ(MidiDivision.load(), 96);
    EXPECT_EQ(MidiTempos[3], 600000);
    EXPECT_EQ(MidiTempoIndex, 1);
    EXPECT_EQ(MidiDataPanorama[5].load(), 64);
    EXPECT_EQ(MidiCycleStartMark.load(), -1);
    EXPECT_TRUE(MidiFirstNote.load());
}

TEST(Paths, FileNameAndExtension) {
    EXPECT_EQ(ExtractFileName("/a/b/song.mid"), "song.mid");
    EXPECT_EQ(ExtractFileExt("/a/b/song.MID"), ".MID");
    EXPECT_EQ(ExtractFileExt("/a.b/song"), "");
    EXPECT_EQ(ExtractFileExt("x.tar.musicxml"), ".musicxml");
}
