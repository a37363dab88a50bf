// The converter's SMF writer: bytes and variable-length values, the header
// and conductor track, instrument tracks and their names, the image limit,
// and images read back by the song's own decoder and by mido.
#include "XmlTestSupport.h"
#include "model/LoadReports.h"

#include "musicxml/XmlMidiWriter.h"
#include "smf/MidiFileReader.h"
#include "support/RecordingWindow.h"

#include <array>
#include <cstdio>
#include <memory>
#include <sys/wait.h>

using namespace UnitXml;

namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test an empty image and a fresh converter state, and resets the globals the error
// path reads and changes. Tests call the writer's functions on the image, then compare its bytes,
// the recorded reports and the two error states.
class XmlMidiWriter : public ::testing::Test {
protected:
    RecordingWindow window;
    std::unique_ptr<TMidiData> image = std::make_unique<TMidiData>();
    std::unique_ptr<TXmlStateData> state = std::make_unique<TXmlStateData>();

    void SetUp() override {
        // The flag lives in the global XmlStateData, not in the fixture's own state. While it is
        // set, further errors add no report, so a leftover from another test would hide the first
        // error here.
        XmlStateData.ErrorReported = false;
        XmlState = XmlStateMeasureBegin;
        XmlLineNumber = 3;
        FileName = "/scores/song.xml";
        Errors = 0;
        SetSystemState(MidiStarting);
    }
    void TearDown() override { XmlStateData.ErrorReported = false; }

    // Copies the written bytes only: the end is Length, not Data.size(), because tests rewind or
    // move Length without touching Data. The start must not lie beyond Length.
    Bytes Image(int64_t from = 0) const { return Bytes(image->Data.data() + from, image->Data.data() + image->Length); }
    static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

    // The index of the first occurrence of pattern in the image, or -1.
    int64_t Find(const Bytes& pattern, int64_t from = 0) const {
        // The search starts at from, but the result counts from the start of the image, so it can
        // index Data directly.
        const Bytes all = Image();
        auto it = std::search(all.begin() + from, all.end(), pattern.begin(), pattern.end());
        return it == all.end() ? -1 : it - all.begin();
    }
};

// Takes the left side by value and appends to that copy, so expected images can be joined from
// named pieces without changing them.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------- primitives

TEST_F(XmlMidiWriter, ValuesAreWrittenAsVariableLengthQuantities) {
    // Seven bits go into each byte, highest group first, with the top bit set on all but the last.
    // For example 480 = 3 * 128 + 96 gives 83 60, and the pairs around 127/128 and 3FFF/4000 check
    // where another byte becomes necessary.
    const std::pair<int64_t, Bytes> cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {480, {0x83, 0x60}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& [value, bytes] : cases) {
        // Rewinding Length makes the writer start at byte 0 again, so each value is compared
        // alone.
        image->Length = 0;
        XmlMidiWriteValue(*image, value);
        EXPECT_EQ(Image(), bytes) << value;
    }
    EXPECT_TRUE(window.reports.empty());
}

// Nothing may reach the image for a negative value. The report has no message of its own, so its
// text begins with the separator " - ", and both the system state and the parser state switch to
// their error values.
TEST_F(XmlMidiWriter, ANegativeValueIsAConverterErrorWithAnEmptyText) {
    XmlMidiWriteValue(*image, -1);
    EXPECT_EQ(image->Length, 0);
    ASSERT_EQ(window.reports.size(), 1u);
    EXPECT_EQ(window.reports[0].caption, "Error");
    EXPECT_EQ(window.reports[0].text, " - Xml parsing error in /scores/song.xml line 3");
    EXPECT_EQ(GetSystemState(), MidiError);
    EXPECT_EQ(XmlState, XmlStateError);
}

TEST(XmlMidiLog2, GivesTheTimeSignatureExponent) {
    // The exponent is rounded up, so 3 gives 2 just as 4 does, and 2147483647 gives 31. Anything
    // below 1 gives 0 instead of failing.
    const std::pair<int32_t, int32_t> cases[] = {{-4, 0}, {0, 0},  {1, 0},  {2, 1},  {3, 2},          {4, 2},
                                                 {8, 3},  {16, 4}, {32, 5}, {64, 6}, {2147483647, 31}};
    for (const auto& [a, e] : cases)
        EXPECT_EQ(Log2(a), e) << a;
}

TEST(XmlMidiTextCut, TextsKeepAtMost255BytesAndWholeCharacters) {
    const std::string euro = "\xE2\x82\xAC";
    // The cut never splits a UTF-8 character. With 254 letters and a two-byte character the text
    // has 256 bytes, and cutting at 255 would leave half a character, so 254 remain. With 252
    // letters and one three-byte character exactly 255 bytes fit.
    const std::pair<std::string, size_t> cases[] = {
        {std::string(255, 'a'), 255},
        {std::string(256, 'a'), 255},
        {std::string(254, 'a') + "\xC3\xA9", 254},
        {std::string(253, 'a') + euro, 253},
        {std::string(252, 'a') + euro, 255},
        {std::string(252, 'a') + euro + euro, 255},
        {"", 0},
    };
    for (const auto& [text, length] : cases) {
        const std::string cut = XmlMidiTextCut(text);
        EXPECT_EQ(cut.size(), length) << text.size();
        // The result must be an unchanged prefix of the text, not just have the right length.
        EXPECT_EQ(cut, text.substr(0, length));
    }
}

// ---------------------------------------------------------------- header

TEST_F(XmlMidiWriter, TheHeaderAnnouncesTheTracksAndWritesTheConductorTrack) {
    state->Title = "Song";
    state->Tempo = 120;
    // One instrument entry makes two tracks in the header, because the conductor track is counted
    // as well.
    state->InstrumentCount = 1;
    image->Length = 77; // a previous image is discarded
    XmlMidiHeader(*state, *image);

    // The header gives format 1, two tracks and 01 E0 = 480 ticks per quarter. The track length 0,
    // 0, 1, 0 is a placeholder until XmlMidiEnd patches it. The 6/4 metre is the conductor track's
    // own: the mido test sets 3/4 in the state and still reads 6/4 here.
    Bytes expected = Text("MThd") + Bytes{0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0} + Text("MTrk") + Bytes{0, 0, 1, 0} +
                     Bytes{0x00, 0xFF, 0x08, 4} + Text("Song") + Bytes{0x00, 0xFF, 0x58, 0x04, 0x06, 0x02, 0x18, 0x08} +
                     Bytes{0x00, 0xFF, 0x59, 0x02, 0x03, 0x00} + Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    // Every one of the 16 channels is set to program 0 at tick 0.
    for (uint8_t c = 0; c < 16; ++c)
        expected = expected + Bytes{0x00, uint8_t(0xC0 + c), 0x00};
    // Bank select comes first, then volume 100, pan 64, reverb 30 and chorus 30, each 2 ticks
    // after the one before. From the pan on, the status byte B0 is left out (running status).
    expected = expected + Bytes{0x00, 0xB0, 0x00, 0x00, 0x02, 0xB0, 0x07, 0x64, 0x02,
                                0x0A, 0x40, 0x02, 0x5B, 0x1E, 0x02, 0x5D, 0x1E};
    EXPECT_EQ(Image(), expected);
    // The length field follows the 14 header bytes and the 4 bytes of "MTrk"; the track's data
    // therefore starts at 22.
    EXPECT_EQ(state->TrackLengthPosition, 18);
    EXPECT_EQ(state->HeaderTitle, "Song");

    XmlMidiEnd(*state, *image);
    // The patched length counts everything after the field, including the end-of-track event that
    // XmlMidiEnd appends. The track is short enough for the two upper bytes to stay zero.
    const int64_t length = image->Length - 22;
    EXPECT_EQ(Bytes(image->Data.data() + 18, image->Data.data() + 22),
              (Bytes{0, 0, uint8_t(length >> 8), uint8_t(length)}));
    EXPECT_EQ(Image(image->Length - 4), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
    EXPECT_TRUE(window.reports.empty());
}

TEST_F(XmlMidiWriter, TheTempoEventFollowsTempoAndSwing) {
    struct Case {
        int64_t tempo;
        bool swing;
        Bytes bytes;
    };
    // The event holds microseconds per quarter, 60000000 / tempo, and swing takes two thirds of
    // that: 500000 becomes 333333. Tempos of zero or less count as 120. The result is kept within
    // 1 and FFFFFF: tempo 3 would need 20000000, which does not fit three bytes, and tempo
    // 100000000 would round down to 0.
    const Case cases[] = {
        {120, false, {0x07, 0xA1, 0x20}},                                       // 500000
        {120, true, {0x05, 0x16, 0x15}},                                        // 333333
        {96, false, {0x09, 0x89, 0x68}},                                        // 625000
        {0, false, {0x07, 0xA1, 0x20}},                                         // no tempo: 120
        {-40, true, {0x05, 0x16, 0x15}},        {3, false, {0xFF, 0xFF, 0xFF}}, // slower than 24 bits hold
        {4, false, {0xE4, 0xE1, 0xC0}},                                         // 15000000
        {100000000, false, {0x00, 0x00, 0x01}},
    };
    for (const auto& c : cases) {
        state->Tempo = c.tempo;
        state->Swing = c.swing;
        // Each header call starts the image over, so the search below finds this case's tempo
        // event and not an earlier one.
        XmlMidiHeader(*state, *image);
        const int64_t at = Find({0x00, 0xFF, 0x51, 0x03});
        ASSERT_GE(at, 0);
        // Skips the delta, FF, the type and the length byte to reach the three tempo bytes.
        EXPECT_EQ(Bytes(image->Data.data() + at + 4, image->Data.data() + at + 7), c.bytes)
            << c.tempo << " " << c.swing;
    }
}

TEST_F(XmlMidiWriter, ALongTitleIsCutAtACharacterBoundary) {
    // The title has 256 bytes, and its last character takes bytes 255 and 256, so the whole
    // character is dropped and 254 bytes are written.
    state->Title = std::string(254, 't') + "\xC3\xA9";
    XmlMidiHeader(*state, *image);
    // Only the written text is cut; the state keeps the full title.
    EXPECT_EQ(state->HeaderTitle, state->Title);
    // 254 as a variable-length quantity: 81 7E.
    EXPECT_EQ(Bytes(image->Data.data() + 22, image->Data.data() + 27), (Bytes{0x00, 0xFF, 0x08, 0x81, 0x7E}));
    // The text begins at 27, after the five bytes checked above, so its 254 bytes end at 27 + 253.
    EXPECT_EQ(image->Data[27 + 253], 't');
    EXPECT_EQ(image->Data[27 + 254], 0x00); // the next event's delta
}

// ---------------------------------------------------------------- instrument tracks

// One part with the given score instruments and instrument entries.
void OnePart(TXmlStateData& s, std::initializer_list<std::pair<const char*, const char*>> scoreInstruments,
             std::initializer_list<std::pair<const char*, int>> entries) {
    // Counts are rebuilt from zero and every row is assigned to part 0. An entry is linked to its
    // score instrument by an equal id, which is how a case chooses between a match and no match.
    s.ScoreInstrumentCount = 0;
    for (const auto& [id, name] : scoreInstruments) {
        s.ScoreInstrumentIds[s.ScoreInstrumentCount] = id;
        s.ScoreInstrumentNames[s.ScoreInstrumentCount] = name;
        s.ScoreInstrumentPart[s.ScoreInstrumentCount] = 0;
        ++s.ScoreInstrumentCount;
    }
    s.InstrumentCount = 0;
    for (const auto& [id, channel] : entries) {
        s.InstrumentIds[s.InstrumentCount] = id;
        s.InstrumentChannel[s.InstrumentCount] = channel;
        s.InstrumentPart[s.InstrumentCount] = 0;
        ++s.InstrumentCount;
    }
    // Selects the first entry of the first part, so the next XmlMidiChangeTrack opens that entry's
    // track.
    s.PartIndex = 0;
    s.PartSequence = 0;
    s.PartNames[0] = "Drum Kit";
    s.PartNameRead[0] = true;
}

// The meta events between the track's program change and its time signature.
Bytes NamesOfTrack(const TMidiData& image, int64_t trackStart) {
    // Skips "MTrk" and the length field (8 bytes), then the delta, status and program number of
    // the program change (3 bytes).
    const int64_t from = trackStart + 8 + 3;
    int64_t to = from;
    // Stops at the delta byte in front of FF 58, so that delta is not part of the result. The
    // bytes are scanned without parsing events, so the names used must not contain that pair. The
    // bound on to keeps the look-ahead inside the image.
    while (to + 2 < image.Length && !(image.Data[to + 1] == 0xFF && image.Data[to + 2] == 0x58))
        ++to;
    return Bytes(image.Data.data() + from, image.Data.data() + to);
}

TEST_F(XmlMidiWriter, TracksNameEveryEntryOfThePart) {
    struct Case {
        const char* what;
        void (*build)(TXmlStateData&);
        Bytes names;
    };
    // Each entry gives a channel prefix (FF 20 01) followed by a track name (FF 03). Channel 17 is
    // written as 1, since only its low four bits count. In the last case the entry's own prefix 3
    // is written without a name, and then both score instruments follow with prefixes 0 and 1.
    const Case cases[] = {
        {"entries named after their score instruments",
         [](TXmlStateData& s) {
             OnePart(s, {{"I1", "Flute"}, {"I2", "Oboe"}}, {{"I1", 0}, {"I2", 17}});
         },
         Bytes{0x00, 0xFF, 0x20, 0x01, 0x00, 0x00, 0xFF, 0x03, 5, 'F', 'l', 'u', 't', 'e',
               0x00, 0xFF, 0x20, 0x01, 0x01, 0x00, 0xFF, 0x03, 4, 'O', 'b', 'o', 'e'}},
        {"a drum entry is named after its part",
         [](TXmlStateData& s) {
             // Channel 9, counted from 0, is the percussion channel, so the part's name "Drum Kit"
             // is expected and "Snare" must not appear.
             OnePart(s, {{"D", "Snare"}}, {{"D", 9}});
         },
         Bytes{0x00, 0xFF, 0x20, 0x01, 0x09, 0x00, 0xFF, 0x03, 8, 'D', 'r', 'u', 'm', ' ', 'K', 'i', 't'}},
        {"without a matching score instrument the part's score instruments are named",
         [](TXmlStateData& s) {
             OnePart(s, {{"S1", "Flute"}, {"S2", "Oboe"}}, {{"X", 3}});
         },
         Bytes{0x00, 0xFF, 0x20, 0x01, 0x03, 0x00, 0xFF, 0x20, 0x01, 0x00, 0x00, 0xFF, 0x03, 5,   'F', 'l',
               'u',  't',  'e',  0x00, 0xFF, 0x20, 0x01, 0x01, 0x00, 0xFF, 0x03, 4,    'O',  'b', 'o', 'e'}},
    };
    for (const auto& c : cases) {
        auto s = std::make_unique<TXmlStateData>();
        c.build(*s);
        XmlMidiHeader(*s, *image);
        XmlMidiChangeTrack(*s, *image);
        // Starting at 22 passes over the conductor track's own "MTrk" at 14 and finds the first
        // instrument track.
        const int64_t track = Find(Text("MTrk"), 22);
        ASSERT_GT(track, 0);
        EXPECT_EQ(NamesOfTrack(*image, track), c.names) << c.what;
    }
}

TEST_F(XmlMidiWriter, ATrackOpensWithProgramMetreKeyPanVolumeAndEffects) {
    OnePart(*state, {{"I1", "Flute"}, {"I2", "Oboe"}}, {{"I1", 0}, {"I2", 5}});
    // Only the low four bits are used: 0x13 gives channel 3. It differs from the entry's channel 5
    // so that the test can tell which of the two an event uses.
    state->PartChannel[0] = 0x13; // the part's notes go to channel 3
    state->PartSequence = state->ReadingEntry = 1;
    state->InstrumentProgram[1] = 68;
    state->InstrumentPan[1] = 100;
    state->Beats = 6;
    state->BeatType = 8;
    XmlMidiHeader(*state, *image);
    // The conductor track is still open at this point; XmlMidiChangeTrack closes it first, so its
    // end-of-track event starts here.
    const int64_t conductorEnd = image->Length;
    XmlMidiChangeTrack(*state, *image);

    EXPECT_EQ(state->NoteChannel, 3);
    // The program change goes to the entry's own channel (C5). The new track's length stays zero
    // until the track is closed.
    EXPECT_EQ(Bytes(image->Data.data() + conductorEnd, image->Data.data() + conductorEnd + 15),
              (Bytes{0x00, 0xFF, 0x2F, 0x00} + Text("MTrk") + Bytes{0, 0, 0, 0} + Bytes{0x00, 0xC5, 68}));
    // The search starts after the conductor's events because that track has a time signature too.
    // Here 6/8 is written as 6 and 3, the exponent of 8, while pan and volume go to the part's
    // channel (B3), unlike the program change.
    const int64_t metre = Find({0x00, 0xFF, 0x58, 0x04}, conductorEnd);
    EXPECT_EQ(Image(metre),
              (Bytes{0x00, 0xFF, 0x58, 0x04, 6,    3,    0x18, 0x08, 0x00, 0xFF, 0x59, 0x02, 0x00, 0x00,
                     0x00, 0xB3, 0x0A, 100,  0x00, 0xB3, 0x07, 0x64, 0x02, 0x5B, 0x1E, 0x02, 0x5D, 0x1E}));
}

// ---------------------------------------------------------------- limits

TEST_F(XmlMidiWriter, TheImageHoldsExactlyItsLimit) {
    // A limit the test can reach; a real image's is 256 MB.
    image->Limit = 400000;
    // Setting Length directly leaves room for exactly one more byte without writing all the
    // others.
    image->Length = 399999;
    XmlMidiWriteByte(*image, 0xAB);
    EXPECT_EQ(image->Length, 400000);
    EXPECT_EQ(image->Data[399999], 0xAB);
    EXPECT_TRUE(window.reports.empty());

    // Both writes are past the limit and are dropped, but only the first reports. Neither Length
    // nor the buffer may grow beyond the limit.
    XmlMidiWriteByte(*image, 0xCD);
    XmlMidiWriteValue(*image, 1000);
    EXPECT_EQ(image->Length, 400000);
    EXPECT_EQ(image->Data.size(), 400000u);
    ASSERT_EQ(window.reports.size(), 1u);
    EXPECT_EQ(window.reports[0].text, "The file /scores/song.xml is too big - Xml parsing error in "
                                      "/scores/song.xml line 3");
    EXPECT_EQ(GetSystemState(), MidiError);
}

TEST_F(XmlMidiWriter, ATrackOpenedInAFullImageIsNeverPatched) {
    OnePart(*state, {{"I1", "Flute"}}, {{"I1", 0}});
    image->Limit = 400000;
    state->TrackLengthPosition = 399000;
    // Two bytes are left, so only 00 FF of the four-byte end-of-track event can be stored.
    image->Length = 399998;
    XmlMidiChangeTrack(*state, *image); // the end of track fits half, the new chunk not at all
    EXPECT_EQ(image->Length, 400000);
    // The new track's length field would start at the limit, where the image has no bytes.
    // XmlMidiEnd must therefore not patch it, as that would write outside the buffer.
    EXPECT_EQ(state->TrackLengthPosition, 400000);
    XmlMidiEnd(*state, *image);
    EXPECT_EQ(image->Length, 400000);
    EXPECT_EQ(image->Data.size(), 400000u);
    EXPECT_EQ(window.reports.size(), 1u);
}

TEST_F(XmlMidiWriter, MoreInstrumentTracksThanTheTablesHoldAreRefused) {
    state->InstrumentCount = 129; // 130 tracks: still written
    XmlMidiHeader(*state, *image);
    // Byte 11 is the low byte of the header's track count: 129 instrument tracks plus the
    // conductor.
    EXPECT_EQ(image->Data[11], 130);
    EXPECT_TRUE(window.reports.empty());

    state->InstrumentCount = 130;
    // One entry more is refused before anything is written. The two calls after it must cope with
    // the empty image, adding neither bytes nor a second report.
    XmlMidiHeader(*state, *image);
    XmlMidiChangeTrack(*state, *image);
    XmlMidiEnd(*state, *image);
    EXPECT_EQ(image->Length, 0);
    ASSERT_EQ(window.reports.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this checks the
    // beginning of the text and ignores the file and line after it.
    EXPECT_EQ(window.reports[0].text.rfind("The score has more instruments than can be written", 0), 0u);
    EXPECT_EQ(GetSystemState(), MidiError);

    // A track beyond the pan table: the open track is closed, no other opened.
    XmlStateData.ErrorReported = false;
    // With the error flag cleared above, the next error is reported again, which makes the total
    // of two at the end.
    state->InstrumentCount = 1;
    XmlMidiHeader(*state, *image);
    state->PartSequence = 129;
    XmlMidiChangeTrack(*state, *image);
    // The open track has already received its end-of-track event, so XmlMidiEnd must neither add
    // another one nor change the length.
    const int64_t closed = image->Length;
    XmlMidiEnd(*state, *image);
    EXPECT_EQ(image->Length, closed);
    EXPECT_EQ(Image(closed - 4), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
    EXPECT_EQ(window.reports.size(), 2u);
}

// ---------------------------------------------------------------- round trips

// Two parts and three instrument entries: a piano part with two score
// instruments (piano, strings) and a drum part. Each track holds one note and
// the first one a lyric.
void WriteTwoPartSong(TXmlStateData& s, TMidiData& image) {
    s.Title = "Two Parts";
    s.Tempo = 96;
    s.Beats = 3;
    s.BeatType = 4;
    s.PartCount = 2;
    s.PartIds[0] = "P1";
    s.PartIds[1] = "P2";
    s.PartNames[0] = "Piano";
    s.PartNames[1] = "Drums";
    s.PartNameRead[0] = s.PartNameRead[1] = true;
    s.PartChannel[0] = 0;
    s.PartChannel[1] = 9;
    const struct {
        const char *id, *name;
        int part, channel, program, pan;
    } entries[] = {{"P1-I1", "Acoustic Grand Piano", 0, 0, 0, 20},
                   {"P1-I2", "Strings", 0, 1, 48, 100},
                   {"P2-I1", "Snare", 1, 9, 0, 64}};
    for (int i = 0; i < 3; ++i) {
        // The same id goes into both tables, so each entry finds its score instrument and with it
        // its name.
        s.ScoreInstrumentIds[i] = s.InstrumentIds[i] = entries[i].id;
        s.ScoreInstrumentNames[i] = entries[i].name;
        s.ScoreInstrumentPart[i] = s.InstrumentPart[i] = entries[i].part;
        s.InstrumentChannel[i] = entries[i].channel;
        s.InstrumentProgram[i] = entries[i].program;
        s.InstrumentPan[i] = uint8_t(entries[i].pan);
    }
    s.ScoreInstrumentCount = s.InstrumentCount = 3;

    XmlMidiHeader(s, image);
    for (int k = 0; k < 3; ++k) {
        s.PartSequence = s.ReadingEntry = k;
        // The part index has to follow the entry: entries 0 and 1 belong to the piano part and
        // entry 2 to the drums.
        s.PartIndex = s.InstrumentPart[k];
        // Must come before the note, because opening the track sets the NoteChannel used in the
        // status bytes below.
        XmlMidiChangeTrack(s, image);
        const uint8_t key = uint8_t(60 + k);
        // The delta counts from the track head, which itself takes 4 ticks (reverb and chorus, 2
        // ticks each). The notes therefore start at ticks 244, 484 and 724.
        XmlMidiWriteValue(image, 240 * (k + 1));
        for (uint8_t b : {uint8_t(0x90 + s.NoteChannel), key, uint8_t(80)})
            XmlMidiWriteByte(image, b);
        if (k == 0)
            XmlMidiWriteMetaText(image, 0x05, "Hal-");
        XmlMidiWriteValue(image, 480);
        // A note-on with velocity 0 ends the note.
        for (uint8_t b : {uint8_t(0x90 + s.NoteChannel), key, uint8_t(0)})
            XmlMidiWriteByte(image, b);
    }
    XmlMidiEnd(s, image);
}

TEST_F(XmlMidiWriter, EveryChunkLengthMatchesItsBytes) {
    WriteTwoPartSong(*state, *image);
    const Bytes all = Image();
    ASSERT_GE(all.size(), 14u);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 14), (Text("MThd") + Bytes{0, 0, 0, 6, 0, 1, 0, 4, 0x01, 0xE0}));
    size_t at = 14;
    int tracks = 0;
    while (at < all.size()) {
        // A failed check has to stop the test here, since the lines below would read past the end
        // of the image.
        ASSERT_LE(at + 8, all.size());
        EXPECT_EQ(Bytes(all.begin() + at, all.begin() + at + 4), Text("MTrk"));
        // The chunk length is big-endian and does not count the 8 bytes of chunk name and length
        // field, which are added when stepping to the next chunk.
        const size_t length =
            size_t(all[at + 4]) << 24 | size_t(all[at + 5]) << 16 | size_t(all[at + 6]) << 8 | size_t(all[at + 7]);
        at += 8 + length;
        ASSERT_LE(at, all.size());
        EXPECT_EQ(Bytes(all.begin() + at - 4, all.begin() + at), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
        ++tracks;
    }
    // The chunks must fill the image exactly, with no stray bytes after the last one.
    EXPECT_EQ(at, all.size());
    EXPECT_EQ(tracks, 4);
}

// A channel message with its absolute tick; the defaulted comparison lets std::find look for an
// exact pair.
struct ChannelEvent {
    int64_t tick;
    uint32_t message;
    bool operator==(const ChannelEvent&) const = default;
};

TEST_F(XmlMidiWriter, TheSongsDecoderReadsTheImageBack) {
    WriteTwoPartSong(*state, *image);
    auto reader = std::make_unique<TMidiFileReader>();
    MidiModelInitialisation();
    // Decoded as a load decodes, into a song of its own that is then
    // published; what the load would show comes back with it.
    std::unique_ptr<TSong> song;
    TLoadReports reports;
    TLoadShown shown;
    {
        // The inner block ends the load scope before the song is moved into PublishSong.
        TLoadScope load(song, reports, shown, nullptr);
        Song().MidiData = *image;
        Song().MidiXmlFile = true;
        reader->DecodeImage();
        MixTracks();
    }
    PublishSong(std::move(song));
    EXPECT_EQ(reports.Errors(), 0) << reports.FirstText();
    EXPECT_TRUE(window.reports.empty()) << window.FirstReport();

    EXPECT_EQ(Song().MidiData.Header.Format, 1);
    EXPECT_EQ(Song().MidiData.Header.NumberOfTracks, 4);
    EXPECT_EQ(Song().MidiData.Header.Division, 480);
    EXPECT_EQ(shown.Caption.value_or(""), "Two Parts");
    // 60000000 / 96 microseconds per quarter.
    EXPECT_EQ(Song().MidiTempos[1], 625000);
    EXPECT_EQ(Song().MidiTrackNames[2], "Strings"); // both piano-part entries are named in each of its tracks
    EXPECT_EQ(Song().MidiTrackNames[3], "Strings");
    EXPECT_EQ(Song().MidiTrackNames[4], "Drums");
    EXPECT_EQ(Song().MidiTexts[1], "Hal-");
    EXPECT_EQ(Song().MidiTextsTrack[1], 1);
    EXPECT_EQ(Song().MidiTimeSignatureUpper, 3);
    EXPECT_EQ(Song().MidiTimeSignatureLower, 4);

    std::vector<ChannelEvent> events;
    int64_t tick = 0;
    for (int i = 0; i < Song().MidiEventIndexIn; ++i) {
        // The delta is added before the filter below, because events that are skipped still move
        // time forward. Adding it only for kept events would shift all later ticks.
        tick += Song().MidiEventDelta[i];
        if (Song().MidiEvents[i].Bytes[0] != 0)
            events.push_back({tick, Song().MidiEvents[i].Value});
    }
    // Looks for the message at exactly that tick, whatever its place among the events, so the
    // order within a tick does not matter.
    auto has = [&](int64_t t, uint8_t b0, uint8_t b1, uint8_t b2) {
        return std::find(events.begin(), events.end(), ChannelEvent{t, MakeShortMessage(b0, b1, b2).Value}) !=
               events.end();
    };
    EXPECT_TRUE(has(0, 0xC1, 48, 0));    // the strings' program on their own channel
    EXPECT_TRUE(has(0, 0xB0, 0x0A, 20)); // pans on the part's channel
    EXPECT_TRUE(has(0, 0xB0, 0x0A, 100));
    EXPECT_TRUE(has(0, 0xB9, 0x0A, 64));
    // The 4 is the length of the track head in ticks and 240 is the delta written before the first
    // note.
    EXPECT_TRUE(has(4 + 240, 0x90, 60, 80));
    EXPECT_TRUE(has(4 + 240 + 480, 0x90, 60, 0));
    EXPECT_TRUE(has(4 + 480, 0x90, 61, 80));
    EXPECT_TRUE(has(4 + 720, 0x99, 62, 80));
    EXPECT_TRUE(has(4 + 720 + 480, 0x99, 62, 0));
}

// Runs the independent reader on a file; its output, or nothing when the
// reader is not there (exit code 77).
bool ReadWithMido(const std::string& path, std::string& out) {
    const std::string python = VELMORA_PYTHON;
    if (python.empty())
        return false;
    // The quotes keep paths with spaces together, and 2>&1 adds the script's error output to the
    // text shown when a run fails.
    const std::string command = "'" + python + "' '" VELMORA_XML_TEST_DIR "/read_smf_mido.py' '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::array<char, 4096> buf;
    size_t got;
    // Reads to the end of the output before closing the pipe, so the script can finish writing and
    // its exit code reflects a whole run.
    while ((got = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), got);
    const int status = pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return false;
    // Any other ending fails the test but still returns true, so a broken run is not mistaken for
    // a missing reader and skipped.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    return true;
}

TEST_F(XmlMidiWriter, AnIndependentReaderReadsTheImageBack) {
    WriteTwoPartSong(*state, *image);
    TempFolder folder;
    // The size is passed explicitly because the image contains zero bytes and Data may be longer
    // than Length.
    std::string bytes(reinterpret_cast<const char*>(image->Data.data()), size_t(image->Length));
    const std::string path = folder.Write("song.mid", bytes);
    std::string listing;
    if (!ReadWithMido(path, listing))
        GTEST_SKIP() << "python3 with mido is not installed";

    // Ticks are absolute: 244 = 4 + 240, 724 = 244 + 480 and 1204 = 4 + 720 + 480. The strings'
    // note is on channel 0, the part's channel, although their program change is on channel 1.
    const char* expected[] = {
        "format 1 tracks 4 ticks_per_beat 480",
        "0 unknown_meta data=(84, 119, 111, 32, 80, 97, 114, 116, 115) type_byte=8", // "Two Parts"
        "0 time_signature clocks_per_click=24 denominator=4 notated_32nd_notes_per_beat=8 numerator=6",
        "0 key_signature key=A",
        "0 set_tempo tempo=625000",
        "2 control_change channel=0 control=7 value=100",
        "track 1",
        "0 program_change channel=0 program=0",
        "0 channel_prefix channel=1",
        "0 track_name name=Acoustic Grand Piano",
        "0 track_name name=Strings",
        "0 time_signature clocks_per_click=24 denominator=4 notated_32nd_notes_per_beat=8 numerator=3",
        "0 key_signature key=C",
        "0 control_change channel=0 control=10 value=20",
        "244 note_on channel=0 note=60 velocity=80",
        "244 lyrics text=Hal-",
        "724 note_on channel=0 note=60 velocity=0",
        "track 2",
        "0 program_change channel=1 program=48",
        "484 note_on channel=0 note=61 velocity=80",
        "track 3",
        "0 channel_prefix channel=9",
        "0 track_name name=Drums",
        "724 note_on channel=9 note=62 velocity=80",
        "1204 note_on channel=9 note=62 velocity=0",
        "1204 end_of_track",
    };
    // The added line break makes each expected line match up to its end, so "track 1" cannot match
    // "track 12". The order of the lines is not checked.
    for (const char* line : expected)
        EXPECT_NE(listing.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << listing;
    // Tracks are listed from 0, so four tracks end at "track 3". The heading's "tracks 4" does not
    // contain this text.
    EXPECT_EQ(listing.find("track 4"), std::string::npos);
}

} // namespace
