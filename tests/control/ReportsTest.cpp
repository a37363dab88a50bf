// The plain first line of each kind of report, taken from the reports the
// real loader gives for small broken files.
#include "control/Reports.h"
#include "musicxml/ScoreSupport.h"

namespace {

// A list of one part for the two scores below: little.xml breaks off right after it with its root
// element still open, while ds.musicxml goes on to a full measure.
const std::string Part = "<part-list><score-part id=\"P1\"><part-name>Flute</part-name></score-part></part-list>";

// Adds nothing to ScoreFixture; it gives these tests their suite name and the folder, loader and
// recording window they work with.
class Reports : public ScoreFixture {};

// Runs the whole way from bytes to plain line: Convert loads the case, the window records the
// report, and PlainReport turns its caption and text into one line. A change in the loader's
// wording can therefore fail this test.
TEST_F(Reports, EachLoadFailureGetsAPlainLineNamingTheFile) {
    // The name's ending and the content both matter: words that are no score read differently in a
    // .mid and in a .musicxml. The bytes of cut.mid need their length of 14, since the string
    // would otherwise end at the first NUL; they make a complete header that promises one track,
    // and no track follows.
    const struct {
        std::string name, bytes, plain;
    } cases[] = {
        {"bad.mid", "\x17\x99 random bytes, not a song", "bad.mid is not a MIDI file or a MusicXML score"},
        {"notes.txt", "MThd", "notes.txt is not a MIDI file or a MusicXML score"},
        {"cut.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14), "cut.mid is a damaged MIDI file"},
        {"little.xml", "<?xml version=\"1.0\"?>\n<score-partwise version=\"4.0\">\n" + Part,
         "little.xml could not be read as a MusicXML score"},
        {"time.xml", "<?xml version=\"1.0\"?>\n<score-timewise version=\"4.0\"></score-timewise>",
         "time.xml is a timewise MusicXML score; Velmora plays partwise scores"},
        {"plain.musicxml", "just some words", "plain.musicxml is not a MusicXML score"},
        {"broken.mxl", "PK but not a zip archive", "broken.mxl could not be read as a compressed score"},
        {"broken.mscz", "", "broken.mscz could not be read as a compressed score"},
        {"ds.musicxml",
         Score(Part + "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>" +
               Note("C5", 4) + "<direction><direction-type><words>D.S.</words></direction-type></direction>" +
               "</measure></part>"),
         "ds.musicxml plays, but one of its jumps is left out: the score lacks its segno"},
    };
    for (const auto& c : cases) {
        // Both counters outlive a case, so each case starts them from zero.
        Errors = 0;
        Notices = 0;
        Convert(c.bytes, c.name);
        // This has to stop the test, because front() on an empty list is undefined.
        ASSERT_FALSE(window->reports.empty()) << c.name;
        const auto& [caption, text] = window->reports.front();
        EXPECT_EQ(PlainReport(caption, text, (dir / c.name).string()).Line, c.plain) << c.name << ": " << text;
    }
}

TEST_F(Reports, WithoutASongTheNameComesFromTheText) {
    const struct {
        std::string caption, text, plain;
    } cases[] = {
        {"Error Message",
         "Assert Failed: Header not found (/a/b/x.mid(3) is not a correct Midi file nor MusicXml file)",
         "x.mid is not a MIDI file or a MusicXML score"},
        {"Error", "Incorrect MusicXml file - Xml parsing error in /a/little.xml line 4",
         "little.xml could not be read as a MusicXML score"},
        {"Error Message", "Assert Failed: The archive \"s.mscz\" could not be read: it holds no MusicXML score",
         "s.mscz holds no score that Velmora can play"},
        {"Error Message", "Assert Failed: The archive \"s.mxl\" could not be read: it holds more than 256 MB",
         "s.mxl is too large to unpack safely"},
        {"Error Message",
         "Assert Failed: The archive \"s.mscz\" could not be read: a folder to unpack it into could not be made in "
         "\"/c/Xml\"",
         "s.mscz could not be unpacked: its files could not be written to disk"},
        {"Error Message",
         "Assert Failed: The score \"e.musicxml\" could not be read: it is larger than 268435456 bytes",
         "e.musicxml could not be read: it is larger than 268435456 bytes"},
        {"Midi Error", "File \"/a/gone.mid\" does not exist in directory \"/b\"", "gone.mid was not found"},
        {"Error Message", "Midi file \"big.mid\" is too big (more than 1000 chars)", "big.mid is too large to load"},
        {"Error Message", "Not opened: \"notes.txt\" is not a MIDI file, a MusicXML score or a play list.",
         "\"notes.txt\" is not a MIDI file, a MusicXML score or a play list."},
        // Not known: a generic line, naming the file where there is one.
        {"Error Message", "Something new", "Velmora ran into a problem"},
        {"Info Message", "Version 1.81 Build 000L", "Velmora has a note for you"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlainReport(c.caption, c.text, "").Line, c.plain) << c.text;
    // The same unknown text as above, now with a path: the generic line gains "with odd.mid", and
    // Known stays false.
    const TPlainReport odd = PlainReport("Error Message", "Something new", "/x/odd.mid");
    EXPECT_EQ(odd.Line, "Velmora ran into a problem with odd.mid");
    EXPECT_FALSE(odd.Known);
    // Known tells whether the text was recognised, not whether a file was named; here neither the
    // text nor the path names one.
    EXPECT_TRUE(PlainReport("Error", "Assert Failed: Incorrect Midi file", "").Known);
}

} // namespace
