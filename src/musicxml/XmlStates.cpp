#include "XmlStates.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace UnitXml {

TXmlStateTexts XmlStateTexts;

namespace {

const char* const StateNames[XmlStateCount] = {
#define VELMORA_XML_STATE_NAME(name) "XmlState" #name,
    VELMORA_XML_STATES(VELMORA_XML_STATE_NAME)
#undef VELMORA_XML_STATE_NAME
};

// Elements recognised as start tag and end tag.
// Tables of element names, laid out by hand.
// clang-format off
const char* const StartEndElements[] = {
    "score-partwise", "score-part", "score-instrument", "instrument-name", "midi-instrument", "midi-program",
    "midi-channel", "part-list", "part", "measure", "attributes", "divisions", "fifths", "mode", "beats",
    "beat-type", "sign", "line", "credit-words", "credit", "credit-type", "pan", "volume", "work", "work-title",
    "movement-title", "title", "midi-unpitched", "unpitched", "key", "time", "clef", "transpose", "chromatic",
    "note", "staff", "pitch", "octave", "backup", "forward", "notations", "ornaments", "technical", "bend",
    "bend-alter", "articulations", "stem", "barline", "direction", "direction-type", "words", "lyric", "text",
    "syllabic", "time-modification", "actual-notes", "normal-notes", "step", "alter", "display-step",
    "display-alter", "display-octave", "octave-change", "accidental-mark", "creator"};

// Elements recognised as start tag, end tag and empty element.
const char* const StartEndEmptyElements[] = {"part-name", "rest", "duration", "tremolo", "vibrato", "ending",
                                             "fermata"};

// Elements recognised only as empty element.
const char* const EmptyElements[] = {
    "chord", "grace", "cue", "trill-mark", "turn", "delayed-turn", "inverted-turn", "shake", "mordent",
    "inverted-mordent", "schleifer", "wavy-line", "release", "with-bar", "pre-bend", "staccato", "staccatissimo",
    "spiccato", "breath-mark", "caesura", "tie", "tied", "instrument", "repeat", "sound", "accidental",
    "senza-misura", "scoop", "plop", "doit", "falloff", "breath", "wedge", "arpeggiate", "segno", "coda", "fine",
    "dacapo", "dalsegno", "double"};

// Tag texts that do not follow the naming rule.
const struct {
    const char* Text;
    TXmlState State;
} Exceptions[] = {
    {"?xml", XmlStateVersion},        {"!DOCTYPE", XmlStateDocType},    {"p/", XmlStateDynamicsP},
    {"pp/", XmlStateDynamicsPP},      {"ppp/", XmlStateDynamicsPPP},    {"mp/", XmlStateDynamicsMP},
    {"mf/", XmlStateDynamicsMF},      {"f/", XmlStateDynamicsF},        {"ff/", XmlStateDynamicsFF},
    {"fff/", XmlStateDynamicsFFF},    {"sfz/", XmlStateDynamicsSFZ},    {"sf/", XmlStateDynamicsSF},
    {"tocoda/", XmlStateToCoda},      {"dashes/", XmlStateDash},        {"end", XmlStateEnd},
    {"Utf Identification", XmlStateIdentifyUtf},                        {"Xml State Error", XmlStateError}};
// clang-format on

// FNV-1a: tag texts are short, and the table is asked once per symbol.
struct TTextHash {
    size_t operator()(std::string_view text) const {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : text)
            h = (h ^ c) * 1099511628211ull;
        return size_t(h ^ (h >> 32));
    }
};

std::unordered_map<std::string, TXmlState, TTextHash> StateByText;

struct TTagKind {
    TXmlState State;
    TTagForm Form;
};
// Every tag name in every form, for the tokenizer: one lookup per tag.
std::unordered_map<std::string, TTagKind, TTextHash> KindByTag;
// A tag name's length and its first and last eight bytes (overlapping in
// names of 8 to 15 bytes; shorter names by their first and last four bytes,
// or byte by byte): names of up to 16 bytes are equal exactly when these are.
struct TTagWords {
    uint64_t Head = 0, Tail = 0;
    size_t Length = 0;
    bool operator==(const TTagWords&) const = default;
};

TTagWords TagWords(std::string_view tag) {
    TTagWords w;
    w.Length = tag.size();
    if (w.Length >= 8) {
        std::memcpy(&w.Head, tag.data(), 8);
        std::memcpy(&w.Tail, tag.data() + w.Length - 8, 8);
    } else if (w.Length >= 4) {
        uint32_t first = 0, last = 0;
        std::memcpy(&first, tag.data(), 4);
        std::memcpy(&last, tag.data() + w.Length - 4, 4);
        w.Head = first | uint64_t(last) << 32;
    } else if (w.Length > 0) {
        w.Head =
            uint8_t(tag[0]) | uint64_t(uint8_t(tag[w.Length / 2])) << 8 | uint64_t(uint8_t(tag[w.Length - 1])) << 16;
    }
    return w;
}

// A quick hash of a tag name from its words, mixed by multiplication.
size_t TagHash(const TTagWords& w) {
    uint64_t h = (w.Head * 0x9E3779B97F4A7C15ull) ^ (w.Tail * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t(w.Length) * 0x165667B19E3779F9ull);
    h ^= h >> 29;
    return size_t(h * 0xBF58476D1CE4E5B9ull >> 32);
}

// KindByTag as the tokenizer reads it: an open table of a power of two
// slots, at most a quarter of them used, probed one slot after the other.
struct TTagSlot {
    TTagWords Words; // Length 0: a free slot
    TTagKind Kind;
    uint32_t Tag = 0; // the name in TagNames, compared when longer than 16 bytes
};
std::vector<TTagSlot> TagSlots;
std::vector<std::string> TagNames;

void BuildTagSlots() {
    size_t size = 16;
    while (size < 4 * KindByTag.size())
        size *= 2;
    TagSlots.assign(size, TTagSlot{{}, {XmlStateBegin, TagFormText}, 0});
    TagNames.clear();
    for (const auto& [tag, kind] : KindByTag) {
        if (tag.empty())
            continue;
        const TTagWords words = TagWords(tag);
        size_t i = TagHash(words) & (size - 1);
        while (TagSlots[i].Words.Length != 0)
            i = (i + 1) & (size - 1);
        TagSlots[i] = {words, kind, uint32_t(TagNames.size())};
        TagNames.push_back(tag);
    }
}

// "time-modification" -> "TimeModification".
std::string CamelName(std::string_view element) {
    std::string camel;
    bool wordStart = true;
    for (char c : element) {
        if (c == '-') {
            wordStart = true;
            continue;
        }
        camel += wordStart && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return camel;
}

// Gives the kind named "XmlState" + suffix the text; every element of the
// lists above has its kinds, so a miss is a fault of the lists.
void SetText(const std::string& suffix, const std::string& text) {
    const std::string name = "XmlState" + suffix;
    for (int s = 0; s < XmlStateCount; ++s)
        if (name == StateNames[s]) {
            XmlStateTexts[s] = text;
            return;
        }
}

} // namespace

const char* XmlStateName(TXmlState state) {
    return state >= 0 && state < XmlStateCount ? StateNames[state] : "XmlState?";
}

void XmlStateTextsInit() {
    // The texts never change: every conversion after the first finds them
    // built.
    static bool built = false;
    if (built)
        return;
    built = true;
    for (auto& text : XmlStateTexts)
        text.clear();
    for (const char* e : StartEndElements) {
        SetText(CamelName(e) + "Begin", e);
        SetText(CamelName(e) + "End", std::string("/") + e);
    }
    for (const char* e : StartEndEmptyElements) {
        SetText(CamelName(e) + "Begin", e);
        SetText(CamelName(e) + "End", std::string("/") + e);
        SetText(CamelName(e), std::string(e) + "/");
    }
    for (const char* e : EmptyElements)
        SetText(CamelName(e), std::string(e) + "/");
    for (const auto& x : Exceptions)
        XmlStateTexts[x.State] = x.Text;

    // Later kinds win when two texts are equal; the first kind is never
    // searched.
    StateByText.clear();
    for (int s = XmlStateBegin; s <= XmlStateEnd; ++s)
        if (!XmlStateTexts[s].empty())
            StateByText[XmlStateTexts[s]] = TXmlState(s);

    // The other forms: "x" and "/x" of an element known only as "x/", and
    // "x/" of an element known only as "x" and "/x". Tag texts of no element
    // ("?xml", "!DOCTYPE", "end") have no other form.
    KindByTag.clear();
    KindByTag.reserve(4 * StateByText.size()); // few collisions: one lookup per tag read
    for (const auto& [text, state] : StateByText)
        KindByTag[text] = {state, TagFormText};
    for (const auto& [text, state] : StateByText) {
        if (text.size() < 2 || text.back() != '/' || state == XmlStateEnd)
            continue;
        const std::string element = text.substr(0, text.size() - 1);
        if (!StateByText.count(element) && !StateByText.count("/" + element)) {
            KindByTag[element] = {state, TagFormLong};
            KindByTag["/" + element] = {XmlStateBegin, TagFormLongEnd};
        }
    }
    for (const auto& [text, state] : StateByText) {
        if (text.empty() || text[0] == '/' || text[0] == '?' || text[0] == '!' || text.back() == '/' ||
            state == XmlStateEnd || !StateByText.count("/" + text) || StateByText.count(text + "/"))
            continue;
        KindByTag[text + "/"] = {state, TagFormEmpty};
    }
    BuildTagSlots();
}

TXmlState LookupTag(const std::string& name, TTagForm& form) {
    form = TagFormText;
    if (name.empty())
        return XmlStateBegin;
    const size_t mask = TagSlots.size() - 1;
    if (TagSlots.empty())
        return XmlStateBegin;
    const TTagWords words = TagWords(name);
    for (size_t i = TagHash(words) & mask;; i = (i + 1) & mask) {
        const TTagSlot& slot = TagSlots[i];
        if (slot.Words.Length == 0)
            return XmlStateBegin;
        if (slot.Words == words && (words.Length <= 16 || TagNames[slot.Tag] == name)) {
            form = slot.Kind.Form;
            return slot.Kind.State;
        }
    }
}

TXmlState LookupXmlState(const std::string& name) {
    if (name.empty())
        return XmlStateBegin;
    const auto it = StateByText.find(name);
    return it == StateByText.end() ? XmlStateBegin : it->second;
}

} // namespace UnitXml
