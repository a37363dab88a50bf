// What a report means to the person at the window. The loader, the MIDI
// decoder, the score converter and the archive reader give technical texts
// ("Assert Failed: File with wrong extention"); each gets a first line in
// plain words that names the song ("bad.mid is not a MIDI file or a MusicXML
// score"), and the technical text stays as it is, for the details.
#pragma once

#include <string>

// caption and text: as given to ErrorMessage or NoticeMessage. song: the
// path or name of the song the report is about, or "" when not known (the
// name is then taken from the text where it holds one).
struct TPlainReport {
    std::string Line;
    bool Known = false; // a kind of report the line explains; else the line is generic
};
TPlainReport PlainReport(const std::string& caption, const std::string& text, const std::string& song);

// A report's text without the decoder's "Assert Failed: " head, for a short
// line such as the queue's reason beside a song.
std::string ReportWithoutHead(const std::string& text);
