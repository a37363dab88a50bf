// The lyrics window's work without the window: the song's texts laid out in
// lines, one set of lines per track that carries texts, the syllables of a
// word joined; the syllable sung at the song's position, marked; the
// scrolling that keeps it in the window's upper part.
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
// The height of a line in the window's default font.
constexpr int LyricsLineHeight = 22;
// Lines 0..10000 per track; line 0 stays empty.
constexpr int LyricsLinesMax = 10000;

using TTextWidth = std::function<int(const std::string&)>;

struct TLyricsLayout {
    std::vector<std::string> Lines[LyricsTracks]; // per track code
    int LastLine = -1;                            // the highest line used in any track
    int LineHeight = LyricsLineHeight;            // pixels, from the window's font
    bool TrackHasText[LyricsTracks] = {};
    int TabTrack[LyricsTracks] = {}; // per tab, its track code; -1 for none
    int TabCount = 0;
    std::vector<std::string> TabCaptions;
    // Per text number: the text as the line shows it (a syllable without the
    // hyphen that joins it to the next) and its width in pixels.
    std::vector<std::string> Shown;
    std::vector<int> ShownWidth;
    // Per track code, its texts' numbers in the song's order; per event, its
    // tick from the song's start (the sung text is found by time).
    std::vector<int> TrackTexts[LyricsTracks];
    std::vector<int64_t> EventTick;

    // Line i of track code track ("" beyond the lines laid out).
    const std::string& Line(int track, int i) const;
};

// Lays the song's texts out for a window client clientWidth pixels wide:
// each text continues the line of its track, followed by one space; a
// syllable that ends in "-" is joined to the next without the hyphen and
// without the space ("Du hol- de Kunst" reads "Du holde Kunst"). A line ends
// after a text that ends in ".", ",", "!", ";" or "?", or when it would grow
// past 95 % of the width (a text of one character never ends a line, nor
// does a syllable inside a word unless its line is already full; the hyphen
// then stays). A karaoke song's syllables carry their own spaces, and a "/"
// or "\" before one starts a line or a paragraph instead. Fills
// MidiTextIndexLine and MidiTextIndexPos (each text's line and pixel offset
// in it). With rewriteTexts (the song's first layout) the first "&quot;" of
// a text becomes a quote in MidiTexts too; a later layout (another width, a
// larger font) shows the texts as they are.
void LayOutLyrics(TLyricsLayout& layout, int clientWidth, const TTextWidth& width, bool rewriteTexts = true);

// The text sung at position (the next event to play, as MidiEventIndexOut):
// the last text of track code track whose time has come at the last note-on
// played; 0 when none has been sung yet (the start, after Stop, or before
// the track's first syllable).
int SungText(const TLyricsLayout& layout, int track, int64_t position);

// The marked text and where the window draws its mark.
struct TLyricsArrow {
    int SelectedTrack = -1; // track code of the tab shown
    int LastTextShown = 0;  // number of the text marked; 0 for none
    int X = 0;              // the mark's left edge: its text's offset in its line
    int Y = 0;              // the mark's top: its line's top
};

// One timer tick of the mark: with a song up (playing, paused or stopped),
// the text sung where the player last published it is (SongPlace) in track selectedTrack is marked, so a
// seek, a stop or a load moves the mark at once, backwards too. Returns the
// marked text (0 for none); moved says whether the mark changed.
int FollowLyrics(TLyricsArrow& arrow, const TLyricsLayout& layout, int selectedTrack, bool& moved);

// The scroll position that keeps text's line in the upper part of a window
// clientHeight high: while the song plays or is paused, moved down 4, 2 or
// 1 pixels when the line lies below two thirds, one half or one third of
// it; with a song up, when the line is out of sight (above the window after
// a jump back or a stop, or below it after a jump on), at once to a third
// of the window. Text 0 (none sung yet) stands for the first line.
int LyricsScrollPosition(const TLyricsLayout& layout, int text, int position, int clientHeight);
