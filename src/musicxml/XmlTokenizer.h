// The converter's own small XML tokenizer.
//
// It turns the score's bytes into symbols, one per tag: the tag's kind (a
// TXmlState found by its exact tag text), a handful of attribute values and
// the character data that stood before the tag. The file is read through a
// The score is held in memory while it is read (the bytes a compressed file
// gave, or the file read whole once); GetFilePos and SetFilePosition report
// and restore the exact byte position, which is how repeats and jumps re-read
// the score.
//
// Bytes are passed through: UTF-8 stays UTF-8; character and entity
// references ("&amp;", "&#233;") in texts and attribute values are decoded.
// A UTF-16 file (with its byte-order mark, or without it: a first ASCII
// character beside a zero byte) is read by keeping one byte of every two.
#pragma once

#include "XmlStateData.h"
#include "XmlStates.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace UnitXml {

// One token. Attribute values keep their quote characters: number="1" stores
// the three characters "1" with the quotes.
struct TSymbol {
    TXmlState State = XmlStateBegin;
    std::string Name;          // tag text up to its first space; "/" appended when the tag ends in "/"
    std::string InfoBefore;    // character data before the tag, without CR and LF
    std::string Id;            // id
    std::string Number;        // number
    std::string Version;       // version
    std::string DocType;       // the whole tag text when it contains "!DOCTYPE"
    std::string Encoding;      // encoding
    std::string Type;          // type
    std::string TimeOnly;      // time-only
    std::string Page;          // page
    std::string DefaultX;      // default-x
    std::string DefaultY;      // default-y
    std::string FontSize;      // font-size
    std::string Justify;       // justify
    std::string Valign;        // valign
    std::string Direction;     // direction
    std::string SoundTempo;    // tempo
    std::string Implicit;      // implicit
    std::string Vibrato;       // vibrato
    std::string Times;         // times (of a backward repeat)
    std::string SoundDacapo;   // dacapo, segno, dalsegno, coda, tocoda and fine
    std::string SoundSegno;    // of a sound: the jumps and their targets
    std::string SoundDalsegno; // written for playback
    std::string SoundCoda;
    std::string SoundTocoda;
    std::string SoundFine;
    std::string Placement; // placement
    std::string Other;     // the last of width, new-system, location, attribute, dynamics,
                           // standalone, element, value, font-family, print-object
    std::string AfterJump; // after-jump (of a backward repeat)
    // Which of the attribute texts hold a value: the tokenizer empties only
    // those when it fills the symbol again.
    uint64_t Kept = 0;
};

// ---------------------------------------------------------------- input state (one score at a time)

// The score being read: its bytes and the reading position.
struct TXmlInput;
using TXmlFile = const TXmlInput*;

// XmlBytesRead counts the score's bytes in blocks of this size as the reading
// reaches them: a whole read counts the score's size, and each seek starts a
// new block, so that a walk that jumps back and forth counts what it re-reads.
constexpr int ReadXmlBufSize = 256;
// The text a symbol keeps is held to these sizes, whatever the score holds:
// the character data before a tag (titles, credits, words, lyrics, which
// the writer cuts far shorter) and the tag's own text. A longer text keeps
// its start; a tag also keeps its last byte, so "/" still ends an empty
// element.
constexpr size_t XmlSymbolTextMax = 4096;
constexpr size_t XmlTagTextMax = 65536;

extern TXmlFile DataIn;       // the open score, or null: reads as an empty file
extern int64_t DataInCount;   // 1 while input remains, 0 at the end of the file
extern int64_t XmlLineNumber; // line counter for messages and marks
extern TXmlState XmlState;    // the walker's state; XmlStateIdentifyUtf before the first byte
extern int64_t XmlBytesRead;  // bytes taken from the score into the buffer, every pass counted

// Starts a run over the score: opens fileName when it is not empty and
// exists (else the score reads as empty), sets XmlState to
// XmlStateIdentifyUtf, DataInCount to 1 and the position to the first byte.
// The caller clears the byte-order flags and sets XmlLineNumber.
void XmlOpenFile(const std::string& fileName);
// Closes the score of the run, if one is open.
void XmlCloseFile();
// While bytes is set, XmlOpenFile opens these bytes, whatever the name: a
// score taken out of a compressed file, or a file read once for all the
// runs of a conversion. Null reads files again. The bytes must outlive the
// reading.
void XmlReadFromMemory(const std::string* bytes);
// The bytes XmlOpenFile reads while no bytes are set: the file read whole,
// or empty when it is missing or cannot be read.
std::string XmlFileBytes(const std::string& fileName);

// ---------------------------------------------------------------- reading

// Builds XmlStateTexts and sets the per-conversion defaults: PartChannel,
// InstrumentVolume and InstrumentPan of XmlStateData; the per-measure tables
// MeasureDirections, VoltaDiscontinueInMeasure and FermatInMeasureAll
// cleared. Called at the start of every conversion.
void XmlInit();

// The next byte of the score, or 0 at its end (DataInCount then becomes 0).
void ReadChar(uint8_t& c);
// Byte offset of the next byte ReadChar returns.
int64_t GetFilePos(TXmlFile file);
// Seeks (origin 0: from the start) and empties the buffer, so that the next
// symbol is read from offset. The caller restores XmlLineNumber.
void SetFilePosition(TXmlFile file, int64_t offset, int origin);

// Reads one tag and the text before it. At the end of the file the symbol is
// XmlStateEnd; an unknown tag (a comment, too) is XmlStateBegin.
TSymbol NextSymbolAndComments();
// As NextSymbolAndComments, but skips separator comments ("<!--" followed by
// 57 "=" and "-->").
TSymbol NextSymbol();
// The same into a symbol the reader keeps from tag to tag: its texts keep
// their room, and only what the last tag set is emptied.
void NextSymbolAndComments(TSymbol& symbol);
void NextSymbol(TSymbol& symbol);
// Fills a symbol (fresh, or filled before by the tokenizer) from the raw tag
// text (between "<" and ">") and the text before.
void InfoDecode(const std::string& info, const std::string& before, TSymbol& symbol);

// ---------------------------------------------------------------- errors

// Reports a conversion error. Sets SystemState to MidiError; the first error
// of a run (XmlStateData.ErrorReported) is shown as message +
// " - Xml parsing error in " + FileName + " line " + XmlLineNumber with the
// caption "Error", and sets XmlState to XmlStateError, which stops the walk.
void XmlError(const std::string& message);

} // namespace UnitXml
