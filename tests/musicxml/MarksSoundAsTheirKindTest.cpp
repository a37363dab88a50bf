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

// A score and the note-ons it sounds ("tick+key").
struct TOnsetCase {
    const char* name;
    std::string score;
    std::string onsets;
};

} // namespace

class MarksSoundAsTheirKind : public ScoreFixture {
public:
    // Each case converts without a report and sounds its note-ons.
    void Expect(const TOnsetCase* begin, const TOnsetCase* end) {
        for (const TOnsetCase* c = begin; c != end; ++c) {
            Convert(c->score);
            EXPECT_EQ(Report(), "") << c->name;
            EXPECT_EQ(Onsets(), c->onsets) << c->name;
        }
    }
};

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
    EXPECT_EQ(Song().SongTitle, "Café & Bar");
    EXPECT_EQ(Lyrics(), "été <3");
    EXPECT_EQ(Onsets(), "0+60");
}

namespace {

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
        EXPECT_EQ(Onsets(true), c.onsets) << c.name;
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
    EXPECT_EQ(Onsets(true), "c1:0+60 c2:0+60 c3:0+60 c4:0+60 c5:0+60 c6:0+60 c7:0+60 c8:0+60 c9:0+60 "
                            "c11:0+60");
}

namespace {

std::string Ornament(const std::string& content) {
    return "<notations><ornaments>" + content + "</ornaments></notations>";
}

// A one-part score of one measure, divisions 1, with the given key.
std::string InKey(int fifths, const std::string& notes) {
    return OnePart("<measure number=\"1\"><attributes><divisions>1</divisions><key><fifths>" + std::to_string(fifths) +
                   "</fifths></key></attributes>" + notes + "</measure>");
}

std::string Backup(int duration) { return "<backup><duration>" + std::to_string(duration) + "</duration></backup>"; }

} // namespace

// Tempo 120: the figures move at 12 notes a second (80 ticks), as trills do,
// short and at the start of the note; the rest of the note is its own.
TEST_F(MarksSoundAsTheirKind, EachOrnamentPlaysItsOwnFigure) {
    const TOnsetCase cases[] = {
        {"a mordent goes to the lower note and back", InKey(0, Note("C5", 1, Ornament("<mordent/>"))),
         "0+72 80+71 160+72"},
        {"an inverted mordent goes to the upper note and back",
         InKey(0, Note("C5", 1, Ornament("<inverted-mordent/>"))), "0+72 80+74 160+72"},
        {"a turn starts above", InKey(0, Note("C5", 1, Ornament("<turn/>"))), "0+74 80+72 160+71 240+72"},
        {"an inverted turn starts below", InKey(0, Note("C5", 1, Ornament("<inverted-turn/>"))),
         "0+71 80+72 160+74 240+72"},
        {"a delayed turn follows the main note", InKey(0, Note("C5", 2, Ornament("<delayed-turn/>"))),
         "0+72 480+74 560+72 640+71 720+72"},
        {"a schleifer slides up from two steps below", InKey(0, Note("C5", 1, Ornament("<schleifer/>"))),
         "0+69 80+71 160+72"},
        {"the key signature gives the neighbours", InKey(1, Note("G5", 1, Ornament("<mordent/>"))),
         "0+79 80+78 160+79"},
        {"an accidental mark changes the upper note",
         InKey(0, Note("C5", 1, Ornament("<inverted-mordent/><accidental-mark>sharp</accidental-mark>"))),
         "0+72 80+75 160+72"},
        {"an accidental mark below changes the lower note",
         InKey(0, Note("C5", 1, Ornament("<turn/><accidental-mark placement=\"below\">flat</accidental-mark>"))),
         "0+74 80+72 160+70 240+72"},
        {"an eighth note takes a faster figure",
         OnePart("<measure number=\"1\"><attributes><divisions>2</divisions></attributes>" +
                 Note("C5", 1, Ornament("<turn/>")) + "</measure>"),
         "0+74 60+72 120+71 180+72"},
        {"a turn on a chord whose note is its neighbour sounds the chord alone",
         InKey(0, Note("C5", 1, Ornament("<turn/>")) + Note("D5", 1, "", "<chord/>")), "0+72 0+74"},
        {"a wavy line on a TAB staff adds no notes",
         OnePart("<measure number=\"1\"><attributes><divisions>1</divisions><clef><sign>TAB</sign></clef>"
                 "</attributes>" +
                 Note("E3", 4, Ornament("<wavy-line type=\"start\"/>")) + "</measure>"),
         "0+52"},
    };
    Expect(std::begin(cases), std::end(cases));
}

// A trill, tremolo or mordent keeps its note whatever starts beside it, and
// the strokes of a two-note tremolo follow its marks, not its notes' tuplet.
TEST_F(MarksSoundAsTheirKind, OrnamentsAndTremolosBesideOtherVoices) {
    const std::string twoVoices = Backup(1) + Note("C4", 1, "<voice>2</voice>");
    const TOnsetCase cases[] = {
        {"a trill before a backup", InKey(0, Note("C5", 1, Ornament("<trill-mark/>")) + twoVoices),
         "0+60 0+72 80+74 160+72 240+74 320+72"},
        {"a tremolo before a backup",
         InKey(0, Note("C5", 1, Ornament("<tremolo type=\"single\">1</tremolo>")) + twoVoices), "0+60 0+72 240+72"},
        {"a mordent before a backup", InKey(0, Note("C5", 1, Ornament("<mordent/>")) + twoVoices),
         "0+60 0+72 80+71 160+72"},
        {"the note after an ornamented one stays",
         InKey(0, Note("C5", 1, Ornament("<trill-mark/>")) + Note("E5", 1) + Backup(2) + Note("C4", 2)),
         "0+60 0+72 80+74 160+72 240+74 320+72 480+76"},
        // Two half notes in the time of one: two marks are sixteenths.
        {"a two-note tremolo over a 2:1 time modification",
         InKey(0, Note("C4", 1,
                       "<time-modification><actual-notes>2</actual-notes><normal-notes>1</normal-notes>"
                       "</time-modification>" +
                           Ornament("<tremolo type=\"start\">2</tremolo>")) +
                      Note("E4", 1,
                           "<time-modification><actual-notes>2</actual-notes><normal-notes>1</normal-notes>"
                           "</time-modification>" +
                               Ornament("<tremolo type=\"stop\">2</tremolo>"))),
         "0+60 120+64 240+60 360+64 480+60 600+64 720+60 840+64"},
        // Two quarters in the time of a triplet quarter (3:1): three marks
        // are triplet 32nds.
        {"a two-note tremolo in a triplet",
         OnePart("<measure number=\"1\"><attributes><divisions>3</divisions></attributes>" +
                 Note("C4", 1,
                      "<time-modification><actual-notes>3</actual-notes><normal-notes>1</normal-notes>"
                      "</time-modification>" +
                          Ornament("<tremolo type=\"start\">3</tremolo>")) +
                 Note("E4", 1,
                      "<time-modification><actual-notes>3</actual-notes><normal-notes>1</normal-notes>"
                      "</time-modification>" +
                          Ornament("<tremolo type=\"stop\">3</tremolo>")) +
                 "</measure>"),
         "0+60 40+64 80+60 120+64 160+60 200+64 240+60 280+64"},
    };
    Expect(std::begin(cases), std::end(cases));
}

namespace {

std::string Transpose(int chromatic) {
    return "<attributes><transpose><diatonic>0</diatonic><chromatic>" + std::to_string(chromatic) +
           "</chromatic></transpose></attributes>";
}

} // namespace

// The transposition in force at each note applies: a clarinet in A that
// turns to B flat in a measure's second attributes, or in a later measure.
TEST_F(MarksSoundAsTheirKind, TheTranspositionInForceAtEachNoteApplies) {
    const std::string first = "<measure number=\"1\"><attributes><divisions>1</divisions></attributes>";
    const TOnsetCase cases[] = {
        {"in the second attributes of the first measure", OnePart(first + Transpose(-2) + Note("D4", 4) + "</measure>"),
         "0+60"},
        {"in the second attributes of a later measure",
         OnePart(first + Transpose(-3) + Note("D4", 4) + "</measure><measure number=\"2\">" + Transpose(0) +
                 Transpose(-2) + Note("D4", 4) + "</measure>"),
         "0+59 1920+60"},
        {"in the middle of a measure",
         OnePart(first + Transpose(-3) + Note("D4", 2) + Transpose(-2) + Note("D4", 2) + "</measure>"), "0+59 960+60"},
    };
    Expect(std::begin(cases), std::end(cases));
}

// Notes the score says not to play take their time and sound nothing: cue
// notes, and the placeholders of slash notation.
TEST_F(MarksSoundAsTheirKind, CueNotesAndSlashPlaceholdersAreSilent) {
    const std::string slash = "<attributes><measure-style><slash type=\"start\" use-stems=\"no\"><slash-type>"
                              "quarter</slash-type></slash></measure-style></attributes>";
    const std::string slashStop = "<attributes><measure-style><slash type=\"stop\"/></measure-style></attributes>";
    const TOnsetCase cases[] = {
        {"a cue note", InKey(0, Note("C4", 2) + Note("E4", 2, "", "<cue/>")), "0+60"},
        {"a cue note in another voice",
         InKey(0, Note("C4", 2) + Note("E4", 2) + Backup(4) + Note("G5", 4, "", "<cue/>")), "0+60 960+64"},
        {"a cue grace note",
         InKey(0, "<note><grace/><cue/><pitch><step>D</step><octave>4</octave></pitch></note>" + Note("C4", 4)),
         "0+60"},
        {"slash notation from its start to its stop",
         OnePart(Measure(1, Note("C4", 4), true) + Measure(2, slash + Note("B4", 4) + slashStop) +
                 Measure(3, Note("D4", 4))),
         "0+60 3840+62"},
        {"slash notation ends with its part",
         Score("<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part><score-part id=\"P2\">"
               "<part-name>B</part-name></score-part></part-list><part id=\"P1\">" +
               Measure(1, slash + Note("B4", 4), true) + "</part><part id=\"P2\">" + Measure(1, Note("C4", 4), true) +
               "</part>"),
         "0+60"},
    };
    Expect(std::begin(cases), std::end(cases));
}

// A part of volume 0 keeps its notes and starts silent through its mixer
// level, which the user can raise; a part beside it sounds as before.
TEST_F(MarksSoundAsTheirKind, APartOfVolumeZeroStartsSilentAndCanBeRaised) {
    Convert(Score("<part-list><score-part id=\"P1\"><part-name>A</part-name><score-instrument id=\"P1-I1\">"
                  "<instrument-name>Flute</instrument-name></score-instrument><midi-instrument id=\"P1-I1\">"
                  "<midi-channel>1</midi-channel><volume>0</volume></midi-instrument></score-part>"
                  "<score-part id=\"P2\"><part-name>B</part-name></score-part></part-list><part id=\"P1\">" +
                  Measure(1, Note("C4", 4), true) + "</part><part id=\"P2\">" + Measure(1, Note("E4", 4), true) +
                  "</part>"));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Onsets(true, true), "c1:0+60/64 c2:0+64/64");
    EXPECT_EQ(MidiDataMixer[1].load(), 0);
    EXPECT_EQ(MidiDataMixer[2].load(), 64);
}

// The strips and the lyrics tabs carry a part's name (its abbreviation when
// the name is long), then its instrument's name; a strip then its General
// MIDI name.
TEST_F(MarksSoundAsTheirKind, StripsAndLyricsTabsCarryThePartNames) {
    const std::string lyric = "<lyric number=\"1\"><syllabic>single</syllabic><text>la</text></lyric>";
    auto part = [&](const std::string& id, const std::string& name, const std::string& more) {
        return "<score-part id=\"" + id + "\"><part-name>" + name + "</part-name>" + more + "</score-part>";
    };
    auto music = [&](const std::string& id, const std::string& pitch) {
        return "<part id=\"" + id + "\">" + Measure(1, Note(pitch, 4, lyric), true) + "</part>";
    };
    const std::string flute = "<score-instrument id=\"P2-I1\"><instrument-name>Flute</instrument-name>"
                              "</score-instrument>";
    Convert(Score("<part-list>" + part("P1", "Soprano", "") + part("P2", "Voice", flute) +
                  part("P3", "Basso continuo e violoncello", "<part-abbreviation>B.c.</part-abbreviation>") +
                  part("P4", "",
                       "<score-instrument id=\"P4-I1\"><instrument-name>Viola</instrument-name>"
                       "</score-instrument>") +
                  part("P5", "", "") + "</part-list>" + music("P1", "C5") + music("P2", "E4") + music("P3", "C3") +
                  music("P4", "G3") + music("P5", "C4")));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(ChannelStrips[1].Caption, "1. Soprano");
    EXPECT_EQ(ChannelStrips[2].Caption, "2. Voice");
    EXPECT_EQ(ChannelStrips[3].Caption, "3. B.c.");
    EXPECT_EQ(ChannelStrips[4].Caption, "4. Viola");
    EXPECT_EQ(ChannelStrips[5].Caption, "5. Acoustic Grand Piano");
    EXPECT_EQ(Song().MidiTrackNames[2], "Soprano");
    EXPECT_EQ(Song().MidiTrackNames[3], "Voice");
}

// An arpeggio rolls as its direction says: upwards by default, downwards
// with direction="down", the last key on the beat.
TEST_F(MarksSoundAsTheirKind, AnArpeggioRollsInItsDirection) {
    auto chord = [](const std::string& arpeggiate) {
        const std::string n = "<notations>" + arpeggiate + "</notations>";
        return InKey(0, Note("C4", 4, n) + Note("E4", 4, n, "<chord/>") + Note("G4", 4, n, "<chord/>"));
    };
    const TOnsetCase cases[] = {
        {"upwards", chord("<arpeggiate/>"), "-60+60 -30+64 0+67"},
        {"marked up", chord("<arpeggiate direction=\"up\"/>"), "-60+60 -30+64 0+67"},
        {"marked down", chord("<arpeggiate direction=\"down\"/>"), "-60+67 -30+64 0+60"},
    };
    Expect(std::begin(cases), std::end(cases));
}

// Credits without a type: the largest at the top of the first page is the
// title, one on the right below it the composer.
TEST_F(MarksSoundAsTheirKind, UntypedCreditsAreKnownByTheirPlace) {
    auto credit = [](const std::string& words, const std::string& attributes) {
        return "<credit page=\"1\"><credit-words " + attributes + ">" + words + "</credit-words></credit>";
    };
    const std::string part = "<part-list><score-part id=\"P1\"><part-name>Voice</part-name></score-part></part-list>"
                             "<part id=\"P1\">" +
                             OneNote + "</part>";
    Convert(Score(credit("Franz Schubert", "default-x=\"1100\" default-y=\"1400\" font-size=\"10\" justify=\"right\"") +
                  credit("1", "default-x=\"600\" default-y=\"1600\" font-size=\"8\"") +
                  credit("An die Musik", "default-x=\"600\" default-y=\"1500\" font-size=\"24\" justify=\"center\"") +
                  credit("Franz von Schober", "default-x=\"100\" default-y=\"1400\" font-size=\"10\"") + part));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Song().SongTitle, "An die Musik");
    EXPECT_EQ(Song().SongComposer, "Franz Schubert");

    // Without sizes the first credit that does not name the composer stays
    // the title.
    Convert(Score(credit("Lied", "") + credit("Anna", "justify=\"right\"") + part));
    EXPECT_EQ(Song().SongTitle, "Lied");
}
