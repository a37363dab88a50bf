// The lyrics window's work without the window: songs loaded through the real
// loader, laid out with a font of 8 pixels per character.
#include "control/Lyrics.h"
#include "musicxml/ScoreSupport.h"
#include "support/PlayerAt.h"
#include "support/SmfBytes.h"

namespace {

int Width(const std::string& text) { return int(text.size()) * 8; }

// A format 1 song: a conductor track, then one track per list of syllables,
// each syllable a lyric (or text) event before a note of a quarter.
Bytes LyricSong(const std::vector<std::vector<std::string>>& tracks, uint8_t type = 0x05,
                const std::vector<std::string>& names = {}) {
    Bytes song = Header(1, int(tracks.size()) + 1, 96) + Track(Meta(0, 0x51, "\x07\xA1\x20"));
    for (size_t t = 0; t < tracks.size(); ++t) {
        Bytes events = t < names.size() ? Meta(0, 0x03, names[t]) : Bytes{};
        for (const std::string& syllable : tracks[t])
            events = events + Meta(0, type, syllable) + Ev(0, {uint8_t(0x90 + t), 60, 90}) +
                     Ev(96, {uint8_t(0x80 + t), 60, 0});
        song = song + Track(events);
    }
    return song;
}

} // namespace

class Lyrics : public ScoreFixture {
public:
    TLyricsLayout layout;
    void Load(const Bytes& song, const std::string& name = "song.mid") {
        Convert(std::string(song.begin(), song.end()), name);
        ASSERT_EQ(Report(), "");
        SetSystemState(MidiUp);
        LayOutLyrics(layout, 400, Width); // lines end past 380 pixels
    }
};

TEST_F(Lyrics, LinesEndAtPunctuationAndAtTheWindowsWidth) {
    const struct {
        const char* name;
        std::vector<std::string> syllables;
        std::vector<std::string> lines; // lines 1.. of the track
        int lastLine;
    } cases[] = {
        {"texts are words; punctuation ends a line", {"Hel", "lo,", "world."}, {"Hel lo, ", "world. ", ""}, 3},
        {"a syllable ending in a hyphen joins the next", {"Du", "hol-", "de", "Kunst."}, {"Du holde Kunst. ", ""}, 2},
        {"a lone hyphen joins the syllables beside it", {"hol", "-", "de"}, {"holde ", ""}, 3},
        {"a word breaks only where its line is full, with its hyphen",
         {"Ein", std::string(48, 'a') + "-", "de"},
         {"Ein " + std::string(48, 'a') + "-", "de ", ""},
         4},
        {"the width ends a line when the text, once more, would not fit",
         {std::string(30, 'x'), std::string(20, 'y'), "z"},
         {std::string(30, 'x') + " ", std::string(20, 'y') + " z ", ""},
         4},
        {"a line that is only a full stop is dropped", {"One.", " .", "Two."}, {"One. ", "Two. ", ""}, 3},
        {"the first quote entity becomes a quote", {"&quot;Hi&quot;"}, {"\"Hi&quot; ", ""}, 2},
    };
    for (const auto& c : cases) {
        Load(LyricSong({c.syllables}));
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(layout.Line(1, int(i) + 1), c.lines[i]) << c.name << " line " << i + 1;
        EXPECT_EQ(layout.LastLine, c.lastLine) << c.name;
    }
    // A one-character text never ends a line, however wide the line is.
    std::vector<std::string> narrow(10, "ab");
    narrow.insert(narrow.end(), 20, "c");
    narrow.push_back("d.");
    Load(LyricSong({narrow}));
    std::string line;
    for (const std::string& t : narrow)
        line += t + " ";
    EXPECT_EQ(layout.Line(1, 1), line);
    EXPECT_GT(Width(line), 380);

    // Where each text starts: its line and its offset in pixels.
    Load(LyricSong({{"Hel", "lo,", "world."}}));
    EXPECT_EQ(Song().MidiTextIndexLine[1], 1);
    EXPECT_EQ(Song().MidiTextIndexPos[1], 0);
    EXPECT_EQ(Song().MidiTextIndexLine[2], 1);
    EXPECT_EQ(Song().MidiTextIndexPos[2], Width("Hel "));
    EXPECT_EQ(Song().MidiTextIndexLine[3], 2);
    EXPECT_EQ(Song().MidiTextIndexPos[3], 0);
    Load(LyricSong({{"Du", "hol-", "de"}}));
    EXPECT_EQ(Song().MidiTextIndexPos[3], Width("Du hol"));
    EXPECT_EQ(layout.Shown[2], "hol");
    EXPECT_EQ(layout.ShownWidth[2], Width("hol"));
    Load(LyricSong({{"&quot;Hi&quot;"}}));
    EXPECT_EQ(Song().MidiTexts[1], "\"Hi&quot;");
    // Laid out again (another width): the text as it is, its second entity kept.
    LayOutLyrics(layout, 200, Width, false);
    EXPECT_EQ(Song().MidiTexts[1], "\"Hi&quot;");
    EXPECT_EQ(layout.Line(1, 1), "\"Hi&quot; ");
}

TEST_F(Lyrics, OneTabPerTrackWithTexts) {
    Load(LyricSong({{"a"}, {"b"}}));
    EXPECT_EQ(layout.TabCount, 2);
    EXPECT_EQ(layout.TabCaptions, (std::vector<std::string>{"Channel 1", "Channel 2"}));
    EXPECT_EQ(layout.TabTrack[0], 1);
    EXPECT_EQ(layout.TabTrack[1], 2);
    EXPECT_EQ(layout.Line(2, 1), "b ");
    Load(LyricSong({{"a"}, {"b"}}, 0x05, {"Soprano", "Sp\xE5r"}));
    EXPECT_EQ(layout.TabCaptions, (std::vector<std::string>{"Soprano", "Spår"}));
    // A format 0 song keeps its texts in its only track: shown too.
    Load(Header(0, 1, 96) + Track(Meta(0, 0x05, "Solo") + Ev(0, {0x90, 60, 90}) + Ev(96, {0x80, 60, 0})));
    EXPECT_EQ(layout.TabCount, 1);
    EXPECT_EQ(layout.Line(0, 1), "Solo ");
    // A song without texts: no tab, no line.
    Load(Header(0, 1, 96) + Track(Ev(0, {0x90, 60, 90}) + Ev(96, {0x80, 60, 0})));
    EXPECT_EQ(layout.TabCount, 0);
    EXPECT_EQ(layout.LastLine, -1);
}

TEST_F(Lyrics, KaraokeTextsBreakAtSlashAndBackslash) {
    const std::vector<std::string> words = {
        "@KMIDI KARAOKE FILE", "@TLittle Song", "/Hel", "lo ", "world ", "\\Sec", "ond ", "line", "/Last"};
    for (const char* name : {"song.kar", "song.mid"}) {
        Load(LyricSong({words}, 0x01, {"Words"}), name);
        EXPECT_TRUE(Song().MidiKaraoke) << name;
        EXPECT_EQ(window->caption, "Little Song") << name;
        EXPECT_EQ(Song().MidiTextIndexIn, 8) << name; // the "@" lines are no song texts
        EXPECT_EQ(layout.Line(1, 1), "Hello world ") << name;
        EXPECT_EQ(layout.Line(1, 2), "") << name; // a paragraph
        EXPECT_EQ(layout.Line(1, 3), "Second line") << name;
        EXPECT_EQ(layout.Line(1, 4), "Last") << name;
    }
    // Text events without the conventions stay plain texts; lyric events
    // keep their own way when a song has both.
    Load(LyricSong({{"Copyright 1999"}}, 0x01));
    EXPECT_EQ(Song().MidiTextIndexIn, 1);
    Load(Header(1, 2, 96) + Track(Meta(0, 0x01, "@KMIDI")) +
         Track(Meta(0, 0x01, "/Hel") + Meta(0, 0x05, "Hel") + Ev(0, {0x90, 60, 90}) + Ev(96, {0x80, 60, 0})));
    EXPECT_FALSE(Song().MidiKaraoke);
    EXPECT_EQ(Song().MidiTextIndexIn, 2);
    EXPECT_EQ(Song().MidiTexts[1], "Hel");
}

TEST_F(Lyrics, TheMarkFollowsTheSongsPositionEveryWayAndTheWindowScrolls) {
    std::vector<std::string> syllables;
    for (int i = 0; i < 40; ++i)
        syllables.push_back("Line" + std::to_string(i) + ".");
    Load(LyricSong({syllables}, 0x05), "song.mid");
    // Where the note of text k is, and the mark the position gives.
    const auto noteOf = [](int k) {
        int32_t i = 0;
        for (int seen = 0; i < Song().MidiEventIndexIn; ++i)
            if ((Song().MidiEvents[i].Bytes[0] & 0xF0) == 0x90 && ++seen == k)
                break;
        return i;
    };
    TLyricsArrow arrow;
    bool moved = false;
    const auto markAt = [&](TSystemState state, int64_t position) {
        SetSystemState(state);
        PublishPlayerAt(int32_t(position));
        const int k = FollowLyrics(arrow, layout, 1, moved);
        SetSystemState(MidiUp);
        return k;
    };
    // Nothing sung at the start; a note played marks its syllable, in its line.
    EXPECT_EQ(markAt(MidiUp, 0), 0);
    EXPECT_EQ(markAt(MidiPlaying, noteOf(1) + 1), 1);
    EXPECT_TRUE(moved);
    EXPECT_EQ(arrow.Y, layout.LineHeight);
    EXPECT_EQ(markAt(MidiPlaying, noteOf(1) + 1), 1);
    EXPECT_FALSE(moved);
    EXPECT_EQ(markAt(MidiPlaying, noteOf(30) + 1), 30);
    EXPECT_EQ(arrow.Y, 30 * layout.LineHeight);
    // A seek back while paused, a stop: the mark goes back at once.
    EXPECT_EQ(markAt(MidiPaused, noteOf(3) + 1), 3);
    EXPECT_TRUE(moved);
    EXPECT_EQ(markAt(MidiUp, 0), 0);
    // Another tab's track has no texts here: nothing marked.
    SetSystemState(MidiPlaying);
    PublishPlayerAt(noteOf(5) + 1);
    EXPECT_EQ(FollowLyrics(arrow, layout, 2, moved), 0);
    SetSystemState(MidiUp);

    // Scrolling in a window 300 pixels high (lines of 22): 4, 2 or 1 pixels
    // towards a line below two thirds, one half or one third of it; out of
    // sight, straight to a third of it (stopped too); text 0 is the first line.
    const struct {
        TSystemState state;
        int line, position, next;
    } scrolls[] = {{MidiPlaying, 12, 0, 4},  {MidiPlaying, 8, 0, 2},    {MidiPaused, 5, 0, 1}, {MidiPlaying, 4, 0, 0},
                   {MidiPlaying, 1, 100, 0}, {MidiPlaying, 30, 0, 560}, {MidiUp, 12, 0, 0},    {MidiUp, 1, 200, 0}};
    for (const auto& c : scrolls) {
        Song().MidiTextIndexLine[40] = c.line;
        SetSystemState(c.state);
        EXPECT_EQ(LyricsScrollPosition(layout, 40, c.position, 300), c.next) << c.line << " from " << c.position;
    }
    EXPECT_EQ(LyricsScrollPosition(layout, 0, 200, 300), 0);
    SetSystemState(MidiEmpty);
    EXPECT_EQ(LyricsScrollPosition(layout, 40, 200, 300), 200); // no song: it stays
    SetSystemState(MidiUp);
}

TEST_F(Lyrics, NotesOfAnotherTrackFollowTheLyricTrackByTime) {
    // Lyrics alone in track 2, one syllable a quarter; the melody in track 3.
    Bytes words = Meta(0, 0x03, "Words");
    Bytes melody;
    for (int i = 0; i < 4; ++i) {
        words = words + Meta(i ? 96 : 0, 0x05, "s" + std::to_string(i));
        melody = melody + Ev(0, {0x90, uint8_t(60 + i), 90}) + Ev(96, {0x80, uint8_t(60 + i), 0});
    }
    Load(Header(1, 3, 96) + Track(Meta(0, 0x51, "\x07\xA1\x20")) + Track(words) + Track(melody));
    // Each note-on points to the syllable after the one sung with it.
    std::vector<int64_t> next;
    for (int32_t i = 0; i < Song().MidiEventIndexIn; ++i)
        if ((Song().MidiEvents[i].Bytes[0] & 0xF0) == 0x90)
            next.push_back(Song().MidiTextsIndexNew[i]);
    EXPECT_EQ(next, (std::vector<int64_t>{2, 3, 4, 5}));
    // The mark goes by time: the melody's third note sings the third syllable.
    int32_t third = 0;
    for (int seen = 0; third < Song().MidiEventIndexIn; ++third)
        if ((Song().MidiEvents[third].Bytes[0] & 0xF0) == 0x90 && ++seen == 3)
            break;
    EXPECT_EQ(SungText(layout, 1, third + 1), 3);
    EXPECT_EQ(SungText(layout, 1, third), 2);
    EXPECT_EQ(SungText(layout, 1, Song().MidiEventIndexIn), 4); // the last syllable stays marked
}

TEST_F(Lyrics, TheArrowOfAScoreStandsUnderTheSyllableThatSounds) {
    // A voice with one syllable a quarter and a piano in eighths: every
    // note-on points to the syllable the voice sings at that moment.
    std::string voice, piano;
    const char* const syllables[] = {"one", "two", "three", "four"};
    for (const char* s : syllables)
        voice +=
            Note("C5", 2, std::string("<lyric number=\"1\"><syllabic>single</syllabic><text>") + s + "</text></lyric>");
    for (int i = 0; i < 8; ++i)
        piano += Note(i % 2 ? "E3" : "C3", 1);
    Convert(Score("<part-list><score-part id=\"P1\"><part-name>Voice</part-name></score-part>"
                  "<score-part id=\"P2\"><part-name>Piano</part-name></score-part></part-list>"
                  "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>2</divisions></attributes>" +
                  voice +
                  "</measure></part><part id=\"P2\"><measure number=\"1\"><attributes><divisions>2"
                  "</divisions></attributes>" +
                  piano + "</measure></part>"),
            "song.xml");
    ASSERT_EQ(Report(), "");
    std::string sung;
    for (int32_t i = 0; i < Song().MidiEventIndexIn; ++i)
        if ((Song().MidiEvents[i].Bytes[0] & 0xF0) == 0x90)
            sung += (sung.empty() ? "" : " ") + Song().MidiTexts[Song().MidiTextsIndexNew[i]];
    EXPECT_EQ(sung, "one one one two two two three three three four four four");

    // The window's mark: the voice's first note played.
    SetSystemState(MidiUp);
    LayOutLyrics(layout, 400, Width);
    SetSystemState(MidiPlaying);
    TLyricsArrow arrow;
    bool moved = false;
    int32_t firstNote = 0;
    while ((Song().MidiEvents[firstNote].Bytes[0] & 0xF0) != 0x90)
        ++firstNote;
    PublishPlayerAt(firstNote + 1);
    FollowLyrics(arrow, layout, 1, moved);
    SetSystemState(MidiUp);
    EXPECT_TRUE(moved);
    EXPECT_EQ(Song().MidiTexts[arrow.LastTextShown], "one");
}
