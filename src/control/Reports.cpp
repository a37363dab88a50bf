/*
 * Turns a technical report into one plain line by matching fixed phrases in its text,
 * case-sensitively. PlainReport asks KnownLine, which settles the song's name and passes the text
 * on to MidiLine or ScoreLine by the head or marker it carries; MidiLine in turn hands archive
 * reasons to ArchiveLine. An empty string from KnownLine means that no phrase matched, and
 * PlainReport then builds a generic line. The phrases must agree with the wording of the code that
 * reports: a reworded report falls through to a less exact line.
 */
#include "Reports.h"

#include "model/UnitMidiDefinitions.h"

#include <string_view>

namespace {

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
// A text shorter than start gives a shorter piece and compares unequal, so no length check is
// needed.
bool Starts(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The text between start and the next stop after it, or "".
std::string Between(const std::string& text, const std::string& start, const std::string& stop) {
    // In the text File "a.mid" does not exist, with start File " and stop ", begin is 6 and end is
    // 11, which gives a.mid. A missing stop gives "", not the rest of the text.
    const size_t from = text.find(start);
    if (from == std::string::npos)
        return "";
    const size_t begin = from + start.size();
    const size_t end = text.find(stop, begin);
    return end == std::string::npos ? "" : text.substr(begin, end - begin);
}

// The song's file name as a report writes it, when no song was given.
std::string NameInText(const std::string& text) {
    // The pairs are tried in this order, and the first to yield a non-empty name wins, wherever in
    // the text its start stands.
    for (const auto& [start, stop] : {std::pair<std::string, std::string>{"The archive \"", "\""},
                                      {"The score \"", "\""},
                                      {"Midi file \"", "\""},
                                      {"File \"", "\""},
                                      {"Header not found (", "("},
                                      {"Music XML File not found: ", "\n"},
                                      {"Could not open file: ", "\n"},
                                      {"The settings of \"", "\""},
                                      {" - Xml parsing error in ", " line "}}) {
        // The added newline lets the pairs that stop at a line end find a name that runs to the
        // end of the text.
        std::string name = Between(text + "\n", start, stop);
        if (!name.empty())
            return ExtractFileName(name);
    }
    return "";
}

// The song's file name: song's, else the one in the text, else "".
std::string SongName(const std::string& text, const std::string& song) {
    return song.empty() ? NameInText(text) : ExtractFileName(song);
}

// Reports of the archive reader, after "could not be read: ".
std::string ArchiveLine(const std::string& name, const std::string& why) {
    if (Starts(why, "it holds no MusicXML score") || Starts(why, "no ") || Starts(why, "its score"))
        return name + " holds no score that Velmora can play";
    if (Starts(why, "it holds more than") || Has(why, "compressed more than"))
        return name + " is too large to unpack safely";
    if (Has(why, "could not be made") || Has(why, "could not be written"))
        return name + " could not be unpacked: its files could not be written to disk";
    if (Starts(why, "it holds two entries"))
        return name + " is a damaged archive: two of its files have one name";
    // Also reached with an empty reason, which MidiLine passes when the text lacks "could not be
    // read: ".
    return name + " could not be read as a compressed score";
}

// Reports of the score converter: its texts end in " - Xml parsing error in ".
std::string ScoreLine(const std::string& name, const std::string& text) {
    if (Has(text, "Timewise MusicXML"))
        return name + " is a timewise MusicXML score; Velmora plays partwise scores";
    if (Starts(text, "No Xml Header found"))
        return name + " is not a MusicXML score";
    if (Has(text, "endless loop") || Has(text, "no Segno"))
        return name + " repeats without end: check its segno and coda marks";
    if (Has(text, "too big") || Has(text, "Too many") || Has(text, "more instruments") || Has(text, "enough memory"))
        return name + " is too large for Velmora to convert";
    return name + " could not be read as a MusicXML score";
}

// Reports of the MIDI decoder: "Assert Failed: " and its text.
std::string MidiLine(const std::string& name, const std::string& text) {
    if (Starts(text, "File with wrong extention") || Starts(text, "Header not found"))
        return name + " is not a MIDI file or a MusicXML score";
    if (Starts(text, "Midi file has too many tracks"))
        return name + " has more tracks than Velmora can play";
    if (Starts(text, "Music XML File not found"))
        return name + " was not found";
    if (Starts(text, "The archive \""))
        return ArchiveLine(name, Between(text + "\n", "could not be read: ", "\n"));
    if (Starts(text, "The score \""))
        return name + " could not be read: " + Between(text + "\n", "could not be read: ", "\n");
    // The fallback is never empty, so every report with the "Assert Failed: " head counts as
    // known.
    return name + " is a damaged MIDI file";
}

// The line of a known kind of report, or "".
std::string KnownLine(const std::string& text, const std::string& song) {
    // The window's own refusals (a drop of what Velmora does not open) are
    // plain words already.
    const std::string refused = "Not opened: ";
    // Checked before a name is looked up: the refusal names its files itself, and may join
    // several.
    if (Starts(text, refused))
        return text.substr(refused.size());
    std::string name = SongName(text, song);
    // This name serves only the lines below; PlainReport looks the name up again, so its generic
    // lines can do without one.
    if (name.empty())
        name = "The song";
    const std::string assert = "Assert Failed: ";
    if (Starts(text, assert))
        return MidiLine(name, text.substr(assert.size()));
    if (Has(text, " - Xml parsing error in "))
        return ScoreLine(name, text);
    // The quote inside the phrase ties it to the end of the name, so a file called "this is too
    // big.mid" does not match by its name alone.
    if (Starts(text, "Midi file \"") && Has(text, "\" is too big"))
        return name + " is too large to load";
    if (Starts(text, "Midi file \"") && Has(text, "could not be opened"))
        return name + " could not be opened: it may not be readable";
    if (Starts(text, "File \"") && Has(text, "does not exist"))
        return name + " was not found";
    if (Starts(text, "Could not open file: "))
        return name + " was not found";
    if (Starts(text, "No Segno to go to") || Starts(text, "No Coda to go to"))
        return name + " plays, but one of its jumps is left out: the score lacks its " +
               (Starts(text, "No Segno") ? "segno" : "coda");
    if (Starts(text, "The settings of \"") && Has(text, "could not be saved"))
        return "The settings of " + name + " could not be saved";
    return "";
}

} // namespace

TPlainReport PlainReport(const std::string& caption, const std::string& text, const std::string& song) {
    // TSession::AfterLoad marks a failed queue entry with this line only when Known is true, and
    // otherwise with the report's own text.
    if (std::string line = KnownLine(text, song); !line.empty())
        return {line, true};
    // Anything else: a line that names the file, the text under the details.
    const std::string name = SongName(text, song);
    // The caption only words the generic line; a known report reads the same under any caption.
    const bool info = Has(caption, "Info");
    if (name.empty())
        return {info ? "Velmora has a note for you" : "Velmora ran into a problem", false};
    return {info ? "Velmora has a note about " + name : "Velmora ran into a problem with " + name, false};
}

std::string ReportWithoutHead(const std::string& text) {
    const std::string head = "Assert Failed: ";
    // compare stops at the text's end, so a text shorter than the head, even an empty one, comes
    // back unchanged.
    return text.compare(0, head.size(), head) == 0 ? text.substr(head.size()) : text;
}
