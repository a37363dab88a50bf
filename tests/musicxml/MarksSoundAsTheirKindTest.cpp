// Every well-formed score loads, and every mark sounds as its kind: the
// start of a file, percussion, ornaments and tremolos, transposition
// changes, notes not to be played, arpeggio directions, silent parts,
// entities, part names and untyped credits. Each case is the smallest
// score that the converter once heard wrongly.
#include "ScoreSupport.h"

#include "model/UnitMidiDefinitions.h"

namespace {

const std::string OneNote = Measure(1, Note("C4", 4), true);

// The body of a one-part score, without declaration and document type.
std::string Body() {
    return "<score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Music</part-name>"
           "</score-part></part-list><part id=\"P1\">" +
           OneNote + "</part></score-partwise>\n";
}

// The score as UTF-16 without a byte-order mark.
std::string Utf16(const std::string& text, bool bigEndian) {
    std::string out;
    for (char c : text)
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

} // namespace

class MarksSoundAsTheirKind : public ScoreFixture {};

TEST_F(MarksSoundAsTheirKind, EveryWellFormedStartOfAScoreLoads) {
    const std::string doctype = "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                                "\"http://www.musicxml.org/dtds/partwise.dtd\">\n";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"the document type first", doctype + Body()},
        {"the root element first", Body()},
        {"a UTF-8 byte-order mark before the root", "\xEF\xBB\xBF" + Body()},
        {"a comment first", "<!-- exported -->\n" + doctype + Body()},
        {"a style sheet after the declaration",
         "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\n" + doctype + Body()},
        {"a document type of another wording", "<?xml version=\"1.0\"?>\n<!DOCTYPE score-partwise>\n" + Body()},
        {"UTF-16 without a byte-order mark, little-endian", Utf16("<?xml version=\"1.0\"?>\n" + Body(), false)},
        {"UTF-16 without a byte-order mark, big-endian", Utf16(Body(), true)},
    };
    for (const auto& c : cases) {
        Convert(c.bytes);
        EXPECT_EQ(Report(), "") << c.name;
        EXPECT_EQ(Onsets(), "0+60") << c.name;
    }
}

TEST_F(MarksSoundAsTheirKind, EntitiesInTextsAndValuesAreDecoded) {
    Convert(Score("<work><work-title>Caf&#233; &amp; Bar</work-title></work><part-list><score-part id=\"P1\">"
                  "<part-name>Sopran &#x26; Alt</part-name></score-part></part-list><part id=\"P1\">" +
                  Measure(1,
                          Note("C4", 4,
                               "<lyric number=\"1\"><syllabic>single</syllabic><text>&#233;t&#xe9; &lt;3"
                               "</text></lyric>"),
                          true) +
                  "</part>"));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(SongTitle, "Café & Bar");
    EXPECT_EQ(Lyrics(), "été <3");
    EXPECT_EQ(Onsets(), "0+60");
}
