/*
 * Holds the session's shared playback state, owns the published song, and supplies the text, path
 * and file helpers used around them. Values that several threads touch are atomics, while FileName
 * and the load state exist once per thread. Song data is replaced as a whole: PublishSong swaps
 * one pointer and keeps the previous song alive for readers still using it.
 * MidiModelInitialisation starts afresh with an empty song and a reset session. The helpers keep
 * no state and mostly answer bad input with a fallback value.
 */
#include "UnitMidiDefinitions.h"

#include "MidiWindow.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- tables

std::atomic<int32_t> MidiEventIndexOut{0};
std::atomic<int64_t> MidiTempo{MidiTempoDefault};
std::atomic<int32_t> MidiMeasureNumberDisplay{0};

// The per-channel tables are indexed by channel number 1..16; index 0 is spare except in
// MidiDataMixer.
std::atomic<bool> MidiDataRhythm[MidiChannels + 1];
std::atomic<bool> MidiProgramSet[MidiChannels + 1];
std::atomic<bool> MidiDataChecked[MidiChannels + 1];
std::atomic<uint8_t> MidiDataPanorama[MidiChannels + 1];
std::atomic<bool> MidiDataPanoramaChanged[MidiChannels + 1];
std::atomic<bool> MidiDataComboBoxChanged[MidiChannels + 1];
std::atomic<uint8_t> MidiDataComboBoxValue[MidiChannels + 1];
std::atomic<uint8_t> MidiDataInstrumentOrg[MidiChannels + 1];
// Index 0 is the main level. The session reset leaves these levels alone, so 64 is only their
// value at program start.
std::atomic<int32_t> MidiDataMixer[MidiChannels + 1] = {64, 64, 64, 64, 64, 64, 64, 64, 64,
                                                        64, 64, 64, 64, 64, 64, 64, 64};

std::atomic<int32_t> MidiTranspose{0};
std::atomic<int64_t> MidiTempoProcent{100};
std::atomic<int64_t> MidiDeltaTotalIn{0};
std::atomic<int64_t> MidiDeltaTotalOut{0};
std::atomic<int64_t> MidiProgress{0};
std::atomic<bool> MidiFirstNote{true};
// In the marks and the cycle start time, -1 stands for not set, because 0 is a valid position.
std::atomic<int64_t> MidiCycleStartMark{-1};
std::atomic<int64_t> MidiCycleEndMark{-1};
std::atomic<int64_t> MidiCycleStartTime{-1};
std::atomic<int64_t> MidiCycleStartTempo{MidiTempoDefault};
std::atomic<bool> MidiPositionChange{false};
std::atomic<int64_t> MidiPositionForward{-1};
std::atomic<int64_t> MidiPositionForwardNext{0};

// Each thread has its own copy, so a thread that sets it does not change the name the others see.
thread_local std::string FileName;
std::string UserProfile;
std::atomic<TSystemState> SystemState{MidiError};
thread_local TMidiState MidiState = MidiStart;
// constinit guarantees initialisation at compile time, so no dynamic initialiser has to run when a
// thread first uses it.
thread_local constinit TSystemState* LoadSystemState = nullptr;
int64_t Errors = 0;
int64_t Notices = 0;
bool MidiVisible = false;
std::atomic<bool> MidiTest{false};
std::atomic<bool> MidiShallClose{false};
bool StartingWithParam = false;
int32_t MidiNumberOfChannels = 0;
bool MidiMixerMustResize = false;
int32_t MidiSelect = 0;
int32_t MidiSelectMax = 0;
std::string SoundFontDir;
std::string SoundFontName;

// ---------------------------------------------------------------- words

const char* const LinguaTextPlaying = "Playing";
const char* const LinguaTextStopped = "Stopped";
const char* const LinguaTextPaused = "Paused";
const char* const LinguaTextOriginal = "Original";
const char* const LinguaTextPiano = "Piano";
const char* const LinguaTextDoDo = "Do Do";
const char* const LinguaTextOboe = "Oboe";
const char* const LinguaTextViolin = "Violin";
const char* const LinguaTextRhythm = "Rhythm";
const char* const LinguaTextError = "Error";
const char* const LinguaTextXmlParsingErrorIn = " - Xml parsing error in ";
const char* const LinguaTextXmlLine = " line ";

// ---------------------------------------------------------------- reset

void MidiModelInitialisation() {
    NewSong();
    MidiSessionInitialisation();
}

// Resets the playback position, cycle marks, transposition and channel flags. Tempo percent, mixer
// levels and the pending position change keep their values. Drum flags are cleared too, so
// TakeSongStandard has to run after this, not before.
void MidiSessionInitialisation() {
    MidiEventIndexOut = 0;
    MidiTempo = MidiTempoDefault;
    MidiTranspose = 0;
    MidiProgress = 0;
    MidiFirstNote = true;
    MidiDeltaTotalIn = 0;
    MidiDeltaTotalOut = 0;
    MidiCycleStartMark = -1;
    MidiCycleEndMark = -1;
    MidiCycleStartTime = -1;
    MidiCycleStartTempo = MidiTempoDefault;
    for (int c = 1; c <= MidiChannels; ++c) {
        MidiDataInstrumentOrg[c] = 0;
        MidiDataRhythm[c] = false;
        MidiProgramSet[c] = false;
        MidiDataChecked[c] = false;
        MidiDataPanoramaChanged[c] = false;
        MidiDataComboBoxChanged[c] = false;
        MidiDataComboBoxValue[c] = 0;
        // 64 is the centre of the MIDI pan range 0..127.
        MidiDataPanorama[c] = 64;
    }
}

// ---------------------------------------------------------------- the published song

// The published song, and the one it replaced: a reader that took up the
// pointer just before a swap still reads a whole song.
std::atomic<TSong*> SongDetail::Published{nullptr};
thread_local constinit TSong* SongDetail::Filling = nullptr;

namespace {
// The two owners keep the published song and its predecessor alive; Published itself owns nothing.
std::unique_ptr<TSong> CurrentOwner;
std::unique_ptr<TSong> RetiredOwner;
} // namespace

TSong& SongDetail::First() {
    static std::mutex first;
    std::lock_guard<std::mutex> lock(first);
    // Looked up again under the lock: of several threads arriving at once, the first creates the
    // song and the others find it here.
    TSong* song = Published.load(std::memory_order_acquire);
    if (song == nullptr) {
        CurrentOwner = std::make_unique<TSong>();
        song = CurrentOwner.get();
        // The release store pairs with acquire loads, so a thread that sees the pointer also sees
        // the finished song.
        Published.store(song, std::memory_order_release);
    }
    return *song;
}

void NewSong() { PublishSong(std::make_unique<TSong>()); }

// The owners are changed without a lock, so calls must not overlap. A null song is ignored, and
// the current one stays.
void PublishSong(std::unique_ptr<TSong> song) {
    if (!song)
        return;
    if (SongDetail::Published.load(std::memory_order_acquire) == nullptr)
        SongDetail::First(); // the first song exists before it is replaced
    // The pointer moves to the new song before any owner changes, so it never refers to a song
    // already freed.
    SongDetail::Published.store(song.get(), std::memory_order_release);
    // This frees the song retired before: when C replaces B, A is destroyed and B survives. A
    // reference to a song must therefore not be held across two publications.
    RetiredOwner = std::move(CurrentOwner);
    CurrentOwner = std::move(song);
}

int64_t MachineMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    // Widened before multiplying, so the product does not overflow where long has 32 bits. 0 means
    // the size is unknown.
    return pages > 0 && size > 0 ? int64_t(pages) * size : 0;
}

void PrefaultMemory(void* begin, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const long size = sysconf(_SC_PAGESIZE);
    const uintptr_t page = size > 0 ? uintptr_t(size) : 4096;
    // The start is rounded up and the end down, so only pages wholly inside the block are touched.
    // With 4096-byte pages, 10000 bytes from address 5000 give 8192 to 12288, a single page; a
    // block without a whole page is skipped.
    const uintptr_t from = (uintptr_t(begin) + page - 1) & ~(page - 1);
    const uintptr_t to = (uintptr_t(begin) + bytes) & ~(page - 1);
    // A system that cannot (an older kernel, too little memory) maps the
    // pages as they are written, as without the advice.
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}

// ---------------------------------------------------------------- window hand-over

namespace {
TMidiWindow SilentWindow;
// Starts at SilentWindow and returns to it when SetGui gets null, so Gui() has an object to return
// at any time.
TMidiWindow* InstalledWindow = &SilentWindow;
} // namespace

TMidiWindow& Gui() { return *InstalledWindow; }
void SetGui(TMidiWindow* window) { InstalledWindow = window ? window : &SilentWindow; }

// ---------------------------------------------------------------- helpers

int32_t PowerOfTwo(int32_t n) {
    // Results must fit in 30 bits; larger exponents stop doubling there.
    int32_t r = 1;
    // Zero and negative exponents give 1; from 30 up the result stays 1073741824.
    for (int32_t i = 0; i < n && i < 30; ++i)
        r *= 2;
    return r;
}

int32_t StringToInt(const std::string& text) {
    // Lenient: digits anywhere count, any '-' negates, the rest is skipped.
    // Values beyond 32 bits saturate instead of overflowing.
    int64_t value = 0;
    // The sign may stand anywhere: "3-4" gives -34. Text without digits gives 0.
    bool negative = false;
    for (char ch : text) {
        if (ch == '-')
            negative = true;
        else if (ch >= '0' && ch <= '9') {
            value = value * 10 + (ch - '0');
            // Held at the limit after each digit, so further digits cannot overflow. The negative
            // side therefore ends at -2147483647.
            if (value > 2147483647)
                value = 2147483647;
        }
    }
    return int32_t(negative ? -value : value);
}

namespace {

// UTF-8 of one code point.
void AppendUtf8(std::string& out, uint32_t cp) {
    // The leading byte tells the length, and each following byte carries six bits. U+20AC takes
    // the three-byte form: E2, 82, AC.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The code points of Windows-1252 at 0x80..0x9F; the five it leaves free
// keep their Latin-1 values.
constexpr uint16_t Windows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

// A code beyond U+10FFFF gives an empty string. Surrogates are not filtered here, so callers must
// rule them out.
std::string CodePointToUtf8(uint32_t code) {
    std::string out;
    if (code <= 0x10FFFF)
        AppendUtf8(out, code);
    return out;
}

// Works in a single pass and does not decode its own output again: "&amp;lt;" becomes "&lt;", not
// "<".
std::string DecodeXmlEntities(const std::string& value) {
    static const struct {
        const char* Name;
        char Char;
    } named[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        const size_t semicolon = value.find(';', i);
        // The entity keeps its semicolon, as the names in the table do; without a semicolon it is
        // empty and matches nothing.
        const std::string entity = semicolon == std::string::npos ? "" : value.substr(i + 1, semicolon - i);
        bool decoded = false;
        for (const auto& n : named)
            if (entity == n.Name) {
                out += n.Char;
                decoded = true;
            }
        if (!decoded && entity.size() > 2 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            // Cuts off "#" or "#x" in front and the semicolon behind: "#x41;" leaves "41", and
            // "#65;" leaves "65".
            const std::string digits = entity.substr(hex ? 2 : 1, entity.size() - (hex ? 3 : 2));
            char* end = nullptr;
            const unsigned long code =
                digits.empty() || digits.size() > 8 ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // end stays null when there were no digits or more than eight, so those fail here.
            // Zero and surrogates are refused because they are not usable as characters.
            if (end && *end == '\0' && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                out += CodePointToUtf8(uint32_t(code));
                decoded = true;
            }
        }
        if (!decoded) {
            // Only the "&" is copied and the scan goes on right behind it, so a later entity is
            // still found: "a & b &lt;" becomes "a & b <".
            out += '&';
            continue;
        }
        // The loop's increment then steps past the semicolon.
        i = semicolon;
    }
    return out;
}

std::string CodePageToUtf8(int32_t code) {
    std::string out;
    // 0x80 becomes U+20AC by the table. Elsewhere the low eight bits are the code point, as in
    // Latin-1.
    if (code >= 0x80 && code <= 0x9F)
        AppendUtf8(out, Windows1252High[code - 0x80]);
    else
        AppendUtf8(out, uint32_t(code & 0xFF));
    return out;
}

bool IsUtf8(const std::string& text) {
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length;
        uint32_t cp;
        // C0 and C1 are refused as leading bytes because they could only start overlong forms, and
        // bytes above F4 because they lead beyond U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A character cut off by the end of the text makes the whole text invalid.
        if (i + size_t(length) > n)
            return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char d = text[i + size_t(k)];
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and ends as 0xE9.
            cp = (cp << 6) | (d & 0x3F);
        }
        // No overlong forms, no surrogates, nothing beyond U+10FFFF.
        if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) ||
            cp > 0x10FFFF)
            return false;
        i += size_t(length);
    }
    return true;
}

std::string AnsiToUnicodeString(const std::string& text) {
    // The decision covers the whole text: one invalid sequence makes every byte count as
    // Windows-1252. "caf" with the single byte E9 is therefore converted, and E9 becomes C3 A9.
    if (IsUtf8(text))
        return text;
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char ch : text)
        out += CodePageToUtf8(ch);
    return out;
}

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

std::string Strip(const std::string& text) {
    size_t i = 0;
    size_t url = text.find("file://");
    if (url != std::string::npos)
        i = url + 7;
    std::string out;
    while (i < text.size()) {
        char ch = text[i++];
        if (ch != '%') {
            out += ch;
            continue;
        }
        // An escape: a '%' inside it starts a new escape.
        for (;;) {
            if (i >= text.size())
                return out;
            char first = text[i++];
            if (first == '%')
                continue;
            int hi = HexDigit(first);
            // A first character that is no hex digit counts as 0, so "%G1" gives byte 1.
            if (hi < 0)
                hi = 0;
            if (i >= text.size()) {
                out += char(hi);
                return out;
            }
            char second = text[i++];
            if (second == '%') {
                // The digit read so far becomes a byte of its own and the second "%" opens the
                // next escape: "%4%41" gives byte 4 and then "A".
                out += char(hi);
                continue;
            }
            int lo = HexDigit(second);
            // If only the second character is no hex digit, the first digit alone is the value and
            // the second is swallowed.
            out += char(lo < 0 ? hi : hi * 16 + lo);
            break;
        }
    }
    return out;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string IntToHex(int64_t v, int digits) {
    static const char* const hex = "0123456789ABCDEF";
    // As an unsigned number a negative value shifts down to 0 and ends the loop; -1 gives sixteen
    // F digits.
    uint64_t u = uint64_t(v);
    std::string s;
    // Runs at least once, so 0 gives "0". digits is a minimum width and cuts nothing: 500 with 2
    // digits gives "1F4".
    do {
        s.insert(s.begin(), hex[u & 15]);
        u >>= 4;
    } while (u != 0);
    while (int(s.size()) < digits)
        s.insert(s.begin(), '0');
    return s;
}

std::string HexBytes(const std::string& bytes) {
    std::string text;
    // Unsigned bytes matter here: a negative char would be widened and F0 would print with
    // fourteen F digits in front.
    for (unsigned char b : bytes) {
        if (!text.empty())
            text += ' ';
        text += IntToHex(b, 2);
    }
    return text;
}

std::string ExtractFileName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& path) {
    // Taking the file name first keeps a dot in a folder name from counting. The result includes
    // its dot: "a.b/song.mid" gives ".mid", and "a.b/song" gives nothing.
    std::string name = ExtractFileName(path);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool FileExists(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts, while folders and devices
    // do not.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExtractFileDir(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "song.mid" gives ".", "/song.mid" gives "/" and "/a/song.mid" gives "/a", so the result can
    // always be followed by "/" and a name.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const void* data, int64_t length) {
    const auto* bytes = static_cast<const char*>(data);
    for (int64_t done = 0; done < length;) {
        // write may take only part of the data, so the rest is offered again from where it
        // stopped. On false, an earlier part may already be in the file.
        const ssize_t n = write(fd, bytes + done, size_t(length - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool ForceDirectories(const std::string& path) {
    // Starts at 1 so that a leading "/" is not taken for an empty name. "/a/b" creates "/a" and
    // then "/a/b"; parents must come first because mkdir creates one level only.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

std::string LowerCase(std::string text) {
    // Changes ASCII letters only, independent of the locale, so the bytes of UTF-8 characters pass
    // through untouched.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // The second search cannot fail, since a character that is not blank was found above.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    // The piece after the last separator is added even when empty, so n separators give n + 1
    // pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
    pieces.push_back(text.substr(start));
    return pieces;
}
