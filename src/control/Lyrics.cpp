#include "Lyrics.h"

#include "model/UnitMidiDefinitions.h"

#include <algorithm>
#include <utility>

namespace {

const std::string NoLine;

// Characters, not bytes: a UTF-8 text's code points.
size_t Characters(const std::string& text) {
    size_t n = 0;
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

bool TextNumberValid(int k) { return k >= 1 && k < Song().MidiTextIndexIn; }

} // namespace

const std::string& TLyricsLayout::Line(int track, int i) const {
    if (track < 0 || track >= LyricsTracks || i < 0 || size_t(i) >= Lines[track].size())
        return NoLine;
    return Lines[track][size_t(i)];
}

void LayOutLyrics(TLyricsLayout& layout, int clientWidth, const TTextWidth& width) {
    layout = TLyricsLayout{};
    std::fill(std::begin(layout.TabTrack), std::end(layout.TabTrack), -1);
    const int texts = Song().MidiTextIndexIn - 1;
    for (int k = 1; k <= texts; ++k) {
        const int track = Song().MidiTextsTrack[k];
        if (track >= 0 && track < LyricsTracks)
            layout.TrackHasText[track] = true;
    }
    for (int c = 0; c < LyricsTracks; ++c) {
        if (!layout.TrackHasText[c])
            continue;
        layout.TabTrack[layout.TabCount++] = c;
        const std::string& name = c + 1 <= MidiTracksMax ? Song().MidiTrackNames[c + 1] : NoLine;
        layout.TabCaptions.push_back(name.empty() ? "Channel " + IntToStr(c) : name);
    }

    int nextLine[LyricsTracks];
    std::string pending[LyricsTracks];
    std::fill(std::begin(nextLine), std::end(nextLine), 1);
    const int limit = clientWidth * 95 / 100;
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
            if (!pending[s].empty())
                endLine(s);
            if (shown[0] == '\\' && nextLine[s] > 1) {
                store(s, "");
                advance(s);
            }
            shown.erase(0, 1);
        }
        Song().MidiTextIndexLine[k] = nextLine[s];
        layout.LastLine = std::max(layout.LastLine, nextLine[s]);
        Song().MidiTextIndexPos[k] = pending[s].empty() ? 0 : width(pending[s]);
        if (const size_t quote = shown.find("&quot;"); quote != std::string::npos) {
            shown.replace(quote, 6, "\"");
            if (const size_t inText = text.find("&quot;"); inText != std::string::npos)
                text.replace(inText, 6, "\"");
        }
        pending[s] += Song().MidiKaraoke ? shown : shown + " ";
        // The line ends when the next text, were it as long as this one,
        // would not fit any more.
        const bool ends = Characters(shown) >= 2 &&
                          ((!Song().MidiKaraoke && std::string(".,!;?").find(shown.back()) != std::string::npos) ||
                           width(pending[s] + shown) > limit);
        if (ends)
            endLine(s);
    }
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

int FollowLyrics(TLyricsArrow& arrow, const TLyricsLayout& layout, int selectedTrack, bool& moved) {
    moved = false;
    int k = arrow.LastTextShown;
    arrow.SelectedTrack = selectedTrack;
    const TSystemState state = GetSystemState();
    if (selectedTrack >= 0 && state == MidiPlaying) {
        const int64_t end = std::min<int64_t>(MidiEventIndexOut.load(), int64_t(Song().MidiEventIndexIn) - 1);
        for (int64_t i = arrow.LastEventScanned + 1; i <= end; ++i) {
            arrow.LastEventScanned = end;
            if ((Song().MidiEvents[i].Bytes[0] & 0xF0) != 0x90)
                continue;
            k = int(Song().MidiTextsIndexNew[i]);
            // After the last text the arrow stays where it is.
            if (!TextNumberValid(k))
                continue;
            const bool laidOut = (Song().MidiTextIndexLine[k] >= 1 && Song().MidiTextIndexLine[k] <= layout.LastLine) ||
                                 Song().MidiTextIndexPos[k] >= 1;
            if (!laidOut || Song().MidiTextsTrack[k] != selectedTrack)
                continue;
            arrow.X = int(Song().MidiTextIndexPos[k]);
            arrow.Y = int(Song().MidiTextIndexLine[k]) * LyricsLineHeight - 1;
            if (k == arrow.LastTextShown || Song().MidiTexts[k].empty())
                continue;
            arrow.LastTextShown = k;
            moved = true;
        }
    }
    if (state == MidiStarting || state == MidiUp)
        arrow.LastEventScanned = 0;
    return k;
}

int LyricsScrollPosition(int text, int position, int clientHeight) {
    const TSystemState state = GetSystemState();
    if ((state != MidiPlaying && state != MidiPaused) || text < 0 || text > Song().MidiTextIndexIn)
        return position;
    const int64_t y = std::as_const(Song().MidiTextIndexLine)[text] * LyricsLineHeight;
    if (y > position + 2 * clientHeight / 3)
        return position + 4;
    if (y > position + clientHeight / 2)
        return position + 2;
    if (y > position + clientHeight / 3)
        return position + 1;
    return position;
}
