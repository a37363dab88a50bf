// Scores sound as written: the smallest score for every form that notation
// programs write and the converter once heard wrongly. Each case
// states the notes of the song (ScoreFixture::Notes or Onsets).
#include "ScoreSupport.h"

namespace {

struct SoundCase {
    const char* name;
    std::string score;
    std::string onsets; // the note-ons, "tick+key"
};

// "<direction><direction-type>" content "</direction-type></direction>".
std::string Direction(const std::string& content, const std::string& after = "") {
    return "<direction><direction-type>" + content + "</direction-type>" + after + "</direction>";
}

std::string Ornament(const std::string& content) {
    return "<notations><ornaments>" + content + "</ornaments></notations>";
}

// A one-part score of one measure whose attributes are given.
std::string WithAttributes(const std::string& attributes, const std::string& notes) {
    return OnePart("<measure number=\"1\"><attributes><divisions>1</divisions>" + attributes + "</attributes>" + notes +
                   "</measure>");
}

// Onsets of key at every step ticks from 0 below end.
std::string Every(int key, int step, int end) {
    std::string out;
    for (int t = 0; t < end; t += step)
        out += (out.empty() ? "" : " ") + std::to_string(t) + "+" + std::to_string(key);
    return out;
}

// Onsets alternating the keys at every step ticks, count of them.
std::string Alternating(int first, int second, int step, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (out.empty() ? "" : " ") + std::to_string(i * step) + "+" + std::to_string(i % 2 ? second : first);
    return out;
}

} // namespace

class SoundsAsWritten : public ScoreFixture {
public:
    void Expect(const SoundCase& c) {
        Convert(c.score);
        EXPECT_EQ(Report(), "") << c.name;
        EXPECT_EQ(Onsets(), c.onsets) << c.name;
    }
};

// 1. Every well-formed way to write a tag reads the same.
TEST_F(SoundsAsWritten, EveryFormOfATagReadsTheSame) {
    const std::string twoBars = Measure(1, Note("C4", 4), true) + Measure(2, Note("D4", 4) + "BARLINE");
    auto repeated = [&](const std::string& barline) {
        std::string s = OnePart(twoBars);
        s.replace(s.find("BARLINE"), 7, "<barline location=\"right\">" + barline + "</barline>");
        return s;
    };
    const std::string repeatTwice = "0+60 1920+62 3840+60 5760+62";
    const SoundCase cases[] = {
        {"a repeat in its long form", repeated("<repeat direction=\"backward\"></repeat>"), repeatTwice},
        {"a repeat in single quotes", repeated("<repeat direction='backward'/>"), repeatTwice},
        {"a repeat with blanks around =", repeated("<repeat direction = \"backward\" />"), repeatTwice},
        {"a repeat with a line break before its attribute", repeated("<repeat\n direction=\"backward\"/>"),
         repeatTwice},
        {"a chord in its long form", OnePart(Measure(1, Note("C4", 4) + Note("E4", 4, "", "<chord></chord>"), true)),
         "0+60 0+64"},
        {"a note tag with a line break and a tab",
         OnePart(Measure(1,
                         "<note\n\tdefault-x=\"10\"><pitch><step>C</step><octave>4</octave></pitch>"
                         "<duration>4</duration></note>",
                         true)),
         "0+60"},
        {"a tie in its long form",
         OnePart(Measure(1, Note("C4", 4, "<tie type=\"start\"></tie>"), true) +
                 Measure(2, Note("C4", 4, "<tie type=\"stop\"></tie>"))),
         "0+60"},
        {"an unpitched note in its empty form sounds the staff's middle line",
         OnePart(Measure(1, "<note><unpitched/><duration>4</duration></note>", true)), "0+71"},
        {"credit words in their empty form after a credit type",
         Score("<credit page=\"1\"><credit-type>rights</credit-type><credit-words/></credit><part-list><score-part "
               "id=\"P1\"><part-name>A"
               "</part-name></score-part></part-list><part id=\"P1\">" +
               Measure(1, Note("C4", 4), true) + "</part>"),
         "0+60"},
    };
    for (const SoundCase& c : cases)
        Expect(c);

    // A tempo mark in the long form of sound.
    Convert(
        OnePart(Measure(1, Direction("<words>Lento</words>", "<sound tempo=\"60\"></sound>") + Note("C4", 4), true)));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Tempos(), "60 60");

    // A UTF-16 score that writes single quotes everywhere keeps its tie.
    std::string score = OnePart(Measure(1, Note("C4", 4, "<tie type='start'/>"), true) +
                                Measure(2, Note("C4", 4, "<tie type='stop'/>")));
    std::string utf16 = "\xFF\xFE";
    for (char c : score)
        utf16 += std::string{c, '\0'};
    Convert(utf16);
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Onsets(), "0+60");
}

// 2. and 3. Transposing parts sound their transposition with its octave;
// octave lines only move the notes on the page.
TEST_F(SoundsAsWritten, TranspositionsAndOctaveLines) {
    const SoundCase cases[] = {
        {"a tenor part written an octave above its sound",
         WithAttributes("<transpose><diatonic>0</diatonic><chromatic>0</chromatic><octave-change>-1"
                        "</octave-change></transpose>",
                        Note("C5", 4)),
         "0+60"},
        {"a B-flat tenor saxophone: a major ninth down",
         WithAttributes("<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic><octave-change>-1"
                        "</octave-change></transpose>",
                        Note("D5", 4)),
         "0+60"},
        {"a part doubled an octave below",
         WithAttributes("<transpose><chromatic>0</chromatic><double/></transpose>", Note("C4", 4)), "0+48 0+60"},
        // MusicXML's pitch is the sounding pitch under an octave line
        // (octave-shift only tells where the notes are printed): the
        // written C6 under 8va sounds C6. This holds before and after.
        {"an octave line leaves the pitch as it is",
         OnePart(Measure(1,
                         Direction("<octave-shift type=\"down\" size=\"8\"/>") + Note("C6", 2) +
                             Direction("<octave-shift type=\"stop\" size=\"8\"/>") + Note("C4", 2),
                         true)),
         "0+84 960+60"},
    };
    for (const SoundCase& c : cases)
        Expect(c);
}

// 4. Tremolos repeat the written notes; no other pitch sounds.
TEST_F(SoundsAsWritten, TremolosRepeatTheWrittenNotes) {
    const SoundCase cases[] = {
        // Three strokes on a half note: 32nd notes (60 ticks).
        {"a single-note tremolo",
         OnePart(Measure(1, Note("C4", 2, Ornament("<tremolo type=\"single\">3</tremolo>")) + Note("D4", 2), true)),
         Every(60, 60, 960) + " 960+62"},
        // The strokes add to the note's own beams: two on an eighth are 32nds.
        {"a tremolo on an eighth note",
         OnePart("<measure number=\"1\"><attributes><divisions>2</divisions></attributes>" +
                 Note("C4", 1, Ornament("<tremolo>2</tremolo>")) + "</measure>"),
         Every(60, 60, 240)},
        // One stroke between two quarters: eighths, alternating over both.
        {"a two-note tremolo",
         OnePart(Measure(1,
                         Note("C4", 1, Ornament("<tremolo type=\"start\">1</tremolo>")) +
                             Note("E4", 1, Ornament("<tremolo type=\"stop\">1</tremolo>")) + Note("G4", 2),
                         true)),
         "0+60 240+64 480+60 720+64 960+67"},
        {"an unmeasured tremolo repeats in 32nd notes",
         OnePart(Measure(1, Note("C4", 1, Ornament("<tremolo type=\"unmeasured\">0</tremolo>")), true)),
         Every(60, 60, 480)},
        // The mark on one note of a chord repeats the chord.
        {"a tremolo on a chord",
         OnePart(Measure(1, Note("C4", 1) + Note("E4", 1, Ornament("<tremolo>1</tremolo>"), "<chord/>"), true)),
         "0+60 0+64 240+60 240+64"},
    };
    for (const SoundCase& c : cases)
        Expect(c);
}

// 5. Ties written only as notations, and parts of several instruments.
TEST_F(SoundsAsWritten, TiesAndInstruments) {
    Expect({"a tie written only as tied",
            OnePart(Measure(1, Note("C4", 4, "<notations><tied type=\"start\"/></notations>"), true) +
                    Measure(2, Note("C4", 4, "<notations><tied type=\"stop\"/></notations>"))),
            "0+60"});

    // The ties of a broken chord: each note is held into the chord.
    Expect({"ties into a later chord",
            OnePart(Measure(1,
                            Rest(2) + Note("C4", 1, "<notations><tied type=\"start\"/></notations>") +
                                Note("E4", 1, "<tie type=\"start\"/>"),
                            true) +
                    Measure(2, Note("C4", 4, "<tie type=\"stop\"/>") +
                                   Note("E4", 4, "<notations><tied type=\"stop\"/></notations>", "<chord/>"))),
            "960+60 1440+64"});

    // Two score-instruments: each note once, on its instrument or the first.
    auto instrument = [](const std::string& id, const std::string& channel) {
        return "<score-instrument id=\"" + id + "\"><instrument-name>" + id +
               "</instrument-name></score-instrument><midi-instrument id=\"" + id + "\"><midi-channel>" + channel +
               "</midi-channel></midi-instrument>";
    };
    Convert(Score("<part-list><score-part id=\"P1\"><part-name>Winds</part-name>" + instrument("I1", "1") +
                  instrument("I2", "2") + "</score-part></part-list><part id=\"P1\">" +
                  Measure(1, Note("C5", 1) + Note("D5", 1, "<instrument id=\"I2\"/>") + Note("E5", 2), true) +
                  "</part>"));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Notes(true), "c1:0+72 c1:478-72 c2:480+74 c2:958-74 c1:960+76 c1:1918-76");

    // The same, with the parts in the file in another order than the part
    // list: each part's notes still go to its own instruments.
    Convert(Score("<part-list><score-part id=\"P1\"><part-name>Bass</part-name>" + instrument("B", "3") +
                  "</score-part><score-part id=\"P2\"><part-name>Winds</part-name>" + instrument("I1", "1") +
                  instrument("I2", "2") + "</score-part></part-list><part id=\"P2\">" +
                  Measure(1, Note("C5", 2) + Note("D5", 2, "<instrument id=\"I2\"/>"), true) +
                  "</part><part id=\"P1\">" + Measure(1, Note("C3", 4), true) + "</part>"));
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Notes(true), "c1:0+72 c3:0+48 c1:958-72 c2:960+74 c2:1918-74 c3:1918-48");
}

// 6. Trills alternate with the next note of the scale and fill the note.
TEST_F(SoundsAsWritten, TrillsTakeTheScaleAndTheWholeNote) {
    const std::string trill = Ornament("<trill-mark/>");
    const SoundCase cases[] = {
        // Tempo 120: 32nds would be 16 a second; the trill takes 12 (80 ticks).
        {"a trill on D in C major goes to E", WithAttributes("<key><fifths>0</fifths></key>", Note("D4", 1, trill)),
         "0+62 80+64 160+62 240+64 320+62"},
        {"a trill on A in F major goes to B flat",
         WithAttributes("<key><fifths>-1</fifths></key>", Note("A4", 1, trill)), "0+69 80+70 160+69 240+70 320+69"},
        {"an accidental mark above the trill changes its upper note",
         WithAttributes("<key><fifths>0</fifths></key>",
                        Note("E4", 1, Ornament("<trill-mark/><accidental-mark>sharp</accidental-mark>"))),
         "0+64 80+66 160+64 240+66 320+64"},
        // Tempo 60: 32nd notes, eight a second.
        {"a slow trill moves in 32nd notes",
         WithAttributes("", Direction("<words>Adagio</words>", "<sound tempo=\"60\"/>") + Note("B4", 1, trill)),
         "0+71 60+72 120+71 180+72 240+71 300+72 360+71"},
        // Two tied whole notes: the trill fills all eight quarters.
        {"a trill over a tie",
         OnePart(Measure(1, Note("C5", 4, "<tie type=\"start\"/>" + trill), true) +
                 Measure(2, Note("C5", 4, "<tie type=\"stop\"/>"))),
         ""},
    };
    for (size_t i = 0; i + 1 < std::size(cases); ++i)
        Expect(cases[i]);
    Convert(cases[4].score);
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Onsets(), Alternating(72, 74, 80, 47));
    // Every note-on has its note-off.
    const std::string notes = Notes();
    size_t ons = 0, offs = 0;
    for (size_t p = notes.find_first_of("+-"); p != std::string::npos; p = notes.find_first_of("+-", p + 1))
        ++(notes[p] == '+' ? ons : offs);
    EXPECT_EQ(ons, offs);
}

// Grace notes sound even where no note of their own follows them.
TEST_F(SoundsAsWritten, GraceNotesAreNeverLost) {
    const std::string grace = "<note><grace/><pitch><step>D</step><octave>4</octave></pitch></note>";
    const SoundCase cases[] = {
        {"grace notes after the part's last note", OnePart(Measure(1, Note("C4", 4) + grace + grace, true)),
         "0+60 1858+62 1888+62"}, // the run borrows from the note before it, as any run does
        {"grace notes before a unison of two voices",
         OnePart(Measure(1, Note("C4", 4) + "<backup><duration>4</duration></backup>" + grace + Note("C4", 4), true)),
         "-30+62 0+60"},
    };
    for (const SoundCase& c : cases)
        Expect(c);
}

// Ornaments on notes beyond any real score stay within the image and the
// time a conversion may take.
TEST_F(SoundsAsWritten, HostileOrnamentsStayBounded) {
    const std::string huge = "<time-modification><actual-notes>2147483647</actual-notes><normal-notes>3"
                             "</normal-notes></time-modification>";
    const std::string cases[] = {
        OnePart(Measure(1, Note("C4", 100000, huge + Ornament("<tremolo>8</tremolo>")), true)),
        OnePart(Measure(1, Note("C4", 100000, Ornament("<trill-mark/>")), true)),
        OnePart(Measure(1,
                        Note("C4", 100000, Ornament("<tremolo type=\"start\">8</tremolo>")) +
                            Note("E4", 90000, Ornament("<tremolo type=\"stop\">8</tremolo>")),
                        true)),
    };
    for (const std::string& score : cases) {
        Convert(score);
        EXPECT_EQ(Report(), "");
        EXPECT_FALSE(Onsets().empty());
    }
}
