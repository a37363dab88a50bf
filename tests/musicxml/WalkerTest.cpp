// Scores in, songs out: small inline scores converted through the real
// loader, stated by the notes, texts, tempos and reports of the song.
#include "ScoreSupport.h"

#include "musicxml/XmlStateData.h"
#include "musicxml/XmlTokenizer.h"

using UnitXml::XmlStateData;
using UnitXml::XmlSymbolTextMax;

namespace {

// One row of a table-driven test. The expected string lists events in time order: tick, + for a
// note on or - for a note off, then the MIDI key. With 480 ticks to a quarter, "0+60 478-60" is a
// C4 of one quarter, released 2 ticks before its end.
struct NotesCase {
    const char* name;
    std::string score;
    const char* notes;
};

// Converts one score and compares both the report and the notes, so a score that yields the right
// notes but also a complaint still fails. channel puts "c1:" in front of each event and velocity
// puts "/64" behind each note on; c.notes has to be written in the form the flags select. EXPECT
// rather than ASSERT lets the remaining rows run after a mismatch.
void ExpectNotes(ScoreFixture& f, const NotesCase& c, bool channel = false, bool velocity = false) {
    f.Convert(c.score);
    EXPECT_EQ(f.Report(), "") << c.name;
    EXPECT_EQ(f.Notes(channel, velocity), c.notes) << c.name;
}

} // namespace

// Adds nothing to ScoreFixture except the suite name. Tests here call Convert many times on one
// fixture, so whatever a conversion leaves in the song or in XmlStateData is still there when the
// next one starts.
class Walker : public ScoreFixture {};

TEST_F(Walker, TimeChordsTiesVoicesGraceNotesAndTuplets) {
    // Lengths come from duration over divisions: in the triplet row 1 of 3 divisions is 160 ticks,
    // also for D4 and E4, which carry no time-modification. The tied halves run from 960 to 2880
    // and so release once, at 2878. The grace note starts 30 ticks ahead of the beat and is
    // released on it, not 2 ticks before. Transposing D4 by the chromatic -2 gives 60; the
    // diatonic -1 is not added on top.
    const NotesCase cases[] = {
        {"quarter notes one quarter apart", OnePart(Measure(1, Note("C4", 1) + Note("D4", 1) + Rest(2), true)),
         "0+60 478-60 480+62 958-62"},
        {"accidentals", OnePart(Measure(1, Note("F#4", 2) + Note("Bb3", 2), true)), "0+66 958-66 960+58 1918-58"},
        {"a chord sounds together",
         OnePart(
             Measure(1, Note("C4", 2) + Note("E4", 2, "", "<chord/>") + Note("G4", 2, "", "<chord/>") + Rest(2), true)),
         "0+60 0+64 0+67 958-60 958-64 958-67"},
        {"a tie joins two notes",
         OnePart(Measure(1, Rest(2) + Note("C4", 2, "<tie type=\"start\"/>"), true) +
                 Measure(2, Note("C4", 2, "<tie type=\"stop\"/>") + Rest(2))),
         "960+60 2878-60"},
        {"a second voice after a backup",
         OnePart(Measure(1, Note("C4", 4) + "<backup><duration>4</duration></backup>" + Note("E4", 2) + Note("G4", 2),
                         true)),
         "0+60 0+64 958-64 960+67 1918-60 1918-67"},
        {"a forward leaves a gap",
         OnePart(Measure(1, "<forward><duration>2</duration></forward>" + Note("C4", 2), true)), "960+60 1918-60"},
        {"a grace note comes just before its beat",
         OnePart(
             Measure(1, "<note><grace/><pitch><step>D</step><octave>4</octave></pitch></note>" + Note("C4", 4), true)),
         "-30+62 0-62 0+60 1918-60"},
        {"triplet eighths take a third of a quarter each",
         OnePart("<measure number=\"1\"><attributes><divisions>3</divisions></attributes>" +
                 Note("C4", 1,
                      "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
                      "</time-modification>") +
                 Note("D4", 1) + Note("E4", 1) + Note("F4", 3) + "</measure>"),
         "0+60 158-60 160+62 318-62 320+64 478-64 480+65 958-65"},
        {"a one-beat pickup ends where measure 1 begins, on the fourth beat after the lead-in",
         OnePart("<measure number=\"0\" implicit=\"yes\"><attributes><divisions>1</divisions><time><beats>4</beats>"
                 "<beat-type>4</beat-type></time></attributes>" +
                 Note("G4", 1) + "</measure>" + Measure(1, Note("C5", 4))),
         "960+67 1438-67 1440+72 3358-72"},
        {"transposition by chromatic steps",
         OnePart("<measure number=\"1\"><attributes><divisions>1</divisions><transpose><diatonic>-1</diatonic>"
                 "<chromatic>-2</chromatic></transpose></attributes>" +
                 Note("D4", 1) + "</measure>"),
         "0+60 478-60"},
        {"unpitched notes sound their display pitch",
         OnePart(Measure(1,
                         "<note><unpitched><display-step>E</display-step><display-octave>4</display-octave>"
                         "</unpitched><duration>1</duration></note>",
                         true)),
         "0+64 478-64"},
        {"a note of no length is left out", OnePart(Measure(1, Note("C4", 0) + Note("D4", 1), true)), "0+62 478-62"},
    };
    // At equal ticks the order of events counts too: the grace note's release "0-62" has to come
    // before "0+60".
    for (const NotesCase& c : cases)
        ExpectNotes(*this, c);
}

TEST_F(Walker, DivisionsOfSeveralPartsShareOneGrid) {
    // Divisions 2 and 3: the grid holds both parts' eighths and triplets.
    Convert(Score("<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part>"
                  "<score-part id=\"P2\"><part-name>B</part-name></score-part></part-list>"
                  "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>2</divisions></attributes>" +
                  Note("C4", 1) + Note("D4", 1) +
                  "</measure></part>"
                  "<part id=\"P2\"><measure number=\"1\"><attributes><divisions>3</divisions></attributes>" +
                  Note("E4", 1) + Note("F4", 2) + "</measure></part>"));
    EXPECT_EQ(Report(), "");
    // P1 has eighths of 240 ticks, P2 a triplet eighth of 160 ticks followed by one of twice that
    // length. D4 therefore starts at 240 and F4 at 160, and both end with the quarter at 480,
    // released at 478.
    EXPECT_EQ(Notes(true), "c1:0+60 c2:0+64 c2:158-64 c2:160+65 c1:238-60 c1:240+62 c1:478-62 c2:478-65");
    // 6 is the least common multiple of 2 and 3, the coarsest grid on which both parts' notes fall
    // on whole slots: 3 slots for P1's eighth, 2 for P2's triplet eighth.
    EXPECT_EQ(XmlStateData.TicksPerQuarter, 6);
}

TEST_F(Walker, PartsAndInstruments) {
    // Writes a score-instrument and the midi-instrument that belongs to it; the shared id is what
    // links the two. midi is raw XML, so a caller can leave out the program, as the Viola does.
    auto instrument = [](const std::string& id, const std::string& name, const std::string& midi) {
        return "<score-instrument id=\"" + id + "\"><instrument-name>" + name +
               "</instrument-name></score-instrument><midi-instrument id=\"" + id + "\">" + midi + "</midi-instrument>";
    };
    // Channels and programs of the midi-instruments; every part has its track.
    Convert(Score("<part-list><score-part id=\"P1\"><part-name>Flute</part-name>" +
                  instrument("P1-I1", "Flute",
                             "<midi-channel>3</midi-channel><midi-program>74</midi-program>"
                             "<pan>90</pan>") +
                  "</score-part><score-part id=\"P2\"><part-name>Cello</part-name>" +
                  instrument("P2-I1", "Cello",
                             "<midi-channel>17</midi-channel><midi-program>43</midi-program>"
                             "<pan>-90</pan>") +
                  "</score-part><score-part id=\"P3\"><part-name>Viola</part-name>" +
                  instrument("P3-I1", "Viola", "<midi-channel>0</midi-channel><pan>0</pan>") +
                  "</score-part></part-list>" + "<part id=\"P1\">" + Measure(1, Note("C5", 1), true) + "</part>" +
                  "<part id=\"P2\">" + Measure(1, Note("C3", 1), true) + "</part>" + "<part id=\"P3\">" +
                  Measure(1, Note("C4", 1), true) + "</part>"));
    // Programs count from 1 in the score and from 0 in the MIDI events, so 74 is expected as 73
    // and 43 as 42. The pan range -90 to 90 is spread over 0 to 127; the centre would be 63.5 and
    // is cut down to 63.
    EXPECT_EQ(Report(), "");
    // Channel 17 and channel 0 are both the sixteenth.
    EXPECT_EQ(Notes(true), "c3:0+72 c16:0+48 c16:0+60 c3:478-72 c16:478-48 c16:478-60");
    // A midi-instrument without a program keeps the one read last.
    EXPECT_NE(Events(0xC0).find("c3:73 c16:42 c16:42"), std::string::npos) << Events(0xC0);
    // Pan 90 gives 127, -90 gives 0 and 0 gives 63.
    EXPECT_NE(Events(0xB0, 10).find("c3:127 c16:0 c16:63"), std::string::npos) << Events(0xB0, 10);
    // The strips are indexed by MIDI channel counted from 1, and the caption repeats that number
    // in front of the part's name.
    EXPECT_EQ(ChannelStrips[3].Caption, "3. Flute");

    // A part with two score-instruments is read once per instrument: each
    // track has its instrument's notes; the notes naming none sound once, on
    // the first instrument.
    Convert(Score("<part-list><score-part id=\"P1\"><part-name>Winds</part-name>" +
                  instrument("P1-I1", "Oboe", "<midi-channel>1</midi-channel><midi-program>69</midi-program>") +
                  instrument("P1-I2", "Clarinet", "<midi-channel>2</midi-channel><midi-program>72</midi-program>") +
                  "</score-part></part-list><part id=\"P1\">" +
                  Measure(1,
                          Note("C5", 1, "<instrument id=\"P1-I1\"/>") + Note("D5", 1, "<instrument id=\"P1-I2\"/>") +
                              Note("E5", 1),
                          true) +
                  "</part>"));
    EXPECT_EQ(Report(), "");
    // Time runs on in both readings, also across the notes that belong to the other instrument: D5
    // starts at 480 on channel 2 although C5 before it is not heard there. E5 names no instrument
    // and must show up on channel 1 only, not twice.
    EXPECT_EQ(Notes(true), "c1:0+72 c1:478-72 c2:480+74 c2:958-74 c1:960+76 c1:1438-76");
    EXPECT_EQ(Song().MidiTrackNames[2], "Oboe");

    // On a percussion clef, the instrument's unpitched key replaces the
    // displayed pitch.
    Convert(Score("<part-list><score-part id=\"P1\"><part-name>Drums</part-name>" +
                  instrument("P1-X1", "Snare", "<midi-channel>10</midi-channel><midi-unpitched>39</midi-unpitched>") +
                  "</score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>1"
                  "</divisions><clef><sign>percussion</sign></clef></attributes><note><unpitched><display-step>C"
                  "</display-step><display-octave>5</display-octave></unpitched><duration>1</duration>"
                  "<instrument id=\"P1-X1\"/></note></measure></part>"));
    EXPECT_EQ(Report(), "");
    // The unpitched key counts from 1 like the programs, so 39 sounds as 38. Had the displayed C5
    // been used, the key would be 72.
    EXPECT_EQ(Notes(true), "c10:0+38 c10:478-38");
}

TEST_F(Walker, TitlesAndCredits) {
    // The smallest body that converts without a report: one part with one empty measure. The rows
    // put their title elements in front of it, so nothing but those elements decides the outcome.
    const std::string parts = "<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part></part-list>"
                              "<part id=\"P1\"><measure number=\"1\"></measure></part>";
    // An empty type leaves out the credit-type element altogether, which makes an untyped credit.
    // That is a case of its own: untyped words may become the title, while words typed "rights" or
    // "page number" may not.
    auto credit = [](const std::string& type, const std::string& words) {
        return "<credit page=\"1\">" + (type.empty() ? "" : "<credit-type>" + type + "</credit-type>") +
               "<credit-words>" + words + "</credit-words></credit>";
    };
    // The two creators use different quote marks around their type, and both forms have to be
    // read. The lyricist comes second and must not replace the composer.
    const std::string creator = "<identification><creator type=\"composer\">Franz Schubert</creator>"
                                "<creator type='lyricist'>Franz von Schober</creator><rights>PD</rights>"
                                "</identification>";
    // title and header differ on purpose. A composer from a credit is added to the header after "
    // / ", whichever credit came first, while a composer known from the creator element goes into
    // SongComposer alone. An untyped credit that merely repeats the creator's name is passed over,
    // so the next one becomes the title.
    const struct {
        const char* name;
        std::string score;
        const char* title;    // SongTitle: the window's title
        const char* composer; // SongComposer
        const char* header;   // the title the MIDI header holds
    } cases[] = {
        {"work title", "<work><work-title>Sonata</work-title></work><movement-title>Allegro</movement-title>", "Sonata",
         "", "Sonata"},
        {"movement title without a work title", "<movement-title>Allegro</movement-title>", "Allegro", "", "Allegro"},
        {"a work without a title",
         "<work><work-number>Op. 2</work-number></work><movement-title>Largo"
         "</movement-title>",
         "Largo", "", "Largo"},
        {"credit words", credit("", "Lied"), "Lied", "", "Lied"},
        {"a composer credit is added", credit("title", "Lied") + credit("composer", "Anna"), "Lied", "Anna",
         "Lied / Anna"},
        {"composer credit first, then the title",
         credit("composer", "Franz Schubert") + credit("title", "An die Musik"), "An die Musik", "Franz Schubert",
         "An die Musik / Franz Schubert"},
        {"untyped credits: the first that is not the composer's",
         creator + credit("", "Franz Schubert") + credit("", "An die Musik"), "An die Musik", "Franz Schubert",
         "An die Musik"},
        {"work title and creator", "<work><work-title>An die Musik</work-title></work>" + creator + credit("", "D 547"),
         "An die Musik", "Franz Schubert", "An die Musik"},
        {"a typed credit that is no title is no title", credit("page number", "2") + credit("rights", "(c) 1817"), "",
         "", ""},
        {"only a composer: no title", credit("composer", "Anna"), "", "Anna", "Anna"},
        {"a title credit's words joined",
         credit("page number", "2") + "<credit><credit-type>title</credit-type><credit-words>The "
                                      "</credit-words><credit-words>Title</credit-words></credit>",
         "The Title", "", "The Title"},
        {"a credit with two types and an image",
         "<credit><credit-type>title</credit-type><credit-type>subtitle</credit-type><credit-words>Song"
         "</credit-words></credit><credit><credit-image source=\"a.png\" type=\"image/png\"/></credit>",
         "Song", "", "Song"},
        {"title element when no work title came first", "<title>Tune</title>", "Tune", "", "Tune"},
    };
    for (const auto& c : cases) {
        // Both fields start with old text, so the rows that expect an empty title or composer
        // prove that the conversion clears them rather than leaving them untouched.
        Song().SongTitle = Song().SongComposer = "left from before";
        Convert(Score(c.score + parts));
        EXPECT_EQ(Report(), "") << c.name;
        EXPECT_EQ(Song().SongTitle, c.title) << c.name;
        EXPECT_EQ(Song().SongComposer, c.composer) << c.name;
        EXPECT_EQ(XmlStateData.HeaderTitle, c.header) << c.name;
    }

    // Long credits keep the title to a few KB, however many there are.
    const std::string words(200000, 'w');
    // One composer credit plus 200 untyped ones of 200000 letters come to about 40 million
    // characters. The typed credit first and the untyped ones after it exercise both ways in which
    // credit words are collected.
    std::string credits =
        "<credit><credit-type>composer</credit-type><credit-words>" + words + "</credit-words></credit>";
    for (int i = 0; i < 200; ++i)
        credits += "<credit><credit-words>" + words + "</credit-words></credit>";
    Convert(Score(credits + parts));
    EXPECT_EQ(Report(), "");
    // The bound is a small multiple of the longest text a single symbol may have, so it does not
    // grow with the number of credits. The check on HeaderTitle below makes sure the limit
    // shortens the text instead of dropping it.
    EXPECT_LE(XmlStateData.Title.size(), 3 * XmlSymbolTextMax);
    EXPECT_EQ(XmlStateData.HeaderTitle.substr(0, 3), "www");
}

TEST_F(Walker, LyricsAndVerses) {
    // The number is the verse a line belongs to. The syllabic "begin" shows in the expected lyrics
    // as a hyphen after the syllable, as in "Hal-".
    auto lyric = [](int number, const std::string& syllabic, const std::string& text) {
        return "<lyric number=\"" + std::to_string(number) + "\"><syllabic>" + syllabic + "</syllabic><text>" + text +
               "</text></lyric>";
    };
    // Two verses: the part is played twice, verse 1 then verse 2.
    Convert(OnePart(Measure(1,
                            Note("C4", 2, lyric(1, "begin", "Hal") + lyric(2, "single", "Two")) +
                                Note("D4", 2, lyric(1, "end", "lo") + lyric(2, "single", "more")),
                            true)));
    // One pass over the measure lasts 1920 ticks, so the second verse repeats the onsets 0 and 960
    // at 1920 and 2880. The bars in the lyrics separate the syllables of successive notes.
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Onsets(), "0+60 960+62 1920+60 2880+62");
    EXPECT_EQ(Lyrics(), "Hal-|lo|Two|more");
    EXPECT_EQ(Song().MidiTextsTrack[1], 1);

    // A lyric after the notations counts from the part's lowest verse; a
    // part without lyrics is played as often as the others.
    Convert(Score("<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part>"
                  "<score-part id=\"P2\"><part-name>B</part-name></score-part></part-list><part id=\"P1\">" +
                  Measure(1,
                          Note("E4", 4,
                               "<notations><slur type=\"start\"/></notations>" + lyric(1, "single", "Ah") +
                                   lyric(2, "single", "Oh")),
                          true) +
                  "</part><part id=\"P2\">" + Measure(1, Note("C3", 4), true) + "</part>"));
    // The slur between the note and its lyrics must not hide them from the count of verses. P2 has
    // no words of its own and still has to play its C3 again at 1920, or the parts would drift
    // apart on the second pass.
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Lyrics(), "Ah|Oh");
    EXPECT_EQ(Onsets(), "0+64 0+48 1920+64 1920+48");

    // time-only: the lyric is sung on the passes it lists.
    Convert(OnePart(Measure(
        1, Note("C4", 4, "<lyric number=\"1\" time-only=\"1, 2\"><text>Both</text></lyric>" + lyric(2, "single", "x")),
        true)));
    EXPECT_EQ(Lyrics(), "Both|Bothx");
}

TEST_F(Walker, AVerseOfTheWholeSongAddsAPassAndOtherLinesDoNot) {
    // The number is text here, not an int, because some rows use names such as "part1verse1". An
    // empty syllabic leaves the element out, for words that carry only their text.
    auto lyric = [](const std::string& number, const std::string& text, const std::string& syllabic = "single") {
        return "<lyric number=\"" + number + "\">" + (syllabic.empty() ? "" : "<syllabic>" + syllabic + "</syllabic>") +
               "<text>" + text + "</text></lyric>";
    };
    // swapped puts the body of P2 ahead of P1 while the part-list keeps its order. In the row that
    // uses it the events follow the order of the bodies: 64 of P2 comes before 60 of P1.
    auto twoParts = [](const std::string& first, const std::string& second, bool swapped = false) {
        const std::string p1 = "<part id=\"P1\">" + first + "</part>", p2 = "<part id=\"P2\">" + second + "</part>";
        return Score("<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part>"
                     "<score-part id=\"P2\"><part-name>B</part-name></score-part></part-list>" +
                     (swapped ? p2 + p1 : p1 + p2));
    };
    const std::string forward = "<barline location=\"left\"><repeat direction=\"forward\"/></barline>";
    const std::string backward = "<barline location=\"right\"><repeat direction=\"backward\"/></barline>";
    // Start, stop and discontinue share this one form. With back set, the backward repeat sits in
    // the same barline as the ending, which is how a first ending sends the music back.
    auto ending = [](const char* number, const char* type, bool back) {
        return std::string("<barline><ending number=\"") + number + "\" type=\"" + type + "\"/>" +
               (back ? "<repeat direction=\"backward\"/>" : "") + "</barline>";
    };
    // An implicit measure 0 with a single quarter in 2/4. The time signature decides where the
    // music begins: here the pickup falls on tick 0 and measure 1 on 480, while in 4/4 they fall
    // on 960 and 1440.
    const std::string pickup = "<measure number=\"0\" implicit=\"yes\"><attributes><divisions>1</divisions><time>"
                               "<beats>2</beats><beat-type>4</beat-type></time></attributes>";
    const std::string pickup44 = "<measure number=\"0\" implicit=\"yes\"><attributes><divisions>1</divisions>"
                                 "<time><beats>4</beats><beat-type>4</beat-type></time></attributes>";
    // The onsets show how often and in which order the measures are played, the lyrics which line
    // was sung on each pass. Both are needed: a wrong line on a repeat leaves the onsets
    // unchanged, and an extra pass without words leaves the lyrics unchanged.
    const struct {
        const char* name;
        std::string score;
        const char* onsets;
        const char* lyrics;
    } cases[] = {
        {"a madrigal's stray syllables numbered 2 to 4",
         OnePart(Measure(1,
                         Note("C4", 1, lyric("1", "a")) +
                             Note("D4", 1, lyric("1", "b") + lyric("2", "x") + lyric("3", "y") + lyric("4", "z")) +
                             Note("E4", 1, lyric("1", "c")) + Note("F4", 1, lyric("1", "d")),
                         true)),
         "0+60 480+62 960+64 1440+65", "a|b|c|d"},
        {"the only line is numbered 2", OnePart(Measure(1, Note("C4", 2, lyric("2", "Ah")) + Note("D4", 2), true)),
         "0+60 960+62", "Ah"},
        {"lines named part<n>verse<m> are numbered per part",
         twoParts(Measure(1, Note("C4", 4, lyric("part1verse1", "la")), true),
                  Measure(1, Note("E4", 4, lyric("part2verse1", "lu")), true)),
         "0+60 0+64", "la|lu"},
        {"two whole verses, the words without syllabic",
         OnePart(Measure(1, Note("C4", 2, lyric("1", "Word", "") + lyric("2", "Other", "")) + Note("D4", 2), true)),
         "0+60 960+62 1920+60 2880+62", "Word|Other"},
        {"parts in another order than their score-parts",
         twoParts(Measure(1, Note("C4", 4), true),
                  Measure(1, Note("E4", 4, "<notations><slur type=\"start\"/></notations>" + lyric("1", "lu")), true),
                  true),
         "0+64 0+60", "lu"},
        {"a chorale: the second line under the repeated opening and its pickup",
         OnePart(pickup + Note("G4", 1, lyric("1", "a") + lyric("2", "A")) + "</measure>" +
                 Measure(1, forward + Note("C5", 1, lyric("1", "b") + lyric("2", "B")) +
                                Note("D5", 1, lyric("1", "c") + lyric("2", "C")) + backward) +
                 Measure(2, Note("E5", 1, lyric("1", "d")) + Note("F5", 1, lyric("1", "e")))),
         "0+67 480+72 960+74 1440+72 1920+74 2400+76 2880+77", "a|b|c|B|C|d|e"},
        {"a chorale: the second line under the repeat's endings",
         OnePart(Measure(1, forward + Note("C5", 2, lyric("1", "a") + lyric("2", "A")), true) +
                 Measure(2, ending("1", "start", false) + Note("D5", 2, lyric("1", "b") + lyric("2", "B")) +
                                ending("1", "stop", true)) +
                 Measure(3, ending("2", "start", false) + Note("E5", 2, lyric("1", "c") + lyric("2", "C")) +
                                Note("G5", 2, lyric("1", "x")) + ending("2", "discontinue", false)) +
                 Measure(4, Note("F5", 2, lyric("1", "d")))),
         "0+72 960+74 1920+72 2880+76 3840+79 4800+77", "a|b|A|C|x|d"},
        // The passes are the lines that carry the song outside its repeats,
        // as many as there are of them.
        {"a chorale: lines 1 and 2 under its repeat, the rest in line 2",
         OnePart(Measure(1, forward + Note("C5", 4, lyric("1", "b") + lyric("2", "B")), true) +
                 Measure(2, Note("D5", 4, lyric("1", "c") + lyric("2", "C")) + backward) +
                 Measure(3, Note("E5", 4, lyric("2", "d"))) + Measure(4, Note("F5", 4, lyric("2", "e")))),
         "0+72 1920+74 3840+72 5760+74 7680+76 9600+77", "b|c|B|C|d|e"},
        {"verses 1 and 3: two passes", OnePart(Measure(1, Note("C4", 4, lyric("1", "x") + lyric("3", "z")), true)),
         "0+60 1920+60", "x|z"},
        // A strophic song whose verses run from the pickup into a repeat:
        // the repeat sign takes it into its next verse.
        {"three verses from a pickup into a repeat",
         OnePart(pickup44 + Note("G4", 1, lyric("1", "a1") + lyric("2", "a2") + lyric("3", "a3")) + "</measure>" +
                 Measure(1, forward + Note("C5", 4, lyric("1", "b1") + lyric("2", "b2") + lyric("3", "b3"))) +
                 Measure(2, Note("D5", 3, lyric("1", "c1") + lyric("2", "c2") + lyric("3", "c3")) + backward)),
         "960+67 1440+72 3360+74 4800+67 5280+72 7200+74 8640+67 9120+72 11040+74", "a1|b1|c1|a2|b2|c2|a3|b3|c3"},
        {"the same with endings for verses 1 and 2 and for verse 3",
         OnePart(pickup44 + Note("G4", 1, lyric("1", "a1") + lyric("2", "a2") + lyric("3", "a3")) + "</measure>" +
                 Measure(1, forward + Note("C5", 4, lyric("1", "b1") + lyric("2", "b2") + lyric("3", "b3"))) +
                 Measure(2, ending("1, 2", "start", false) + Note("D5", 3, lyric("1", "c1") + lyric("2", "c2")) +
                                ending("1, 2", "stop", true)) +
                 Measure(3, ending("3", "start", false) + Note("E5", 3, lyric("3", "d3")) +
                                ending("3", "discontinue", false))),
         "960+67 1440+72 3360+74 4800+67 5280+72 7200+74 8640+67 9120+72 11040+76", "a1|b1|c1|a2|b2|c2|a3|b3|d3"},
    };
    for (const auto& c : cases) {
        Convert(c.score);
        EXPECT_EQ(Report(), "") << c.name;
        // With three verses in 4/4 one pass is a quarter of pickup, a whole bar and three
        // quarters, 3840 ticks in all. The pickup therefore returns at 960 + 3840 = 4800 and at
        // 8640. A repeat sign that went back to measure 1 only would put key 72 at 4800 instead.
        EXPECT_EQ(Onsets(), c.onsets) << c.name;
        EXPECT_EQ(Lyrics(), c.lyrics) << c.name;
    }
}

TEST_F(Walker, VersesAfterAPickupFollowOneAnotherWithoutAGap) {
    // A bar of 2/4 after a one-quarter pickup, three verses: the pickup is
    // aligned once, and each verse's pickup follows the last bar.
    std::string verses;
    // The lines have no syllabic and stand on the pickup alone; the bar after it has no words.
    // That is still enough to make three passes.
    for (int v = 1; v <= 3; ++v)
        verses += "<lyric number=\"" + std::to_string(v) + "\"><text>v" + std::to_string(v) + "</text></lyric>";
    Convert(OnePart("<measure number=\"0\" implicit=\"yes\"><attributes><divisions>1</divisions><time><beats>2"
                    "</beats><beat-type>4</beat-type></time></attributes>" +
                    Note("G4", 1, verses) + "</measure>" + Measure(1, Note("C5", 2))));
    EXPECT_EQ(Report(), "");
    // One pass is a quarter of pickup and two quarters of bar, 1440 ticks, which is not a whole
    // number of 2/4 bars. Aligning every pickup to the bar grid, as is done for the first, would
    // open a gap at 1440 and 2880.
    EXPECT_EQ(Onsets(), "0+67 480+72 1440+67 1920+72 2880+67 3360+72");
    EXPECT_EQ(Lyrics(), "v1|v2|v3");
}

TEST_F(Walker, DynamicsWedgesAndTempo) {
    // Wraps the content in a direction of its own. Where two are needed at one place, as with p
    // and the crescendo, two directions follow each other without a note between them and so share
    // their time.
    auto direction = [](const std::string& content) {
        return "<direction><direction-type>" + content + "</direction-type></direction>";
    };
    // Without a dynamics mark the velocity is 64, p gives 60, ff 110 and sfz 127. The crescendo
    // has no target mark: from p it adds 6 or 7 with every quarter, so the first note is already
    // at 68, and the note at the wedge's stop gets the last value, 94.
    const NotesCase velocities[] = {
        {"the instrument's volume without dynamics", OnePart(Measure(1, Note("C4", 4), true)), "0+60/64 1918-60"},
        {"dynamics marks",
         OnePart(Measure(1,
                         direction("<dynamics><p/></dynamics>") + Note("C4", 1) +
                             direction("<dynamics><ff/></dynamics>") + Note("D4", 1) +
                             direction("<dynamics><sfz/></dynamics>") + Note("E4", 2),
                         true)),
         "0+60/60 478-60 480+62/110 958-62 960+64/127 1918-64"},
        {"a crescendo from p ramps the velocities up",
         OnePart(Measure(1,
                         direction("<dynamics><p/></dynamics>") + direction("<wedge type=\"crescendo\"/>") +
                             Note("C4", 1) + Note("D4", 1) + Note("E4", 1) + Note("F4", 1),
                         true) +
                 Measure(2, direction("<wedge type=\"stop\"/>") + Note("G4", 4))),
         "0+60/68 478-60 480+62/74 958-62 960+64/81 1438-64 1440+65/88 1918-65 1920+67/94 3838-67"},
    };
    // Velocity is switched on and channel left off, so the expected strings carry "/60" after the
    // note ons only; the releases have no velocity in them.
    for (const NotesCase& c : velocities)
        ExpectNotes(*this, c, false, true);

    // The sound element sets the tempo; a ritardando slows it over a measure.
    Convert(OnePart(Measure(1,
                            direction("<metronome><per-minute>90</per-minute></metronome>") +
                                "<direction><direction-type><words>x</words></direction-type><sound tempo=\"90\"/>"
                                "</direction>" +
                                Note("C4", 2) +
                                "<direction><direction-type><words>rit.</words></direction-type>"
                                "</direction>" +
                                Note("D4", 1) + Note("E4", 1),
                            true) +
                    Measure(2, "<direction><direction-type><words>a tempo</words></direction-type>"
                               "<sound tempo=\"132\"/></direction>" +
                                   Note("F4", 4))));
    EXPECT_EQ(Report(), "");
    // The metronome mark and the sound element both say 90 and together leave a single 90 in the
    // list. The ritardando then goes down in steps of about four fifths: 90 to 72, and 72 to 57.6,
    // rounded to 58. The sound element of measure 2 ends it with 132.
    EXPECT_EQ(Tempos(), "132 90 72 58 132");
}

TEST_F(Walker, SwingStretchesTheFirstEighthOfEveryBeat) {
    // The grid's quarter takes one and a half quarters of the image, the
    // tempo one and a half of the written one: eighths play 2:1.
    const std::string swing = "<direction><direction-type><words>Swing</words></direction-type></direction>";
    // Divisions of 2 give the grid an eighth to stretch. C4 and D4 are the pair that has to swing;
    // the quarter and the half after them check that longer notes keep their place on the beat.
    Convert(OnePart("<measure number=\"1\"><attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4"
                    "</beat-type></time></attributes>" +
                    swing + Note("C4", 1) + Note("D4", 1) + Note("E4", 2) + Note("F4", 4) + "</measure>"));
    EXPECT_EQ(Report(), "");
    // A written quarter now takes 720 ticks, split 480 to 240 between its two eighths: C4 starts
    // at 0, D4 at 480 and the next beat at 720.
    EXPECT_EQ(Notes(), "0+60 478-60 480+62 718-62 720+64 1438-64 1440+65 2878-65");
    // The score gives no tempo, and 180 is one and a half times 120. A beat of 720 ticks at 180
    // lasts half a second, just as 480 ticks do at 120, so stretching the grid does not slow the
    // song down.
    EXPECT_EQ(Tempos(), "180");
    // Four beats of 720 ticks are 2880, or six quarters of 480, so the bar counts 6 instead of 4.
    EXPECT_EQ(Song().MidiTimeSignatureUpper, 6);

    // Three beats, and a grid of one slot per quarter: the quarters keep
    // their time.
    Convert(OnePart("<measure number=\"1\"><attributes><divisions>1</divisions><time><beats>3</beats><beat-type>4"
                    "</beat-type></time></attributes>" +
                    swing + Note("C4", 1) + Note("D4", 1) + Note("E4", 1) + "</measure>"));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Notes(), "0+60 718-60 720+62 1438-62 1440+64 2158-64");
    // Three beats of 720 ticks are 2160, or four and a half quarters. That is no whole number of
    // quarters, so the signature has to count eighths: 9/8.
    EXPECT_EQ(Song().MidiTimeSignatureUpper, 9);
    EXPECT_EQ(Song().MidiTimeSignatureLower, 8);
}

TEST_F(Walker, ScoresWithoutDocumentTypeOrWithCommentsConvert) {
    // The root is written out by hand instead of through Score, since what matters is what
    // surrounds it: no document type, one comment between the part-list and the part, and one
    // after the last part.
    const std::string body = "<score-partwise><part-list><score-part id=\"P1\"><part-name>A</part-name>"
                             "</score-part></part-list><!-- the music --><part id=\"P1\">" +
                             Measure(1, Note("C4", 1), true) + "</part><!-- end --></score-partwise>";
    Convert("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body);
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Notes(), "0+60 478-60");
}

// ---------------------------------------------------------------- reports

TEST_F(Walker, EveryReportNamesTheFileAndTheLine) {
    // A valid part-list for the rows whose error comes later in the score, so that reading gets
    // past the header before it fails.
    const std::string list = "<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part></part-list>";
    // A part is read once for each of its instruments, so 128 instruments ask for 128 readings of
    // one part. The row that uses them expects the loop report for that.
    std::string instruments;
    for (int i = 0; i < 128; ++i)
        instruments += "<score-instrument id=\"I" + std::to_string(i) +
                       "\"><instrument-name>x</instrument-name>"
                       "</score-instrument>";
    // The loop puts the parts P0 to P127 into parts128 and only P128 into parts129. The line after
    // it joins them, so parts129 then holds the full 129 and parts128 stays one shorter.
    std::string parts129, parts128;
    for (int i = 0; i < 129; ++i)
        (i < 128 ? parts128 : parts129) += "<score-part id=\"P" + std::to_string(i) +
                                           "\"><part-name>p</part-name>"
                                           "</score-part>";
    parts129 = parts128 + parts129;
    // bytes is the whole file, because some rows are not MusicXML at all. The length 8 for the
    // "MThd" row is needed: without it the string would end at the first zero byte. The truncated
    // row is cut at 300 characters, which has to fall inside the measure for the state named in
    // its report; a longer or shorter text from Score moves that cut.
    const struct {
        const char* name;
        std::string bytes;
        std::string report;
    } cases[] = {
        {"another root and no declaration", "<html></html>", "No Xml Header found but \"html\""},
        {"not XML at all", std::string("MThd\0\0\0\6", 8), "No Xml Header found but \"\""},
        {"a truncated score", Score(list + "<part id=\"P1\"><measure number=\"1\">").substr(0, 300),
         "Incorrect MusicXml file: Reading Xml file ended in state measure(Expected XmlStateEnd)"},
        {"divisions of 0",
         OnePart("<measure number=\"1\"><attributes><divisions>0</divisions></attributes>" + Note("C4", 1) +
                 "</measure>"),
         "Incorrect MusicXml file: Reading Xml file ended in state divisions(Expected XmlStateEnd)"},
        {"a timewise score",
         "<?xml version=\"1.0\"?><!DOCTYPE score-timewise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Timewise//EN\" "
         "\"x\"><score-timewise version=\"4.0\"><part-list/></score-timewise>",
         "Timewise MusicXML is not supported; save it as partwise"},
        {"a timewise score without a document type", "<?xml version=\"1.0\"?>\n<score-timewise>\n</score-timewise>",
         "Timewise MusicXML is not supported; save it as partwise"},
        {"128 score-instruments",
         Score("<part-list><score-part id=\"P1\"><part-name>A</part-name>" + instruments + "</score-part></part-list>"),
         "The score specifies endless loop (Check Segno and Coda)"},
        {"another tag inside midi-program",
         Score("<part-list><score-part id=\"P1\"><part-name>A</part-name><midi-instrument id=\"I\"><midi-program>"
               "<x/></midi-program></midi-instrument></score-part></part-list>"),
         "No \"/midi-program\""},
        {"another tag inside midi-channel",
         Score("<part-list><score-part id=\"P1\"><part-name>A</part-name><midi-instrument id=\"I\"><midi-channel>"
               "<x/></midi-channel></midi-instrument></score-part></part-list>"),
         "No \"/midi-channel\""},
        {"a credit going on after its words",
         Score("<credit><credit-words>a</credit-words><credit-image/></credit>" + list), "Credit end missing"},
        {"a credit going on after its type",
         Score("<credit><credit-type>title</credit-type><credit-image/></credit>" + list), "CreditType end missing"},
        {"a part the full part table cannot take",
         Score("<part-list>" + parts129 + "</part-list><part id=\"X\">" + Measure(1, "") + "</part>"),
         "Part number \"X\" was not found"},
        {"a part without an id when the table is full",
         Score("<part-list>" + parts128 + "</part-list><part>" + Measure(1, "") + "</part>"),
         "Part number  is missing"},
        {"a note beyond the grid",
         OnePart(Measure(1,
                         "<note><pitch><step>C</step><octave>4</octave></pitch>"
                         "<duration>3000000000</duration></note>",
                         true)),
         "Too many time divisions (notes) in "},
        {"a forward beyond the grid", OnePart(Measure(1, "<forward><duration>3000000000</duration></forward>", true)),
         "Too many time divisions (notes) in "},
        {"something else after a part", Score(list + "<part id=\"P1\">" + Measure(1, "") + "</part><foo/>"),
         "After </part>, expected </score-partwise> or <part>"},
        {"a chord without pitch", OnePart(Measure(1, "<note><chord/><duration>1</duration></note>", true)),
         "Xml Error: after <chord/> no pitch nor pause"},
        {"an empty step",
         OnePart(Measure(1,
                         "<note><pitch><step></step><octave>4</octave></pitch><duration>1"
                         "</duration></note>",
                         true)),
         "Note value/4Pitch is missing"},
        {"a step outside A..G", OnePart(Measure(1, Note("H4", 1), true)), "Note valueH/4Pitch is outside range"},
        {"a tuplet of no notes",
         OnePart(
             Measure(1, Note("C4", 1, "<time-modification><actual-notes>0</actual-notes></time-modification>"), true)),
         "NormalNotes = 0 in "},
    };
    // The durations of 3000000000 are above 2147483647, the largest 32-bit signed int, so these
    // rows also cover a number that does not fit an int, once in a note and once in a forward.
    for (const auto& c : cases) {
        Convert(c.bytes);
        // ASSERT, not EXPECT, since the next line reads reports[0]. A row without a report ends
        // the whole test here, and the rows after it are not run.
        ASSERT_FALSE(window->reports.empty()) << c.name;
        EXPECT_EQ(window->reports[0].caption, "Error") << c.name;
        // rfind from position 0 can match only at the very start, so this tests that the report
        // begins with the expected text. The rest of the report, with the path and the line, is
        // left to the next check. The texts must agree letter for letter, including the missing
        // spaces in "Note valueH/4Pitch".
        EXPECT_EQ(Report().rfind(c.report, 0), 0u) << c.name << ": " << Report();
        EXPECT_NE(Report().find(" - Xml parsing error in " + (dir / "score.xml").string() + " line "),
                  std::string::npos)
            << c.name << ": " << Report();
        EXPECT_NE(outcome, TLoadOutcome::Loaded) << c.name;
        // A failed conversion must not leave half a song behind: no event may have been written by
        // the time the report is shown, even where the error comes after valid parts of the score.
        EXPECT_EQ(Song().MidiEventIndexIn.load(), 0) << c.name;
    }
}

// ---------------------------------------------------------------- bad input

namespace {

// Thirty forward repeats, the content, thirty backward repeats: every pass
// over the content doubles the passes of the next repeat out.
std::string NestedRepeatsAround(const std::string& content) {
    // Measure 0 is empty and stands before the first repeat sign, so its attributes are read once
    // and apply to everything inside.
    std::string measures = Measure(0, "", true);
    for (int m = 1; m <= 30; ++m)
        measures += Measure(m, "<barline location=\"left\"><repeat direction=\"forward\"/></barline>");
    // Thirty nested repeats ask for 2 to the power of 30, about a billion, passes over this one
    // measure. With the 100000 characters of comment that a test puts here, reading them all would
    // take about 10 to the power of 14 characters, so the conversion has to give up early for the
    // test to end at all.
    measures += Measure(31, content);
    for (int m = 32; m <= 61; ++m)
        measures += Measure(m, "<barline location=\"right\"><repeat direction=\"backward\"/></barline>");
    return OnePart(measures);
}

} // namespace

TEST_F(Walker, HostileScoresStayInsideTheTables) {
    // Builds count numbered measures with the same content. The 40 characters reserved for each
    // cover the 29 of the tags plus up to 11 digits, so a million measures are appended without
    // the string growing on the way.
    auto measures = [](int count, const std::string& content) {
        std::string out;
        out.reserve(size_t(count) * (content.size() + 40));
        for (int m = 1; m <= count; ++m)
            out += "<measure number=\"" + std::to_string(m) + "\">" + content + "</measure>";
        return out;
    };
    // Declarations and bodies are collected in two strings because the complete part-list has to
    // stand before the first part.
    std::string manyParts = "<part-list>";
    std::string manyPartBodies;
    for (int p = 0; p < 3000; ++p) {
        manyParts += "<score-part id=\"P" + std::to_string(p) + "\"><part-name>p</part-name></score-part>";
        manyPartBodies += "<part id=\"P" + std::to_string(p) + "\">" + Measure(1, Note("C4", 1), true) + "</part>";
    }
    manyParts += "</part-list>";

    // reported says whether the score must be refused or must convert without a word. Both matter:
    // a backup past the measure's start, numbers such as 1000000 and -5 and a million empty
    // measures are odd but have to pass. In the row on divisions, 2147483647 and 1000003 have no
    // common divisor, so a shared grid would need their product, about 2 times 10 to the power of
    // 15 slots per quarter.
    const struct {
        const char* name;
        std::string bytes;
        bool reported;
    } cases[] = {
        {"thousands of parts", Score(manyParts + manyPartBodies), true},
        {"negative and huge durations",
         OnePart(Measure(
             1, Note("C4", -4) + Note("D4", 1) + "<backup><duration>-7</duration></backup>" + Note("E4", 2147483647),
             true)),
         true},
        {"a backup before the measure start",
         OnePart(Measure(1, "<backup><duration>100</duration></backup>" + Note("C4", 1), true)), false},
        {"measure numbers beyond the tables",
         OnePart("<measure number=\"1000000\"><attributes><divisions>1</divisions></attributes>"
                 "<direction><direction-type><segno/><coda/></direction-type></direction>" +
                 Note("C4", 1, "<notations><fermata/></notations>") +
                 "</measure><measure number=\"-5\"><barline><ending number=\"1\" type=\"discontinue\"/></barline>" +
                 Note("D4", 1) + "</measure>"),
         false},
        {"divisions whose grid is too fine",
         OnePart("<measure number=\"1\"><attributes><divisions>2147483647</divisions></attributes>" +
                 Note("C4", 2147483647) +
                 "</measure><measure number=\"2\"><attributes><divisions>1000003"
                 "</divisions></attributes>" +
                 Note("D4", 1000003) + "</measure>"),
         true},
        {"a million measures",
         OnePart("<measure number=\"0\"><attributes><divisions>1</divisions></attributes></measure>" +
                 measures(1000000, "") + Measure(1000001, Note("C4", 1))),
         false},
        {"nested repeats around a long comment", NestedRepeatsAround("<!-- " + std::string(100000, 'c') + " -->"),
         true},
        {"words and endings everywhere",
         OnePart(measures(300, "<direction><direction-type><words>To Coda</words></direction-type></direction>"
                               "<barline><ending number=\"1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11\" type=\"start\"/>"
                               "<repeat direction=\"forward\"/></barline>" +
                                   Note("C4", 1))),
         true},
    };
    // The rows share one fixture, and a plain one-note score is converted after each of them.
    // Leftovers in the tables, such as open repeats, parts or a stopped state, would show there as
    // a report or as wrong notes.
    for (const auto& c : cases) {
        Convert(c.bytes);
        EXPECT_EQ(!window->reports.empty(), c.reported) << c.name << ": " << Report();
        // The next song loads as if nothing had happened.
        Convert(OnePart(Measure(1, Note("C4", 1), true)));
        EXPECT_EQ(Report(), "") << c.name;
        EXPECT_EQ(Notes(), "0+60 478-60") << c.name;
    }
}

TEST_F(Walker, Utf16ScoresReadAsTheirBytes) {
    const std::string score = OnePart(Measure(1, Note("C4", 1) + Note("E4", 1), true));
    for (bool bigEndian : {false, true}) {
        // The byte order mark comes first and is the only hint to the encoding, since the score
        // itself is plain text made for single bytes.
        std::string utf16 = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        // The characters of the score become two bytes each, the zero first for big endian and
        // last for little endian. The braces matter: std::string{'\0', c} is a string of two
        // characters, while with parentheses the first argument would be a count of 0 and the
        // string would be empty.
        for (char c : score)
            utf16 += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        Convert(utf16);
        EXPECT_EQ(Report(), "") << bigEndian;
        EXPECT_EQ(Notes(), "0+60 478-60 480+64 958-64") << bigEndian;
    }
}

// ---------------------------------------------------------------- the MusicXML test suite

TEST_F(Walker, EveryScoreOfTheTestSuiteConverts) {
    // Counted so that the end of the test can tell a run over the suite from a run over an empty
    // directory.
    int scores = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VELMORA_TESTDATA "/musicxml-suite")) {
        // Other files in the directory are skipped and not counted. The order of the entries is
        // not specified, so no score may depend on the one converted before it.
        if (entry.path().extension() != ".xml")
            continue;
        ++scores;
        // Binary mode keeps the bytes as they are on disk, without translated line ends; this
        // matters for scores in other encodings and for the line numbers in reports.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Convert(bytes, entry.path().filename().string());
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(Report(), "") << name;
        // A plain text search, independent of the loader. "<unpitched" is left open because the
        // element may be empty or closed in itself, as in "<unpitched/>", while a pitch always has
        // children.
        const bool hasNotes =
            bytes.find("<pitch>") != std::string::npos || bytes.find("<unpitched") != std::string::npos;
        // Checks both directions: a score with pitches must give at least one onset, and a score
        // without any must give none. It does not compare the notes themselves, which the suite's
        // files do not state.
        EXPECT_EQ(Onsets().empty(), !hasNotes) << name;
    }
    // With no files found the loop would pass without checking anything; this lower bound makes
    // missing test data a failure.
    EXPECT_GT(scores, 160);
}
