// The lyrics window's work without the window: the song's texts laid out in
// lines, one set of lines per track that carries texts; the arrow that
// follows the text that comes next while the song plays; the scrolling that
// keeps it in the window's upper part.
//
// Pixel widths come from the window's font through a measuring function, so
// the layout is the window's own and can be tested without one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Texts of track codes 0..15 (the file's tracks 1..16) are laid out, each
// track code in a set of lines of its own and behind a tab of its own.
constexpr int LyricsTracks = 16;
constexpr int LyricsLineHeight = 22;
// Lines 0..10000 per track; line 0 stays empty.
constexpr int LyricsLinesMax = 10000;

using TTextWidth = std::function<int(const std::string&)>;

struct TLyricsLayout {
    std::vector<std::string> Lines[LyricsTracks]; // per track code
    int LastLine = -1;                            // the highest line used in any track
    bool TrackHasText[LyricsTracks] = {};
    int TabTrack[LyricsTracks] = {}; // per tab, its track code; -1 for none
    int TabCount = 0;
    std::vector<std::string> TabCaptions;

    // Line i of track code track ("" beyond the lines laid out).
    const std::string& Line(int track, int i) const;
};

// Lays the song's texts out for a window client clientWidth pixels wide:
// each text continues the line of its track, followed by one space, and
// ends it when it ends in ".", ",", "!", ";" or "?", or when the line would
// grow past 95 % of the width (a text of one character never ends a line).
// A karaoke song's syllables carry their own spaces, and a "/" or "\" before
// one starts a line or a paragraph instead. Fills MidiTextIndexLine and
// MidiTextIndexPos (each text's line and pixel offset in it) and replaces
// the first "&quot;" of a text by a quote.
void LayOutLyrics(TLyricsLayout& layout, int clientWidth, const TTextWidth& width);

// The text that a playing song's arrow marks.
struct TLyricsArrow {
    int SelectedTrack = -1;       // track code of the tab shown
    int LastTextShown = -1;       // number of the text the arrow marks
    int64_t LastEventScanned = 0; // highest event the scan has looked at
    int X = 0;                    // where the arrow is: left edge of its text's offset
    int Y = 21;                   // its top: the line's top - 1
};

// One timer tick of the arrow: while the song plays, the note-ons played
// since the last tick move the arrow to the text that comes next in track
// selectedTrack. Returns the number of the text the last note-on looked at
// (for scrolling), or LastTextShown when it looked at none; moved says
// whether the arrow moved. In MidiStarting and MidiUp the scan starts again
// from the first event.
int FollowLyrics(TLyricsArrow& arrow, const TLyricsLayout& layout, int selectedTrack, bool& moved);

// The scroll position that keeps text's line in the upper part of a window
// clientHeight high: moved down 4, 2 or 1 pixels when the line lies below
// two thirds, one half or one third of it; never up. Only while the song
// plays or is paused.
int LyricsScrollPosition(int text, int position, int clientHeight);
