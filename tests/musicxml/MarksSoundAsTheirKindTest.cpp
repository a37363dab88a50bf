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

namespace {

// Only the note-ons of Notes(channel), as "c<channel>:tick+key".
std::string ChannelOnsets(const std::string& notes) {
    std::string out;
    size_t start = 0;
    while (start < notes.size()) {
        size_t end = notes.find(' ', start);
        if (end == std::string::npos)
            end = notes.size();
        const std::string e = notes.substr(start, end - start);
        if (e.find('+') != std::string::npos)
            out += (out.empty() ? "" : " ") + e;
        start = end + 1;
    }
    return out;
}

// An unpitched note written at display (a step and octave), duration 1;
// more after the duration (an instrument).
std::string Unpitched(const std::string& display, const std::string& more = "") {
    return "<note><unpitched><display-step>" + display.substr(0, 1) + "</display-step><display-octave>" +
           display.substr(1) + "</display-octave></unpitched><duration>1</duration>" + more + "</note>";
}

// A score-instrument with its midi-instrument: id, name, the midi-unpitched
// key (1-based, as MusicXML counts: 37 is key 36; 0: none) and the
// midi-channel (0: none).
std::string Instrument(const std::string& id, const std::string& name, int key, int channel = 0) {
    return "<score-instrument id=\"" + id + "\"><instrument-name>" + name +
           "</instrument-name></score-instrument><midi-instrument id=\"" + id + "\">" +
           (channel > 0 ? "<midi-channel>" + std::to_string(channel) + "</midi-channel>" : "") +
           (key > 0 ? "<midi-unpitched>" + std::to_string(key) + "</midi-unpitched>" : "") + "</midi-instrument>";
}

// A one-part score whose score-part holds instruments, in one 4/4 measure of
// divisions 1 on the given clef sign.
std::string PercussionScore(const std::string& instruments, const std::string& sign, const std::string& notes) {
    return Score("<part-list><score-part id=\"P1\"><part-name>Drums</part-name>" + instruments +
                 "</score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>1"
                 "</divisions><clef><sign>" +
                 sign + "</sign></clef></attributes>" + notes + "</measure></part>");
}

} // namespace

TEST_F(MarksSoundAsTheirKind, PercussionSoundsItsInstrumentsKeysOnTheDrumChannel) {
    const std::string kick = Instrument("P1-I1", "Bass Drum", 37);
    const std::string kit = Instrument("P1-I1", "Snare", 39) + Instrument("P1-I2", "Hi-Hat", 43);
    const struct {
        const char* name;
        std::string score;
        std::string onsets;
    } cases[] = {
        {"a bass drum on a bass clef sounds its key, not its staff position",
         PercussionScore(kick, "F",
                         Unpitched("A2", "<instrument id=\"P1-I1\"/>") + Unpitched("E3", "<instrument id=\"P1-I1\"/>")),
         "c10:0+36 c10:480+36"},
        {"an unpitched note naming no instrument sounds the part's instrument",
         PercussionScore(kick, "percussion", Unpitched("A2")), "c10:0+36"},
        {"each note of a kit sounds its own instrument once",
         PercussionScore(kit, "percussion",
                         Unpitched("C5", "<instrument id=\"P1-I1\"/>") + Unpitched("G5", "<instrument id=\"P1-I2\"/>")),
         "c10:0+38 c10:480+42"},
        {"a percussion clef without instruments sounds the staff position on the drum channel",
         PercussionScore("", "percussion", Unpitched("E5")), "c10:0+76"},
        {"a part that names its channel keeps it",
         PercussionScore(Instrument("P1-I1", "Bass Drum", 37, 12), "percussion",
                         Unpitched("A2", "<instrument id=\"P1-I1\"/>")),
         "c12:0+36"},
        {"a pitched part stays on its channel", PercussionScore("", "G", Note("C4", 1)), "c1:0+60"},
    };
    for (const auto& c : cases) {
        Convert(c.score);
        EXPECT_EQ(Report(), "") << c.name;
        EXPECT_EQ(ChannelOnsets(Notes(true)), c.onsets) << c.name;
    }

    // The tenth of ten pitched parts is no drum kit: the parts take the
    // channels in turn without the drum channel.
    std::string list, parts;
    for (int p = 1; p <= 10; ++p) {
        const std::string id = "P" + std::to_string(p);
        list += "<score-part id=\"" + id + "\"><part-name>" + id + "</part-name></score-part>";
        parts += "<part id=\"" + id + "\">" + Measure(1, Note("C4", 4), true) + "</part>";
    }
    Convert(Score("<part-list>" + list + "</part-list>" + parts));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(ChannelOnsets(Notes(true)), "c1:0+60 c2:0+60 c3:0+60 c4:0+60 c5:0+60 c6:0+60 c7:0+60 c8:0+60 c9:0+60 "
                                          "c11:0+60");
}
