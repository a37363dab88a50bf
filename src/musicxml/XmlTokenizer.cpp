#include "XmlTokenizer.h"

#include "model/MidiWindow.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <fstream>
#include <string_view>

namespace UnitXml {

struct TXmlInput {
    std::string Owned; // the file's bytes, when they were read for this run
    const uint8_t* Data = nullptr;
    int64_t Size = 0;
    int64_t Pos = 0;      // the next byte
    int64_t BlockEnd = 0; // where the block that XmlBytesRead counted last ends
};

TXmlFile DataIn = nullptr;
int64_t DataInCount = 0;
int64_t XmlLineNumber = 0;
TXmlState XmlState = XmlStateIdentifyUtf;
int64_t XmlBytesRead = 0;

namespace {

// The attributes a symbol keeps; every other attribute is dropped.
const struct {
    std::string_view Name;
    std::string TSymbol::*Field;
} Attributes[] = {
    {"id", &TSymbol::Id},
    {"number", &TSymbol::Number},
    {"version", &TSymbol::Version},
    {"encoding", &TSymbol::Encoding},
    {"type", &TSymbol::Type},
    {"time-only", &TSymbol::TimeOnly},
    {"page", &TSymbol::Page},
    {"default-x", &TSymbol::DefaultX},
    {"default-y", &TSymbol::DefaultY},
    {"font-size", &TSymbol::FontSize},
    {"justify", &TSymbol::Justify},
    {"valign", &TSymbol::Valign},
    {"direction", &TSymbol::Direction},
    {"tempo", &TSymbol::SoundTempo},
    {"implicit", &TSymbol::Implicit},
    {"vibrato", &TSymbol::Vibrato},
    {"times", &TSymbol::Times},
    {"dacapo", &TSymbol::SoundDacapo},
    {"segno", &TSymbol::SoundSegno},
    {"dalsegno", &TSymbol::SoundDalsegno},
    {"coda", &TSymbol::SoundCoda},
    {"tocoda", &TSymbol::SoundTocoda},
    {"fine", &TSymbol::SoundFine},
    {"placement", &TSymbol::Placement},
    {"width", &TSymbol::Other},
    {"new-system", &TSymbol::Other},
    {"location", &TSymbol::Other},
    {"attribute", &TSymbol::Other},
    {"dynamics", &TSymbol::Other},
    {"standalone", &TSymbol::Other},
    {"element", &TSymbol::Other},
    {"value", &TSymbol::Other},
    {"font-family", &TSymbol::Other},
    {"print-object", &TSymbol::Other},
    {"after-jump", &TSymbol::AfterJump},
};

// Character and entity references in a value are decoded ("Caf&#233;").
void StoreAttribute(TSymbol& symbol, std::string_view name, std::string_view value) {
    for (size_t i = 0; i < std::size(Attributes); ++i) {
        const auto& a = Attributes[i];
        if (a.Name == name) {
            symbol.*a.Field = value;
            if (value.find('&') != std::string_view::npos)
                symbol.*a.Field = DecodeXmlEntities(symbol.*a.Field);
            symbol.Kept |= uint64_t(1) << i;
            return;
        }
    }
}

// Empties what the symbol's last filling set; its texts keep their room.
void ClearSymbol(TSymbol& symbol) {
    symbol.State = XmlStateBegin;
    symbol.Name.clear();
    symbol.InfoBefore.clear();
    symbol.DocType.clear();
    for (uint64_t kept = symbol.Kept; kept != 0; kept &= kept - 1)
        (symbol.*Attributes[std::countr_zero(kept)].Field).clear();
    symbol.Kept = 0;
}

// The comment that separates sections in some scores: "<!--" followed by 57
// "=" and "-".
const std::string SeparatorComment = "!--" + std::string(57, '=') + "-";

// One character of the score: one byte, or in a UTF-16 file the byte of each
// pair that holds the character's low eight bits.
void ReadCharUtf(uint8_t& c) {
    if (DataInCount > 0)
        ReadChar(c);
    else
        c = 0;
    if (XmlStateData.Utf16BigEndian && DataInCount > 0) {
        uint8_t high;
        ReadChar(high);
    }
    if (XmlStateData.Utf16LittleEndian && DataInCount > 0)
        ReadChar(c);
}

TXmlInput Input;

// The byte after the one ReadChar returned last, without taking it; -1 at
// the end of the score.
int PeekBufferedByte() { return DataIn && Input.Pos < Input.Size ? Input.Data[Input.Pos] : -1; }

// The reading has reached end: XmlBytesRead counts the blocks it entered.
void Reach(int64_t end) {
    while (Input.BlockEnd < end) {
        XmlBytesRead += std::min<int64_t>(ReadXmlBufSize, Input.Size - Input.BlockEnd);
        Input.BlockEnd += ReadXmlBufSize;
    }
}

// At the first byte of a run: a byte-order mark switches to UTF-16 reading
// and c becomes the byte after the mark. A UTF-16 file without the mark is
// known by its first character, an ASCII one ("<", a blank) beside a zero
// byte: zero first is big-endian, zero second little-endian.
void IdentifyUtf(uint8_t& c) {
    uint8_t next = 0;
    const int peek = PeekBufferedByte();
    // The reading goes on as after a mark: c is the first byte of the first
    // character, and the pairs follow.
    if (c == 0 && peek > 0 && peek < 0x80) {
        XmlStateData.Utf16BigEndian = true;
    } else if (c > 0 && c < 0x80 && peek == 0) {
        XmlStateData.Utf16LittleEndian = true;
    } else if (c == 0xFE) {
        ReadChar(next);
        if (next == 0xFF) {
            ReadChar(c);
            XmlStateData.Utf16BigEndian = true;
        }
    } else if (c == 0xFF) {
        ReadChar(next);
        if (next == 0xFE) {
            ReadChar(c);
            XmlStateData.Utf16LittleEndian = true;
        }
    }
    XmlState = XmlStateBegin;
}

} // namespace

namespace {
const std::string* MemoryScore = nullptr;

// The end tag that follows an element written in the empty form although
// the converter knows it only as start and end tag ("<credit-words/>" reads
// as "<credit-words>" and "</credit-words>"). A seek drops it.
struct {
    TXmlState State = XmlStateBegin;
    std::string Name;
} PendingEnd;
bool EndPending = false;
// The last tag decoded: the end tag of an element's long form; the empty
// form of an element known as start and end tag.
bool LastWasLongEnd = false;
bool EmptyFormRead = false;
} // namespace

void XmlReadFromMemory(const std::string* bytes) { MemoryScore = bytes; }

std::string XmlFileBytes(const std::string& fileName) {
    if (fileName.empty() || !FileExists(fileName))
        return {};
    std::ifstream in(fileName, std::ios::binary);
    std::string bytes;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (!in || size <= 0)
        return {};
    bytes.resize(size_t(size));
    in.seekg(0);
    in.read(bytes.data(), size);
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

void XmlOpenFile(const std::string& fileName) {
    XmlCloseFile();
    if (MemoryScore) {
        Input.Data = reinterpret_cast<const uint8_t*>(MemoryScore->data());
        Input.Size = int64_t(MemoryScore->size());
    } else {
        Input.Owned = XmlFileBytes(fileName);
        Input.Data = reinterpret_cast<const uint8_t*>(Input.Owned.data());
        Input.Size = int64_t(Input.Owned.size());
    }
    // An empty score reads as a missing one.
    if (Input.Size > 0)
        DataIn = &Input;
    Input.Pos = Input.BlockEnd = 0;
    XmlState = XmlStateIdentifyUtf;
    DataInCount = 1;
    EndPending = false;
}

void XmlCloseFile() {
    DataIn = nullptr;
    Input.Owned = std::string();
    Input.Data = nullptr;
    Input.Size = Input.Pos = Input.BlockEnd = 0;
}

void XmlInit() {
    XmlStateTextsInit();
    XmlStateDefaults(XmlStateData);
    FermatInMeasureAll.clear();
    VoltaDiscontinueInMeasure.clear();
    MeasureDirections.clear();
}

void ReadChar(uint8_t& c) {
    if (DataIn && Input.Pos >= 0 && Input.Pos < Input.Size) {
        Reach(Input.Pos + 1);
        c = Input.Data[Input.Pos++];
        DataInCount = 1;
    } else {
        c = 0;
        DataInCount = 0;
    }
}

int64_t GetFilePos(TXmlFile file) { return file ? file->Pos : 0; }

void SetFilePosition(TXmlFile file, int64_t offset, int origin) {
    if (file == &Input) {
        const int64_t base = origin == SEEK_CUR ? Input.Pos : origin == SEEK_END ? Input.Size : 0;
        // A position before the start is refused, as a file's seek refuses it.
        if (base + offset >= 0)
            Input.Pos = base + offset;
        Input.BlockEnd = Input.Pos;
    }
    EndPending = false;
    // Reading resumes at the new position even after the end of the file was
    // met; the next ReadChar finds out whether input remains there.
    DataInCount = 1;
}

namespace {

// The first b in [begin, end), or null: the first bytes one by one (most
// texts and tags are short), the rest by memchr.
const uint8_t* FindByte(const uint8_t* begin, const uint8_t* end, uint8_t b) {
    const uint8_t* const near = begin + std::min<ptrdiff_t>(end - begin, 16);
    for (const uint8_t* p = begin; p < near; ++p)
        if (*p == b)
            return p;
    return near < end ? static_cast<const uint8_t*>(std::memchr(near, b, size_t(end - near))) : nullptr;
}

// The line feeds in [begin, end): byte by byte in short texts, by memchr in
// long ones (a long comment, a lyric).
int64_t LineFeeds(const uint8_t* begin, const uint8_t* end) {
    int64_t feeds = 0;
    if (end - begin < 32) {
        for (const uint8_t* p = begin; p < end; ++p)
            feeds += *p == 10;
        return feeds;
    }
    for (const uint8_t* p = begin; (p = static_cast<const uint8_t*>(std::memchr(p, 10, size_t(end - p)))) != nullptr;
         ++p)
        ++feeds;
    return feeds;
}

// Appends n bytes to a symbol's text, held to max bytes (see
// XmlSymbolTextMax); keepLast: a full text takes each new last byte.
void AppendCapped(std::string& text, const char* data, size_t n, size_t max, bool keepLast) {
    if (n == 0)
        return;
    const size_t room = text.size() < max ? max - text.size() : 0;
    text.append(data, std::min(n, room));
    if (keepLast && n > room && !text.empty())
        text.back() = data[n - 1];
}

// Takes the bytes of the score up to the first `stop` in one go, as ReadChar
// would one by one: appends them to text (without CR and LF when
// dropLineBreaks), counts the line feeds, and consumes the stop byte too.
// True when the stop byte was found; without it the reading ends at the end
// of the score. Only for single-byte reading after the first byte;
// otherwise, or at the score's end, nothing is taken.
bool ScanBuffer(uint8_t stop, std::string& text, bool dropLineBreaks) {
    if (XmlState == XmlStateIdentifyUtf || XmlStateData.Utf16BigEndian || XmlStateData.Utf16LittleEndian)
        return false;
    if (!DataIn || Input.Pos < 0 || Input.Pos >= Input.Size)
        return false;
    const uint8_t* const begin = Input.Data + Input.Pos;
    const uint8_t* const end = Input.Data + Input.Size;
    // The text before a tag (stop "<") or the tag's own text (stop ">").
    const size_t max = stop == '<' ? XmlSymbolTextMax : XmlTagTextMax;
    auto append = [&text, max, stop](const uint8_t* from, const uint8_t* to) {
        AppendCapped(text, reinterpret_cast<const char*>(from), size_t(to - from), max, stop == '>');
    };
    const uint8_t* const found = FindByte(begin, end, stop);
    const uint8_t* const last = found ? found : end;
    const int64_t feeds = LineFeeds(begin, last);
    XmlLineNumber += feeds;
    if (dropLineBreaks && (feeds > 0 || FindByte(begin, last, 13) != nullptr)) {
        // Whole runs between the line breaks.
        const uint8_t* run = begin;
        for (const uint8_t* p = begin; p < last; ++p)
            if (*p == 10 || *p == 13) {
                append(run, p);
                run = p + 1;
            }
        append(run, last);
    } else {
        append(begin, last);
    }
    Input.Pos = (found ? found + 1 : end) - Input.Data;
    Reach(Input.Pos);
    DataInCount = 1;
    return found != nullptr;
}

} // namespace

namespace {

void DecodeTag(std::string_view rawInfo, TSymbol& symbol);

// The bytes up to the next ">" in place, without a copy, when they are in
// memory and within XmlTagTextMax: the reading moves past the ">" and counts
// their line feeds. False, with nothing taken, otherwise.
bool ViewTag(std::string_view& tag) {
    if (XmlStateData.Utf16BigEndian || XmlStateData.Utf16LittleEndian || !DataIn || Input.Pos < 0 ||
        Input.Pos >= Input.Size)
        return false;
    const uint8_t* const begin = Input.Data + Input.Pos;
    const size_t n = size_t(std::min<int64_t>(Input.Size - Input.Pos, int64_t(XmlTagTextMax) + 1));
    const uint8_t* const found = FindByte(begin, begin + n, '>');
    if (!found || size_t(found - begin) > XmlTagTextMax)
        return false;
    tag = std::string_view(reinterpret_cast<const char*>(begin), size_t(found - begin));
    XmlLineNumber += LineFeeds(begin, found);
    Input.Pos = found + 1 - Input.Data;
    Reach(Input.Pos);
    DataInCount = 1;
    return true;
}

} // namespace

TSymbol NextSymbolAndComments() {
    TSymbol symbol;
    NextSymbolAndComments(symbol);
    return symbol;
}

TSymbol NextSymbol() {
    TSymbol symbol;
    NextSymbol(symbol);
    return symbol;
}

void NextSymbolAndComments(TSymbol& symbol) {
    if (EndPending) {
        EndPending = false;
        LastWasLongEnd = false;
        ClearSymbol(symbol);
        symbol.State = PendingEnd.State;
        symbol.Name = PendingEnd.Name;
        return;
    }
    // The text before the tag goes straight into the symbol; the tag's text
    // is read in place where it can be.
    ClearSymbol(symbol);
    std::string& before = symbol.InfoBefore;
    static std::string info;
    info.clear();
    std::string_view tag;
    uint8_t c = 0;

    // Text up to and including "<". Whole runs of the buffer are taken at
    // once; byte by byte where the buffer ends, at the first byte and in
    // UTF-16 files.
    do {
        if (ScanBuffer('<', before, true)) {
            c = '<';
            break;
        }
        ReadCharUtf(c);
        if (XmlState == XmlStateIdentifyUtf)
            IdentifyUtf(c);
        if (c == 10)
            ++XmlLineNumber;
        if (c != '<' && c != 13 && c != 10)
            AppendCapped(before, reinterpret_cast<const char*>(&c), 1, XmlSymbolTextMax, false);
    } while (c != '<' && DataInCount > 0);

    // The tag up to ">"; line breaks inside it are kept.
    const bool viewed = c == '<' && DataInCount > 0 && ViewTag(tag);
    while (!viewed && c != '>' && DataInCount > 0) {
        if (ScanBuffer('>', info, false)) {
            c = '>';
            break;
        }
        ReadCharUtf(c);
        if (c == 10)
            ++XmlLineNumber;
        if (c != '>')
            AppendCapped(info, reinterpret_cast<const char*>(&c), 1, XmlTagTextMax, true);
    }

    DecodeTag(viewed ? tag : std::string_view(info), symbol);
    if (EmptyFormRead) {
        PendingEnd.Name = "/" + symbol.Name;
        PendingEnd.State = LookupXmlState(PendingEnd.Name);
        EndPending = true;
    }
}

void NextSymbol(TSymbol& symbol) {
    NextSymbolAndComments(symbol);
    // The end tag of an element's long form ("<chord></chord>") means
    // nothing more: its start tag gave the element.
    while ((symbol.Name.size() >= SeparatorComment.size() && symbol.Name.find(SeparatorComment) != std::string::npos) ||
           (LastWasLongEnd && symbol.State == XmlStateBegin))
        NextSymbolAndComments(symbol);
}

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a tag text is a comment's ("!--").
bool IsComment(std::string_view info) { return info.size() >= 3 && info[0] == '!' && info[1] == '-' && info[2] == '-'; }

// What one look at each byte of a tag text finds: its first space, whether
// it holds an "=" or a "!", and whether it may need NormaliseTag: it holds a
// tab, a line break, a single quote, two blanks in a row, a blank beside "="
// or "/", or starts or ends with a blank.
struct TTagScan {
    size_t Space = std::string::npos;
    bool Equals = false;
    bool Bang = false;
    bool NeedsNormalising = false;
};

TTagScan ScanTag(std::string_view info) {
    // The bytes worth a look: blanks, the single quote, "=" and "!".
    static const auto interesting = [] {
        std::array<bool, 256> table{};
        for (unsigned char c : {' ', '\t', '\n', '\r', '\'', '=', '!'})
            table[c] = true;
        return table;
    }();
    TTagScan scan;
    const size_t n = info.size();
    if (n == 0)
        return scan;
    scan.NeedsNormalising = info[0] == ' ' || info[n - 1] == ' ';
    const char* p = info.data();
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (!interesting[static_cast<unsigned char>(c)])
            continue;
        if (c == ' ') {
            if (scan.Space == std::string::npos)
                scan.Space = i;
            if (i + 1 < n && (p[i + 1] == ' ' || p[i + 1] == '=' || p[i + 1] == '/'))
                scan.NeedsNormalising = true;
        } else if (c == '=') {
            scan.Equals = true;
            if (i + 1 < n && p[i + 1] == ' ')
                scan.NeedsNormalising = true;
        } else if (c == '!') {
            scan.Bang = true;
        } else {
            scan.NeedsNormalising = true; // a tab, a line break or a single quote
        }
    }
    return scan;
}

bool NeedsNormalising(const std::string& info) { return ScanTag(info).NeedsNormalising; }

// The one form of a tag that every later comparison sees. XML lets a tag
// spell the same thing several ways; outside attribute values, every run of
// blanks (spaces, tabs, line breaks) becomes one space, and none is kept at
// the ends, around "=" or before the closing "/". A value in single quotes
// is put in double quotes (a double quote inside it becomes &quot;), and a
// tab or line break inside a value becomes a space, as XML reads it.
// Comments are left as they are.
void NormaliseTag(std::string& info) {
    if (IsComment(info) || !NeedsNormalising(info))
        return;
    std::string out;
    out.reserve(info.size());
    char quote = 0;     // the quote character of the open value
    bool blank = false; // blanks outside a value wait here
    for (size_t i = 0; i < info.size(); ++i) {
        const char c = info[i];
        if (quote != 0) {
            if (c == quote) {
                out += '"';
                quote = 0;
            } else if (c == '\t' || c == '\n' || c == '\r') {
                out += ' ';
            } else if (c == '"') {
                out += "&quot;";
            } else {
                out += c;
            }
            continue;
        }
        if (Blank(c)) {
            blank = true;
            continue;
        }
        const bool closingSlash = c == '/' && std::all_of(info.begin() + long(i) + 1, info.end(), Blank);
        if (blank && !out.empty() && out.back() != '=' && c != '=' && !closingSlash)
            out += ' ';
        blank = false;
        if (c == '"' || c == '\'') {
            out += '"';
            quote = c;
        } else {
            out += c;
        }
    }
    info = std::move(out);
}

// InfoDecode on the tag text; true when the tag was the empty form of an
// element known only as start and end tag, whose end tag is still to come.
} // namespace

void InfoDecode(const std::string& rawInfo, const std::string& before, TSymbol& symbol) {
    ClearSymbol(symbol);
    symbol.InfoBefore = before;
    DecodeTag(rawInfo, symbol);
}

namespace {

// InfoDecode on a symbol whose InfoBefore holds the text before the tag, as
// it was read.
void DecodeTag(std::string_view rawInfo, TSymbol& symbol) {
    // Every form of the tag is read as one (NormaliseTag); most tags are in
    // that form already and are not copied.
    static std::string normalised;
    // A comment is left as it is, and only looked through for what it holds.
    const bool comment = IsComment(rawInfo);
    TTagScan scan = comment ? TTagScan{rawInfo.find(' '), rawInfo.find('=') != std::string_view::npos, true, false}
                            : ScanTag(rawInfo);
    const bool normalise = scan.NeedsNormalising && !comment;
    if (normalise) {
        normalised = rawInfo;
        NormaliseTag(normalised);
        scan = ScanTag(normalised);
    }
    const std::string_view info = normalise ? std::string_view(normalised) : rawInfo;
    const size_t space = scan.Space;
    const bool equals = scan.Equals;
    if (scan.Bang && info.find("!DOCTYPE") != std::string::npos)
        symbol.DocType = info;

    const bool endsWithSlash = !info.empty() && info.back() == '/';
    if (space != std::string::npos) {
        symbol.Name.assign(info, 0, space);
        if (endsWithSlash)
            symbol.Name += '/';
    } else {
        symbol.Name = info;
    }

    if (equals) {
        // Positions count from 1, as do the separator and "=" positions; an
        // attribute name lies between the last separator and its "=", its
        // value from after the "=" to the space (or the end) that ends it.
        const std::string_view text(info.data(), info.size() - (endsWithSlash ? 1 : 0));
        const size_t length = text.size();
        size_t separator = space == std::string::npos ? 0 : space + 1;
        size_t equals = 0; // none pending
        std::string_view name;
        bool inQuotes = false;
        for (size_t i = 1; i <= length; ++i) {
            const char b = text[i - 1];
            if (b == '"')
                inQuotes = !inQuotes;
            if (i == length || (b == ' ' && !inQuotes)) {
                const size_t valueEnd = b == ' ' ? i - 1 : i;
                if (equals != 0) {
                    StoreAttribute(symbol, name, text.substr(equals, valueEnd > equals ? valueEnd - equals : 0));
                    equals = 0;
                }
                separator = i;
            } else if (b == '=' && !inQuotes) {
                equals = i;
                name = i > separator + 1 ? text.substr(separator, i - separator - 1) : std::string_view();
            }
        }
    }

    // The long form of an empty element ("<repeat ...></repeat>") is that
    // element, and its end tag is passed over (NextSymbol); the empty form
    // of an element known as start and end tag ("<words/>") is its start
    // tag, followed by its end tag (NextSymbolAndComments).
    TTagForm form;
    symbol.State = LookupTag(symbol.Name, form);
    LastWasLongEnd = form == TagFormLongEnd;
    EmptyFormRead = form == TagFormEmpty;
    if (form == TagFormLong)
        symbol.Name += "/";
    else if (form == TagFormEmpty)
        symbol.Name.pop_back();
    if (symbol.State == XmlStateBegin && DataInCount == 0)
        symbol.State = XmlStateEnd;
    // The text before the tag with its character and entity references
    // decoded: titles, words and lyrics show "Café" and "&".
    if (symbol.InfoBefore.find('&') != std::string::npos)
        symbol.InfoBefore = DecodeXmlEntities(symbol.InfoBefore);
}

} // namespace

void XmlError(const std::string& message) {
    SetSystemState(MidiError);
    if (XmlStateData.ErrorReported)
        return;
    XmlStateData.ErrorReported = true;
    ErrorMessage(LinguaTextError,
                 message + LinguaTextXmlParsingErrorIn + FileName + LinguaTextXmlLine + IntToStr(XmlLineNumber));
    XmlState = XmlStateError;
}

} // namespace UnitXml
