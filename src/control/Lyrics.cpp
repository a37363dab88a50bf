/*
 * Turns the song's numbered texts into lines per track, then finds the text due at a playing
 * position and where to mark and scroll to it. LayOutLyrics has to run first: it fills the layout
 * with lines, event ticks and text numbers per track, and writes each text's line and pixel offset
 * into the shared Song() tables. FollowLyrics asks SungText for the text due and reads its place
 * back from those tables. LyricsScrollPosition reads the same line numbers, so a new width or font
 * height needs a new layout before either is right again. Text numbers start at 1, and 0 means
 * none.
 */
#include "Lyrics.h"

#include "Transport.h"
#include "model/UnitMidiDefinitions.h"

#include <algorithm>
#include <utility>

namespace {

// Line returns a reference, so the empty answer needs an object that outlives the call.
const std::string NoLine;

// Characters, not bytes: a UTF-8 text's code points.
size_t Characters(const std::string& text) {
    size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é" is two bytes but counts
    // once.
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Without its spaces at either end (spaces only).
std::string StripSpaces(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// MidiTextIndexIn is one past the last text, so the end entry stored there is not a valid text
// number.
bool TextNumberValid(int k) { return k >= 1 && k < Song().MidiTextIndexIn; }

bool SongUp(TSystemState state) {
    return state == MidiUp || state == MidiPlaying || state == MidiPaused || state == MidiPositioning;
}

} // namespace

const std::string& TLyricsLayout::Line(int track, int i) const {
    if (track < 0 || track >= LyricsTracks || i < 0 || size_t(i) >= Lines[track].size())
        return NoLine;
    return Lines[track][size_t(i)];
}

void LayOutLyrics(TLyricsLayout& layout, int clientWidth, const TTextWidth& width, bool rewriteTexts) {
    // The line height is the one field that survives the reset below.
    const int lineHeight = layout.LineHeight;
    layout = TLyricsLayout{};
    layout.LineHeight = lineHeight;
    std::fill(std::begin(layout.TabTrack), std::end(layout.TabTrack), -1);
    const int texts = Song().MidiTextIndexIn - 1;
    // Slot 0 stays unused so that text numbers index directly; max covers a song whose
    // MidiTextIndexIn is still 0.
    layout.Shown.assign(size_t(std::max(texts, 0)) + 1, "");
    layout.ShownWidth.assign(layout.Shown.size(), 0);
    for (int k = 1; k <= texts; ++k) {
        const int track = Song().MidiTextsTrack[k];
        if (track >= 0 && track < LyricsTracks) {
            layout.TrackHasText[track] = true;
            layout.TrackTexts[track].push_back(k);
        }
    }
    for (int c = 0; c < LyricsTracks; ++c) {
        if (!layout.TrackHasText[c])
            continue;
        layout.TabTrack[layout.TabCount++] = c;
        const std::string& name = std::as_const(Song().MidiTrackNames)[c + 1];
        layout.TabCaptions.push_back(name.empty() ? "Channel " + IntToStr(c) : name);
    }
    if (texts >= 1) {
        const int32_t events = Song().PlayCount();
        layout.EventTick.resize(size_t(events));
        // Deltas are summed including the event's own: deltas 0, 10, 5 give ticks 0, 10, 15.
        int64_t tick = 0;
        for (int32_t i = 0; i < events; ++i)
            layout.EventTick[size_t(i)] = tick += Song().MidiEventDelta[i];
    }

    int nextLine[LyricsTracks];
    std::string pending[LyricsTracks];
    std::fill(std::begin(nextLine), std::end(nextLine), 1);
    const int limit = clientWidth * 95 / 100;
    // Grows the track's lines on demand. Once nextLine has reached LyricsLinesMax, further lines
    // overwrite that last one instead of growing the vector.
    auto store = [&](int s, const std::string& line) {
        std::vector<std::string>& lines = layout.Lines[s];
        const size_t at = size_t(std::min(nextLine[s], LyricsLinesMax));
        if (lines.size() <= at)
            lines.resize(at + 1);
        lines[at] = line;
    };
    auto advance = [&](int s) {
        nextLine[s] = std::min(nextLine[s] + 1, LyricsLinesMax);
        layout.LastLine = std::max(layout.LastLine, nextLine[s]);
    };
    // A line holding only "." is blanked and its number used again, so the next text starts there.
    // The spaces are stripped first because the pending text is ". ".
    auto endLine = [&](int s) {
        store(s, pending[s]);
        const bool dot = StripSpaces(pending[s]) == ".";
        pending[s].clear();
        if (dot)
            store(s, "");
        else
            advance(s);
    };

    for (int k = 1; k <= texts; ++k) {
        const int s = Song().MidiTextsTrack[k];
        if (s < 0 || s >= LyricsTracks)
            continue;
        std::string& text = Song().MidiTexts[k];
        // A karaoke syllable after "/" starts a line, after "\" a paragraph.
        std::string shown = text;
        if (Song().MidiKaraoke && !shown.empty() && (shown[0] == '/' || shown[0] == '\\')) {
            // With nothing pending, "/" adds no line, so a marker right after a finished line
            // leaves no gap.
            if (!pending[s].empty())
                endLine(s);
            // The blank line before a paragraph is left out while the track is still on its first
            // line.
            if (shown[0] == '\\' && nextLine[s] > 1) {
                store(s, "");
                advance(s);
            }
            shown.erase(0, 1);
        }
        if (const size_t quote = shown.find("&quot;"); rewriteTexts && quote != std::string::npos) {
            shown.replace(quote, 6, "\"");
            // Searched anew, since shown may have lost its leading "/" or "\" and the offsets then
            // differ by one.
            if (const size_t inText = text.find("&quot;"); inText != std::string::npos)
                text.replace(inText, 6, "\"");
        }
        // A syllable that ends in "-" is joined to the next one; a lone "-"
        // joins the syllables on either side.
        bool joins = false;
        if (!Song().MidiKaraoke && !shown.empty() && shown.back() == '-') {
            joins = true;
            shown.pop_back();
            // Takes back the space of the syllable before: "hol ", "-", "de" becomes "holde ".
            if (shown.empty() && !pending[s].empty() && pending[s].back() == ' ')
                pending[s].pop_back();
        }
        Song().MidiTextIndexLine[k] = nextLine[s];
        layout.LastLine = std::max(layout.LastLine, nextLine[s]);
        // Measured before the text is appended, so the offset is the width of what stands before
        // it in the line.
        Song().MidiTextIndexPos[k] = pending[s].empty() ? 0 : width(pending[s]);
        layout.Shown[size_t(k)] = shown;
        layout.ShownWidth[size_t(k)] = shown.empty() ? 0 : width(shown);
        pending[s] += Song().MidiKaraoke || joins ? shown : shown + " ";
        // The line ends when the next text, were it as long as this one,
        // would not fit any more; inside a word only when the line is full
        // already (the hyphen then stays at its end).
        const bool full = width(pending[s] + shown) > limit;
        bool ends = false;
        if (joins)
            ends = !shown.empty() && width(pending[s]) > limit;
        else
            ends = Characters(shown) >= 2 &&
                   ((!Song().MidiKaraoke && std::string(".,!;?").find(shown.back()) != std::string::npos) || full);
        if (ends) {
            if (joins)
                pending[s] += "-";
            endLine(s);
        }
    }
    // Texts left without a line end are stored now, followed by one blank line.
    for (int s = 0; s < LyricsTracks; ++s) {
        if (pending[s].empty())
            continue;
        store(s, pending[s]);
        advance(s);
        store(s, "");
        advance(s);
    }
    // The end entry: notes after the last text point here.
    const int end = std::max(Song().MidiTextIndexIn, 1);
    Song().MidiTextIndexPos[end] = 1;
    Song().MidiTextIndexLine[end] = nextLine[LyricsTracks - 1];
}

int SungText(const TLyricsLayout& layout, int track, int64_t position) {
    if (track < 0 || track >= LyricsTracks || layout.TrackTexts[track].empty())
        return 0;
    // The last note-on played: the events before position.
    int64_t i = std::min<int64_t>(position, int64_t(layout.EventTick.size())) - 1;
    // The mask drops the channel, and the track is not checked: a note-on anywhere in the song
    // sets the time.
    while (i >= 0 && (Song().MidiEvents[i].Bytes[0] & 0xF0) != 0x90)
        --i;
    if (i < 0)
        return 0;
    const int64_t tick = layout.EventTick[size_t(i)];
    // The track's last text at or before that tick (its texts are in time
    // order).
    const std::vector<int>& texts = layout.TrackTexts[track];
    // Finds the first text later than tick and steps back one. With texts at 0, 10, 10, 20 and
    // tick 10, that is the second text at 10.
    const auto after = std::upper_bound(texts.begin(), texts.end(), tick,
                                        [](int64_t t, int k) { return t < Song().MidiTextsTick[k]; });
    return after == texts.begin() ? 0 : *(after - 1);
}

int FollowLyrics(TLyricsArrow& arrow, const TLyricsLayout& layout, int selectedTrack, bool& moved) {
    moved = false;
    arrow.SelectedTrack = selectedTrack;
    // Without a song up the mark stays where it was.
    if (!SongUp(GetSystemState()))
        return arrow.LastTextShown;
    const int k = SungText(layout, selectedTrack, SongPlace().Event);
    if (k != arrow.LastTextShown) {
        arrow.LastTextShown = k;
        moved = true;
    }
    if (TextNumberValid(k)) {
        arrow.X = int(Song().MidiTextIndexPos[k]);
        arrow.Y = int(Song().MidiTextIndexLine[k]) * layout.LineHeight;
    } else {
        arrow.X = 0;
        arrow.Y = layout.LineHeight;
    }
    return k;
}

int LyricsScrollPosition(const TLyricsLayout& layout, int text, int position, int clientHeight) {
    const TSystemState state = GetSystemState();
    if (!SongUp(state) || text < 0 || text > Song().MidiTextIndexIn)
        return position;
    const int64_t line = TextNumberValid(text) ? Song().MidiTextIndexLine[text] : 1;
    const int64_t y = line * layout.LineHeight;
    // Out of sight: straight there.
    if (y < position || y + layout.LineHeight > position + clientHeight)
        return int(std::max<int64_t>(0, y - clientHeight / 3));
    if (state != MidiPlaying && state != MidiPaused)
        return position;
    // The largest distance is tested first, since a line below two thirds also passes the two
    // later tests.
    if (y > position + 2 * clientHeight / 3)
        return position + 4;
    if (y > position + clientHeight / 2)
        return position + 2;
    if (y > position + clientHeight / 3)
        return position + 1;
    return position;
}
