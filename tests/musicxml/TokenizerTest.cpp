// The converter's tokenizer: tag kinds and their texts, symbols and their
// attributes, UTF-16 files, line numbers, seeking back, the number helpers,
// the error report, and bad input.
#include "XmlTestSupport.h"

#include "model/UnitMidiDefinitions.h"
#include "musicxml/XmlNumbers.h"
#include "support/RecordingWindow.h"

#include <algorithm>
#include <random>
#include <set>

using namespace UnitXml;

namespace {

// Each test writes its input to a file in folder and reads it back through the tokenizer. The
// tokenizer keeps its place in globals (DataIn, XmlLineNumber, XmlStateData), so what a test reads
// from them belongs to the latest run. Tests that step through the symbols themselves pair
// StartRun with XmlCloseFile.
class XmlTokenizer : public ::testing::Test {
protected:
    TempFolder folder;
    // Runs once before the first test of this suite. XmlInit fills XmlStateTexts, without which
    // the text checks would compare against unset entries. Suites declared with plain TEST do not
    // get this call, so the defaults test makes its own.
    static void SetUpTestSuite() { XmlInit(); }

    // Returns the symbols of one whole read without the closing XmlStateEnd symbol, so an empty
    // file gives an empty list. Each call writes score.xml anew and starts a new run, so copy a
    // global such as XmlLineNumber before calling it again.
    std::vector<TSymbol> Tokenize(const std::string& xml, bool withComments = false) {
        return Symbols(folder.Write("score.xml", xml), withComments);
    }
};

// ---------------------------------------------------------------- tag texts

TEST_F(XmlTokenizer, TagTextsFollowTheNamingRuleAndItsExceptions) {
    // The rule turns a kind's name into lower-case words joined by hyphens: a Begin kind has the
    // bare name, an End kind a leading "/", and a kind with neither suffix a trailing "/".
    // XmlStateTimeModificationEnd thus becomes "/time-modification". XmlStateToCoda ("tocoda/"),
    // XmlStateDash ("dashes/"), XmlStateVersion and XmlStateDocType are among the exceptions.
    const std::pair<TXmlState, const char*> cases[] = {
        {XmlStateScorePartwiseBegin, "score-partwise"},
        {XmlStateScorePartwiseEnd, "/score-partwise"},
        {XmlStateTimeModificationEnd, "/time-modification"},
        {XmlStateMidiUnpitchedBegin, "midi-unpitched"},
        {XmlStateTrillMark, "trill-mark/"},
        {XmlStatePartName, "part-name/"},
        {XmlStatePartNameBegin, "part-name"},
        {XmlStateDuration, "duration/"},
        {XmlStateFermataEnd, "/fermata"},
        {XmlStateDalsegno, "dalsegno/"},
        {XmlStateBreathMark, "breath-mark/"},
        {XmlStateVersion, "?xml"},
        {XmlStateDocType, "!DOCTYPE"},
        {XmlStateDynamicsP, "p/"},
        {XmlStateDynamicsSFZ, "sfz/"},
        {XmlStateToCoda, "tocoda/"},
        {XmlStateDash, "dashes/"},
        {XmlStateEnd, "end"},
        // Transposing parts and trills.
        {XmlStateOctaveChangeBegin, "octave-change"},
        {XmlStateOctaveChangeEnd, "/octave-change"},
        {XmlStateDouble, "double/"},
        {XmlStateAccidentalMarkBegin, "accidental-mark"},
        {XmlStateIdentifyUtf, "Utf Identification"},
        {XmlStateError, "Xml State Error"},
    };
    for (const auto& [state, text] : cases)
        EXPECT_EQ(XmlStateTexts[state], text) << XmlStateName(state);
}

// Walks the enum up to XmlStateCount, so a newly added kind is checked without touching this test:
// it needs either a text of its own or an entry in withoutText.
TEST_F(XmlTokenizer, EveryKindButTheWalkerStatesHasItsOwnText) {
    // Kinds listed here must have an empty text. XmlStateBegin is among them because it is also
    // the answer for a tag the tokenizer does not know, such as "<foo/>".
    const std::set<TXmlState> withoutText = {XmlStateBegin,
                                             XmlStateRepeatPartBegin,
                                             XmlStateStaffNotesBegin,
                                             XmlStateStaffNotesEnd,
                                             XmlStateStaffDirectionsBegin,
                                             XmlStateStaffDirectionsEnd,
                                             XmlStateStaffDurationBegin,
                                             XmlStateStaffDurationEnd,
                                             XmlStateDurationPitchBegin,
                                             XmlStateDurationPitchEnd,
                                             XmlStateDurationRestBegin,
                                             XmlStateDurationRestEnd,
                                             XmlStateDurationRest,
                                             XmlStateDurationBackupBegin,
                                             XmlStateDurationBackupEnd,
                                             XmlStateDurationForwardBegin,
                                             XmlStateDurationForwardEnd,
                                             XmlStateDacapoAlFine,
                                             XmlStateDalSegnoAlCoda,
                                             XmlStateDacapoAlCoda,
                                             XmlStateDalsegnoAlFine};
    std::set<std::string> seen;
    for (int s = 0; s < XmlStateCount; ++s) {
        const TXmlState state = TXmlState(s);
        if (withoutText.count(state)) {
            EXPECT_EQ(XmlStateTexts[s], "") << XmlStateName(state);
            continue;
        }
        EXPECT_NE(XmlStateTexts[s], "") << XmlStateName(state);
        // insert reports false in second when the text is already in the set. Two kinds sharing a
        // text could not both come back from LookupXmlState, which returns a single kind for a
        // text.
        EXPECT_TRUE(seen.insert(XmlStateTexts[s]).second) << "text used twice: " << XmlStateTexts[s];
        // These two kinds have a text to show but no tag, so the round trip from text to kind is
        // not asked of them. The check after the loop makes sure that the first one's text looks
        // up as unknown.
        if (state != XmlStateIdentifyUtf && state != XmlStateError) {
            EXPECT_EQ(LookupXmlState(XmlStateTexts[s]), state) << XmlStateTexts[s];
        }
    }
    EXPECT_EQ(LookupXmlState("Utf Identification"), XmlStateBegin);
}

// ---------------------------------------------------------------- symbols

TEST_F(XmlTokenizer, TagsGiveTheirKindNameAttributesAndTextBefore) {
    // An expected string gives the kind, the tag name, the attributes that are set and, after
    // "before=", the text since the previous tag; symbols are joined by " | ". Attributes come in
    // a fixed order, not the file's: default-x followed by id still prints Id first. Values are
    // stored with their quotes, and single quotes come out as double ones. Names are
    // case-sensitive, so "<Rest/>" is an unknown tag. The closing "?" of an XML declaration stays
    // attached to its last value.
    const std::pair<const char*, const char*> cases[] = {
        {"<rest/>", "XmlStateRest rest/"},
        {"<rest>", "XmlStateRestBegin rest"},
        {"</rest>", "XmlStateRestEnd /rest"},
        {"<rest measure=\"yes\"/>", "XmlStateRest rest/"},
        {"<rest />", "XmlStateRest rest/"},
        {"<Rest/>", "XmlStateBegin Rest/"},
        {"<sound tempo=\"96\" dynamics=\"80\"/>", "XmlStateSound sound/ SoundTempo=\"96\" Other=\"80\""},
        {"<sound tempo=\"96\" dynamics=\"80\" />", "XmlStateSound sound/ SoundTempo=\"96\" Other=\"80\""},
        {"<ending number=\"1, 2\" type=\"start\"/>", "XmlStateEnding ending/ Number=\"1, 2\" Type=\"start\""},
        {"<words font-family=\"a=b c\" justify=\"left\">", "XmlStateWordsBegin words Justify=\"left\" Other=\"a=b c\""},
        {"<part id=\"P1\">", "XmlStatePartBegin part Id=\"P1\""},
        {"<measure number=\"0\" implicit=\"yes\" width=\"200\">",
         "XmlStateMeasureBegin measure Number=\"0\" Implicit=\"yes\" Other=\"200\""},
        {"<measure  number='1'>", "XmlStateMeasureBegin measure Number=\"1\""},
        {"<note default-x=\"1\"id=\"2\">", "XmlStateNoteBegin note"},
        {"<note vibrato=\"3,50\" print-object=\"no\" width=\"9\">",
         "XmlStateNoteBegin note Vibrato=\"3,50\" Other=\"9\""},
        {"<credit-words default-x=\"1\" default-y=\"2\" font-size=\"24\" valign=\"top\" page=\"1\">",
         "XmlStateCreditWordsBegin credit-words Page=\"1\" DefaultX=\"1\" DefaultY=\"2\" FontSize=\"24\" "
         "Valign=\"top\""},
        {"<lyric number=\"2\" time-only=\"1, 2\">", "XmlStateLyricBegin lyric Number=\"2\" TimeOnly=\"1, 2\""},
        {"<repeat direction=\"backward\"/>", "XmlStateRepeat repeat/ Direction=\"backward\""},
        {"<accidental-mark placement=\"below\">", "XmlStateAccidentalMarkBegin accidental-mark Placement=\"below\""},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "XmlStateVersion ?xml Version=\"1.0\" Encoding=\"UTF-8\"?"},
        {"<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.0 Partwise//EN\">",
         "XmlStateDocType !DOCTYPE DocType=!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.0 "
         "Partwise//EN\""},
        {"<p/><ff/><sf/><tocoda/><dashes/>",
         "XmlStateDynamicsP p/ | XmlStateDynamicsFF ff/ | XmlStateDynamicsSF sf/ | XmlStateToCoda tocoda/ | "
         "XmlStateDash dashes/"},
        {"<divisions> 4\r\n</divisions>",
         "XmlStateDivisionsBegin divisions | XmlStateDivisionsEnd /divisions before= 4"},
        {"<title>Tom &amp; Jerry</title>", "XmlStateTitleBegin title | XmlStateTitleEnd /title before=Tom & Jerry"},
        {"<words>Gr\xC3\xBC\xC3\x9F</words>",
         "XmlStateWordsBegin words | XmlStateWordsEnd /words before=Gr\\xC3\\xBC\\xC3\\x9F"},
        // Every form XML allows for a tag is read as its one form: blanks of
        // any kind and number between the attributes, blanks around "=" and
        // before "/", single quotes, line breaks in a value.
        {"<note\n>", "XmlStateNoteBegin note"},
        {"<note\ndefault-x=\"1\">", "XmlStateNoteBegin note DefaultX=\"1\""},
        {"<note default-x=\"1\"\n>", "XmlStateNoteBegin note DefaultX=\"1\""},
        {"<note\r\n default-x=\"1\">", "XmlStateNoteBegin note DefaultX=\"1\""},
        {"<note\tdefault-x = \"1\"\t\tid=\t'2' >", "XmlStateNoteBegin note Id=\"2\" DefaultX=\"1\""},
        {"<repeat direction='backward' />", "XmlStateRepeat repeat/ Direction=\"backward\""},
        {"<words font-family='Times \"New\"'>", "XmlStateWordsBegin words Other=\"Times \"New\"\""},
        {"<lyric number=\"1\ntwo\">", "XmlStateLyricBegin lyric Number=\"1 two\""},
        {"<?xml version='1.0' encoding='UTF-16'?>", "XmlStateVersion ?xml Version=\"1.0\" Encoding=\"UTF-16\"?"},
        // The long form of an element the converter knows only as empty
        // element is that element; its end tag is passed over.
        {"<repeat direction=\"backward\"></repeat><chord>\n</chord><p></p>",
         "XmlStateRepeat repeat/ Direction=\"backward\" | XmlStateChord chord/ | XmlStateDynamicsP p/"},
        {"<sound tempo=\"60\"></sound>", "XmlStateSound sound/ SoundTempo=\"60\""},
        {"<accidental>sharp</accidental>x", "XmlStateAccidental accidental/"},
        // The empty form of an element known only as start and end tag is
        // its start tag and its end tag.
        {"<credit-words/><words\n/>",
         "XmlStateCreditWordsBegin credit-words | XmlStateCreditWordsEnd /credit-words | XmlStateWordsBegin words | "
         "XmlStateWordsEnd /words"},
        {"<end/><foo/></foo>", "XmlStateBegin end/ | XmlStateBegin foo/ | XmlStateBegin /foo"},
        // A comment is an unknown tag; it ends at its first ">".
        {"<!-- remark --><rest/>", "XmlStateBegin !-- | XmlStateRest rest/"},
        {"<!-- a > b --><rest/>", "XmlStateBegin !-- | XmlStateRest rest/ before= b -->"},
        // A quote that is never closed: the tag still ends at ">".
        {"<note id=\"abc>x</note>", "XmlStateNoteBegin note Id=\"abc | XmlStateNoteEnd /note before=x"},
    };
    for (const auto& [xml, expected] : cases)
        EXPECT_EQ(DescribeAll(Tokenize(xml)), expected) << Escape(xml);
}

TEST_F(XmlTokenizer, SeparatorCommentsAreSkippedOtherCommentsAreNot) {
    // A separator is exactly 4 + 57 + 3 = 64 characters long. Such a comment gives no symbol,
    // while the ordinary comment between the two separators comes out as an unknown tag.
    const std::string separator = "<!--" + std::string(57, '=') + "-->";
    const std::string xml = "<part>" + separator + "\n<!-- measure 1 -->" + separator + "<measure>";
    EXPECT_EQ(DescribeAll(Tokenize(xml)), "XmlStatePartBegin part | XmlStateBegin !-- | XmlStateMeasureBegin measure");
    // With comments kept, both separators count as well: part, separator, remark, separator,
    // measure make five.
    EXPECT_EQ(Tokenize(xml, true).size(), 5u);
    // One "=" less is an ordinary comment.
    EXPECT_EQ(Tokenize("<!--" + std::string(56, '=') + "--><rest/>").size(), 2u);
}

TEST_F(XmlTokenizer, TruncatedTagsAndTheFileEndGiveTheEndSymbol) {
    // Text that no tag follows is dropped, because text is handed over only as the InfoBefore of
    // the next symbol. In the second-to-last case a lone "<" at the end of the file gives no
    // symbol either.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"text only", ""},
        // A cut after the tag name still names the tag; a cut end tag does not.
        {"<part><measure num", "XmlStatePartBegin part | XmlStateMeasureBegin measure"},
        {"<part></score-partwise", "XmlStatePartBegin part"},
        {"<part><", "XmlStatePartBegin part"},
        {"<part>\n", "XmlStatePartBegin part"},
    };
    for (const auto& [xml, expected] : cases)
        EXPECT_EQ(DescribeAll(Tokenize(xml)), expected) << Escape(xml);
}

// ---------------------------------------------------------------- UTF-16

std::string Utf16(const std::string& text, bool bigEndian) {
    // Neither byte-order mark contains a zero byte, so building the string from a plain literal
    // keeps both bytes.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Widens each byte to one 16-bit unit with a zero high byte: "A" (0x41) becomes 00 41 in
    // big-endian order and 41 00 in little-endian order. The text is therefore taken as one byte
    // per character, not as UTF-8.
    for (char c : text) {
        if (bigEndian)
            out += '\0';
        out += c;
        if (!bigEndian)
            out += '\0';
    }
    return out;
}

TEST_F(XmlTokenizer, Utf16FilesTokenizeLikeTheirOneByteText) {
    // The byte 0xE9 is one character here, so the one-byte file and its widened forms must yield
    // the same title text. The line break after the declaration is CR LF and the others are plain
    // LF, so the line counts compared below cover both.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<score-partwise>\n  <work>\n    <work-title>Caf\xE9 "
        "&amp; Bar</work-title>\n  </work>\n  <part id=\"P1\"><measure number=\"1\">\n<note><pitch><step>C</step>"
        "</pitch><duration>4</duration></note>\n</measure></part>\n</score-partwise>\n";
    const auto plain = Tokenize(text);
    // Copied now because the next Tokenize call counts its own lines into the same global.
    const int64_t plainLines = XmlLineNumber;
    ASSERT_GT(plain.size(), 10u);

    const auto little = Tokenize(Utf16(text, false));
    EXPECT_TRUE(XmlStateData.Utf16LittleEndian);
    EXPECT_EQ(XmlLineNumber, plainLines);
    EXPECT_EQ(DescribeAll(little), DescribeAll(plain));

    // Big-endian: the first text (before the XML declaration) also holds the
    // high byte of the first character; everything after it matches.
    auto big = Tokenize(Utf16(text, true));
    EXPECT_TRUE(XmlStateData.Utf16BigEndian);
    EXPECT_EQ(XmlLineNumber, plainLines);
    ASSERT_EQ(big.size(), plain.size());
    // The literal "" would compare with an empty string; the count constructor is needed to expect
    // one zero byte. It is the high byte of the first "<", which stands between the byte-order
    // mark and that tag.
    EXPECT_EQ(big[0].InfoBefore, std::string(1, '\0'));
    big[0].InfoBefore.clear();
    EXPECT_EQ(DescribeAll(big), DescribeAll(plain));
}

TEST_F(XmlTokenizer, AByteOrderMarkCountsOnlyAtTheFirstByte) {
    // After the first tag the bytes FF FE are ordinary text and turn up in the InfoBefore of the
    // next symbol.
    EXPECT_EQ(DescribeAll(Tokenize("<a/>\xFF\xFE<rest/>")), "XmlStateBegin a/ | XmlStateRest rest/ before=\\xFF\\xFE");
    // An earlier test in the same process may have set this flag, so the check also requires that
    // a new run clears it.
    EXPECT_FALSE(XmlStateData.Utf16LittleEndian);
}

// ---------------------------------------------------------------- lines and positions

TEST_F(XmlTokenizer, EveryLineFeedCountsCarriageReturnsDoNot) {
    StartRun(folder.Write("lines.xml", "<a>\r\n<b\nc=\"1\">x\r\ny<c/>\n\n\n<d>"));
    std::vector<int64_t> lines;
    for (TSymbol s = NextSymbol(); s.State != XmlStateEnd; s = NextSymbol())
        lines.push_back(XmlLineNumber);
    XmlCloseFile();
    EXPECT_EQ(lines, (std::vector<int64_t>{1, 3, 4, 7}));

    // Long texts and tags are looked through in bulk, with the same count
    // and the same text.
    const std::string x(40, 'x'), y(40, 'y'), z(40, 'z');
    // The line feeds add up as 1 for <a>, then two in the text and two inside the part tag make 5,
    // and <b/> stays on 5. The 40-character pieces make the text and the tag long enough for the
    // bulk path. Line breaks in the text are dropped, so x and y come back joined.
    StartRun(folder.Write("long.xml", "<a>" + x + "\r\n" + y + "\n\r<part id=\"" + z + "\"\n\n>" + x + "<b/>"));
    std::vector<std::string> texts;
    lines.clear();
    for (TSymbol s = NextSymbol(); s.State != XmlStateEnd; s = NextSymbol()) {
        lines.push_back(XmlLineNumber);
        texts.push_back(s.InfoBefore + "|" + s.Id);
    }
    XmlCloseFile();
    EXPECT_EQ(lines, (std::vector<int64_t>{1, 5, 5}));
    EXPECT_EQ(texts, (std::vector<std::string>{"|", x + y + "|\"" + z + "\"", x + "|"}));
}

TEST_F(XmlTokenizer, ATagUpToItsLimitIsKeptWholeALongerOneKeepsItsLastByte) {
    // "rest id=\"...\"/" of exactly XmlTagTextMax bytes, and one byte more.
    const size_t frame = std::string("rest id=\"\"/").size();
    // The length counts the bytes between "<" and ">". The fixed part "rest id=""/" takes 11 of
    // them, and the rest is filled with "v" to land exactly on the limit and then one byte above
    // it.
    for (const size_t length : {XmlTagTextMax, XmlTagTextMax + 1}) {
        SCOPED_TRACE(length);
        const auto symbols = Tokenize("<rest id=\"" + std::string(length - frame, 'v') + "\"/><note>");
        ASSERT_EQ(symbols.size(), 2u);
        EXPECT_EQ(symbols[0].State, XmlStateRest);
        // One byte more loses the value's closing quote to the kept "/".
        const std::string quote = length == XmlTagTextMax ? "\"" : "";
        // At one byte over the limit, the final "/" takes the place of the closing quote. The tag
        // is thus still recognised as the empty element, and its value has the opening quote
        // alone.
        EXPECT_EQ(symbols[0].Id, "\"" + std::string(length - frame, 'v') + quote);
        EXPECT_EQ(symbols[1].State, XmlStateNoteBegin);
    }
}

// The walk's budget of bytes: a whole read counts the score's size; a seek
// starts a new block of ReadXmlBufSize bytes, counted when the reading
// enters it.
TEST_F(XmlTokenizer, BytesReadCountTheBlocksTheReadingEnters) {
    std::string xml = "<score-partwise>";
    for (int m = 1; m <= 40; ++m)
        xml += "<measure number=\"" + std::to_string(m) + "\"><note/></measure>\n";
    xml += "</score-partwise>\n";
    StartRun(folder.Write("blocks.xml", xml));
    // XmlBytesRead is compared by difference, so the test does not depend on what it held before.
    int64_t start = XmlBytesRead;
    std::vector<int64_t> marks;
    for (TSymbol s = NextSymbol(); s.State != XmlStateEnd; s = NextSymbol())
        marks.push_back(GetFilePos(DataIn));
    EXPECT_EQ(XmlBytesRead - start, int64_t(xml.size()));

    // marks[5] lies just behind the start tag of measure 2: <note/> counts as a start and an end
    // symbol, so the symbols before it are score-partwise, measure, note, /note and /measure. That
    // is byte 16 + 38 + 20 = 74.
    const int64_t mark = marks[5];
    SetFilePosition(DataIn, mark, SEEK_SET);
    // Taken after the seek on purpose: moving the position counts nothing yet, and the block is
    // charged by the NextSymbol call that enters it. A whole block is charged even though one
    // symbol needs far fewer bytes.
    start = XmlBytesRead;
    NextSymbol();
    EXPECT_EQ(XmlBytesRead - start, ReadXmlBufSize); // the block from the mark
    while (NextSymbol().State != XmlStateEnd) {
    }
    // The score has 1585 bytes, so 1585 - 74 = 1511 remain. The sum matches this exactly because
    // the last, partly filled block counts with its real length, not with ReadXmlBufSize.
    const int64_t rest = int64_t(xml.size()) - mark;
    EXPECT_EQ(XmlBytesRead - start, rest); // the last block is the score's end
    // Guards the test itself: if the buffer grew so far that the remainder fitted into a few
    // blocks, the block counting above would hardly be exercised. Lengthen the score in that case.
    ASSERT_GT(rest, 3 * ReadXmlBufSize);
    XmlCloseFile();
}

TEST_F(XmlTokenizer, EveryLineOfTheSuiteFilesIsCountedAndEveryByteRead) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VELMORA_TESTDATA "/musicxml-suite")) {
        if (entry.path().extension() != ".xml")
            continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        StartRun(entry.path().string());
        TSymbol s;
        // Trails one symbol behind s, so when the loop meets XmlStateEnd it holds the last real
        // symbol. A file whose reading stopped early would end on something other than the closing
        // score-partwise tag.
        TXmlState last = XmlStateBegin;
        do {
            last = s.State;
            s = NextSymbol();
        } while (s.State != XmlStateEnd);
        EXPECT_EQ(last, XmlStateScorePartwiseEnd) << entry.path();
        // Line numbers start at 1 and rise with each line feed, so a line feed at the very end of
        // the file counts too.
        EXPECT_EQ(XmlLineNumber, 1 + std::count(bytes.begin(), bytes.end(), '\n')) << entry.path();
        EXPECT_EQ(GetFilePos(DataIn), int64_t(bytes.size())) << entry.path();
        XmlCloseFile();
    }
    // Without this, a missing or nearly empty set of suite files would let the loop pass having
    // checked little.
    EXPECT_GT(files, 100);
}

TEST_F(XmlTokenizer, SeekingBackToAnyMarkReadsTheSameSymbolsAgain) {
    // Long enough to cross the read buffer several times.
    std::string xml = "<score-partwise>\n";
    for (int m = 1; m <= 12; ++m)
        xml += "<measure number=\"" + std::to_string(m) +
               "\">\n  <note><pitch><step>C</step></pitch><duration>4</duration></note>\n</measure>\n";
    xml += "</score-partwise>\n";
    StartRun(folder.Write("marks.xml", xml));

    // Position and line must be saved and restored together, because seeking moves the bytes but
    // leaves XmlLineNumber as it was.
    struct Mark {
        int64_t position, line;
    };
    std::vector<Mark> marks;
    std::vector<std::string> symbols;
    for (TSymbol s = NextSymbol(); s.State != XmlStateEnd; s = NextSymbol()) {
        symbols.push_back(Describe(s) + " @" + std::to_string(XmlLineNumber));
        marks.push_back({GetFilePos(DataIn), XmlLineNumber});
    }
    ASSERT_GT(GetFilePos(DataIn), 3 * ReadXmlBufSize);
    EXPECT_EQ(marks[0].position, int64_t(std::string("<score-partwise>").size()));

    // Mark i lies behind symbol i, so reading from it must give symbol i + 1; the last mark has no
    // successor and is left out. The first seek starts from the end of the file, which the
    // tokenizer must be able to leave again.
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        SetFilePosition(DataIn, marks[i].position, 0);
        XmlLineNumber = marks[i].line;
        const TSymbol s = NextSymbol();
        // The description includes the text before the tag, so a position off by a single byte in
        // that text shows up. ASSERT stops at the first bad mark instead of repeating the failure
        // for the marks after it.
        ASSERT_EQ(Describe(s) + " @" + std::to_string(XmlLineNumber), symbols[i + 1]) << "mark " << i;
        ASSERT_EQ(GetFilePos(DataIn), marks[i + 1].position) << "mark " << i;
    }
    XmlCloseFile();
}

// ---------------------------------------------------------------- numbers

TEST(XmlNumbers, StringToIntStopsAtTheFirstNonDigitAndSaturates) {
    // Quotes and blanks before the number are passed over, but a blank after the minus sign ends
    // the reading, so "- 5" is 0. Repeated signs do not cancel: "--3" is -3. The result is held to
    // the 32-bit range although it is compared as 64 bits.
    const std::pair<const char*, int64_t> cases[] = {
        {"120", 120},
        {"\"4\"", 4},
        {"1.5", 1},
        {"-2", -2},
        {"\"-2\"", -2},
        {".5", 0},
        {"", 0},
        {"abc", 0},
        {"3/4", 3},
        {"--3", -3},
        {"12abc3", 12},
        {"4-", 4},
        {"- 5", 0},
        {" 7 ", 7},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483648LL},
        {"-99999999999999999999", -2147483648LL},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(UnitXml::StringToInt(text), value) << text;
}

TEST(XmlNumbers, AddToIntSumsTheTerms) {
    // An empty term counts as 0, so "+" gives 0 and "3+" gives 3. The sum is clamped to the 32-bit
    // range like a single number, not wrapped: 2147483647+1 stays at 2147483647.
    const std::pair<const char*, int32_t> cases[] = {
        {"2+2+3", 7},
        {"3", 3},
        {"", 0},
        {"+", 0},
        {"3+", 3},
        {"\"2+1\"", 3},
        {"2147483647+1", 2147483647},
        {"-2147483648+-1", -2147483647 - 1},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(AddToInt(text), value) << text;
}

TEST(XmlNumbers, IsNumberWantsDigitsEnclosedInNonDigits) {
    // The text needs a non-digit after its digits: "1a" passes while "12" and "a1" fail. This
    // suits attribute values, which still carry their quotes; a value stripped of them would be
    // refused.
    const std::pair<const char*, bool> cases[] = {
        {"\"12\"", true}, {"12", false}, {"\"1a2\"", false}, {"\"\"", false},
        {"", false},      {"1a", true},  {"a1", false},      {"\"-3\"", true},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(IsNumber(text), value) << text;
}

// ---------------------------------------------------------------- errors

TEST(XmlErrors, OnlyTheFirstErrorOfARunIsShownAndStopsTheWalk) {
    RecordingWindow window;
    FileName = "/scores/song.xml";
    XmlLineNumber = 17;
    // The flag is global and makes later errors of a run silent, so it has to be cleared before
    // the first XmlError here. The remaining globals are set to values that the call must visibly
    // change or quote.
    XmlStateData.ErrorReported = false;
    Errors = 0;
    SetSystemState(MidiStarting);

    XmlError("Credit end missing");
    ASSERT_EQ(window.reports.size(), 1u);
    EXPECT_EQ(window.reports[0].caption, "Error");
    EXPECT_EQ(window.reports[0].text, "Credit end missing - Xml parsing error in /scores/song.xml line 17");
    EXPECT_EQ(GetSystemState(), MidiError);
    EXPECT_EQ(XmlState, XmlStateError);
    EXPECT_EQ(Errors, 1);

    // Puts back other values to show what a second error still does: it sets the system state to
    // MidiError again, but adds no report, leaves XmlState alone and does not raise Errors.
    XmlState = XmlStateNoteBegin;
    SetSystemState(MidiStarting);
    XmlError("second");
    EXPECT_EQ(window.reports.size(), 1u);
    EXPECT_EQ(GetSystemState(), MidiError);
    EXPECT_EQ(XmlState, XmlStateNoteBegin);
    EXPECT_EQ(Errors, 1);
    // Leaves the flag cleared, since a later test in this process would otherwise have its first
    // error swallowed.
    XmlStateData.ErrorReported = false;
}

// ---------------------------------------------------------------- defaults

TEST(XmlInitDefaults, ChannelsPanVolumeAndMeasureTablesAreSet) {
    // Dirties the tables first, so the checks below prove that XmlInit overwrites old values and
    // does not rely on zeroed memory. The indexes also show the sizes needed: 128 and 10000 must
    // be valid elements.
    XmlStateData.PartChannel[17] = 5;
    XmlStateData.InstrumentPan[3] = 50;
    XmlStateData.InstrumentVolume[128] = 1;
    MeasureDirections[10000] = 0xFFFF;
    FermatInMeasureAll[0] = true;
    VoltaDiscontinueInMeasure[5000] = true;
    XmlInit();
    EXPECT_EQ(XmlStateData.PartChannel[0], 0);
    // Part 17 gets channel 1 and part 128 gets channel 0, as counting round 16 channels does.
    EXPECT_EQ(XmlStateData.PartChannel[17], 1);
    EXPECT_EQ(XmlStateData.PartChannel[128], 0);
    EXPECT_EQ(XmlStateData.InstrumentPan[0], 0);
    EXPECT_EQ(XmlStateData.InstrumentPan[3], 127);
    EXPECT_EQ(XmlStateData.InstrumentPan[128], 0);
    EXPECT_EQ(XmlStateData.InstrumentVolume[128], 64);
    EXPECT_EQ(MeasureDirections[10000], 0);
    EXPECT_FALSE(FermatInMeasureAll[0]);
    EXPECT_FALSE(VoltaDiscontinueInMeasure[5000]);
    EXPECT_EQ(XmlStateTexts[XmlStateNoteBegin], "note");

    TDirection d = 0;
    DirectionInclude(d, DirectionDacapoAlCoda);
    // A TDirection holds one bit per direction, numbered by its constant. DirectionDacapoAlCoda is
    // number 10, so including it alone in an empty set gives 1 << 10 = 1024. Changing the order of
    // the constants changes these bits.
    EXPECT_EQ(d, 1 << 10);
    EXPECT_TRUE(DirectionHas(d, DirectionDacapoAlCoda));
    EXPECT_FALSE(DirectionHas(d, DirectionSegno));
}

// ---------------------------------------------------------------- bad input

TEST_F(XmlTokenizer, BadInputEndsTheSymbolsWithoutHarm) {
    // The fixed seed gives the same junk in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string junk(256 * 1024, '\0');
    for (char& c : junk)
        c = char(random());
    // This macro notices fatal assertion failures inside the call. A crash or an endless loop
    // would show as the test program dying or hanging, and that is the main thing these inputs try
    // out.
    EXPECT_NO_FATAL_FAILURE(Tokenize(junk));
    EXPECT_NO_FATAL_FAILURE(Tokenize("\xFF\xFE" + junk));
    // An odd number of bytes after the mark leaves half a character at the end of the file, as
    // does the single "<" in the next input.
    EXPECT_NO_FATAL_FAILURE(Tokenize("\xFE\xFF" + junk.substr(0, 1001)));
    EXPECT_NO_FATAL_FAILURE(Tokenize("\xFF\xFE<"));
    EXPECT_NO_FATAL_FAILURE(Tokenize(std::string(10000, '<') + std::string(10000, '>')));

    // A tag is held to XmlTagTextMax bytes and keeps its closing "/": a
    // 1 MB attribute value is cut, and the symbols after it come as before.
    const std::string value(1024 * 1024, 'v');
    const auto big = Tokenize("<rest id=\"" + value + "\"/><note>");
    ASSERT_EQ(big.size(), 2u);
    // The kind depends on the kept "/": without it the cut text would read as the start tag of
    // rest.
    EXPECT_EQ(big[0].State, XmlStateRest);
    EXPECT_LT(big[0].Id.size(), XmlTagTextMax);
    EXPECT_EQ(big[1].State, XmlStateNoteBegin);

    // Text between tags is held to XmlSymbolTextMax bytes (its start is
    // kept), read in runs or byte by byte as in a UTF-16 file.
    const std::string words = "Title " + std::string(1024 * 1024, 'w');
    const auto text = Tokenize("<a>" + words + "</a>");
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[1].InfoBefore, words.substr(0, XmlSymbolTextMax));
    std::string utf16 = "\xFF\xFE";
    // The 20000 bytes have to exceed XmlSymbolTextMax. If that limit is raised above them, the
    // text is no longer cut and the expected prefix becomes longer than the input.
    for (char c : "<a>" + words.substr(0, 20000) + "</a>")
        utf16 += std::string{c, '\0'};
    const auto wide = Tokenize(utf16);
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[1].InfoBefore, words.substr(0, XmlSymbolTextMax));

    // A 1 MB tag made of "=" signs, and one made of attributes.
    std::string equals = "<a ";
    // Half a million pairs of two bytes make 1 MB of attribute names without values. The result
    // must still be a single symbol.
    for (int i = 0; i < 512 * 1024; ++i)
        equals += "b=";
    EXPECT_EQ(Tokenize(equals + ">").size(), 1u);
    std::string many = "<note";
    for (int i = 0; i < 100000; ++i)
        many += " id=\"" + std::to_string(i) + "\"";
    // "<note .../>" is a note's start tag and its end tag.
    const auto last = Tokenize(many + "/>");
    // The tag text is cut, its closing "/" kept.
    ASSERT_EQ(last.size(), 2u);
    // Both symbols come from one "<note .../>" tag. Had the cut lost the closing "/", there would
    // be a start tag alone.
    EXPECT_EQ(last[0].State, XmlStateNoteBegin);
    EXPECT_EQ(last[1].State, XmlStateNoteEnd);
}

TEST_F(XmlTokenizer, AMissingFileReadsAsEmpty) {
    // Covers a path that does not exist and an empty name; both leave DataIn null.
    for (const std::string& name : {folder.Path("missing.xml"), std::string()}) {
        StartRun(name);
        EXPECT_EQ(DataIn, nullptr);
        const TSymbol s = NextSymbol();
        EXPECT_EQ(s.State, XmlStateEnd);
        EXPECT_EQ(s.Name, "");
        EXPECT_EQ(DataInCount, 0);
        // The position, seek and close helpers are called with a null DataIn here and must accept
        // it: the position reads as 0, and a seek to 100 changes nothing, so the next symbol is
        // again the end.
        EXPECT_EQ(GetFilePos(DataIn), 0);
        SetFilePosition(DataIn, 100, 0);
        EXPECT_EQ(NextSymbol().State, XmlStateEnd);
        XmlCloseFile();
    }
}

} // namespace
