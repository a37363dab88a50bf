/*
 * Checks the model's small helpers for numbers, texts, file URLs and paths, and the reset of the
 * song model. Most helpers run through a table of inputs and results, where a failure names its
 * row. The reset test alone works on shared state: it spoils some values, calls
 * MidiModelInitialisation and reads them back.
 */
#include "model/UnitMidiDefinitions.h"

#include <gtest/gtest.h>

// Characters other than digits are skipped and the digits joined. A minus counts once, even
// between digits: "1-2" gives -12 and "--3" gives -3. Too large a number stops at 2147483647.
TEST(StringToInt, IsLenient) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"", 0},   {"1-2", -12}, {"a1b2", 12},
                 {"+5", 5}, {"--3", -3},  {"12abc3", 123},
                 {"-", 0},  {"100", 100}, {"99999999999", 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(StringToInt(c.text), c.value) << '"' << c.text << '"';
}

// One invalid sequence makes the whole text Windows-1252: C3 A9 alone would be é, but with a lone
// E9 behind it the three bytes become Ã, © and é.
TEST(CodePage, Utf8IsKeptOtherTextsReadAsWindows1252) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"ASCII", "Melody 1", "Melody 1"},
        {"UTF-8 kept", "Sp\xC3\xA5r \xC3\xBC \xC3\xB1 \xE2\x82\xAC", "Spår ü ñ €"},
        {"Latin-1 letters", "Sp\xE5r \xFC\xF1\xE8\xD3\xC4", "Spår üñèÓÄ"},
        {"Windows-1252 at 0x80..0x9F", "\x80 \x93Hi\x94 \x85 \x96 \x99", "€ “Hi” … – ™"},
        {"the five free places keep Latin-1", "\x81\x8D", "\xC2\x81\xC2\x8D"},
        {"invalid UTF-8 falls back", "\xC3\xA9\xE9", "Ã©é"},
        {"overlong form", "\xC0\xAF", "À¯"},
        {"surrogate", "\xED\xA0\x80", "í\xC2\xA0€"},
        {"cut sequence", "ab\xE2\x82", "abâ‚"},
        {"four bytes", "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsiToUnicodeString(c.bytes), c.text) << c.name;
    EXPECT_EQ(CodePageToUtf8(197), "Å");
    EXPECT_EQ(CodePageToUtf8(211), "Ó");
    EXPECT_EQ(CodePageToUtf8(65), "A");
    EXPECT_EQ(CodePageToUtf8(10), "\n");
}

// An escape may be cut short: "%4" gives the byte 4, and "%4x" loses its x.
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
    // Exponents are held to 30, as 1 << 31 no longer fits a signed 32-bit integer.
    EXPECT_EQ(PowerOfTwo(255), 1 << 30); // a damaged time signature cannot overflow
}

TEST(SongModel, ResetGivesDefaultTempoAndDivision) {
    MidiTempo = 1;
    Song().MidiDivision = 7;
    // Fills a tempo slot so that the size of 0 expected below proves that the reset emptied them.
    Song().MidiTempos[3] = 5;
    MidiDataPanorama[5] = 0;
    MidiModelInitialisation();
    // The Standard MIDI File's default: 120 quarters a minute.
    EXPECT_EQ(MidiTempo.load(), 500000);
    EXPECT_EQ(Song().MidiDivision.load(), 96);
    // A fresh song: no tempo slots, no events, no texts.
    EXPECT_EQ(Song().MidiTempos.size(), 0u);
    EXPECT_EQ(Song().MidiTempoIndex, 1);
    EXPECT_EQ(Song().MidiEventIndexIn.load(), 0);
    EXPECT_EQ(Song().MidiTextIndexIn, 1);
    EXPECT_EQ(MidiDataPanorama[5].load(), 64);
    EXPECT_EQ(MidiCycleStartMark.load(), -1);
    EXPECT_TRUE(MidiFirstNote.load());
}

TEST(Paths, FileNameAndExtension) {
    EXPECT_EQ(ExtractFileName("/a/b/song.mid"), "song.mid");
    EXPECT_EQ(ExtractFileExt("/a/b/song.MID"), ".MID");
    // A dot in a folder's name starts no extension.
    EXPECT_EQ(ExtractFileExt("/a.b/song"), "");
    EXPECT_EQ(ExtractFileExt("x.tar.musicxml"), ".musicxml");
}
