// Song loading: from a file path to a decoded song.
//
// The loader starts a fresh song (FreshSong), chooses by the file's extension
// how the image is filled (a MIDI file is copied, a MusicXML score is
// converted, a .mscz archive is unpacked and its score converted, a
// compressed score's score is read from its archive and converted), lets the
// decoder walk the image and merges the tracks. What the song sets in the
// session (its strips, programs, tempo) goes into the song's Setup; its
// reports and the captions and status panels it would show go with the load
// (model/LoadReports.h). It runs on the thread of the load, which the
// control layer starts (control/SongControl.h) and which nobody else's
// Song() sees; the window thread takes the song up when it has ended.
#pragma once

#include "smf/MidiFileReader.h"

#include <array>
#include <string>

// The extensions of the files the loader reads, as it matches them (lower
// case, without case in the file's name): MIDI files, karaoke songs and RIFF
// MIDI files, MusicXML scores, compressed MusicXML and MuseScore archives.
inline constexpr std::array<const char*, 8> SongExtensions = {".mid", ".midi",     ".kar", ".rmi",
                                                              ".xml", ".musicxml", ".mxl", ".mscz"};
// Whether path names a file the loader reads, by its extension.
bool IsSongPath(const std::string& path);

// What a load came to.
enum class TLoadOutcome {
    Loaded,     // the song was decoded (decoding may have reported faults)
    Failed,     // a report ended the load before anything was decoded
    NothingToDo // there was no file at the path
};

class TSongLoader {
public:
    // The decoder of the load in progress; the image it walks is the
    // song's (Song().MidiData). Create loaders with std::make_unique.
    TMidiFileReader Decoder;

    // Loads the song at path (FileName becomes path) into a fresh song:
    // reads and decodes it, merges the tracks. LoadSong and the status
    // timer's load step (control/SongControl.h) run it inside a load's scope,
    // publish the song and add its options; the window then lays itself out.
    TLoadOutcome OpenFile(const std::string& path);
    // Dispatches on the extension of FileName and decodes the image; true
    // when it was decoded.
    bool ReadFile();
    // Copies a Standard MIDI File into the image; a RIFF MIDI file (RIFF
    // form RMID, by its content whatever its extension) gives the Standard
    // MIDI File of its data chunk.
    void ReadMidiFile(const std::string& path);
    // Converts a MusicXML score into the image.
    void ReadXmlFile(const std::string& path);

private:
    // One pass of OpenFile: the resets, the read and the decode.
    TLoadOutcome LoadOnce();
    // Unpacks a .mscz archive and converts its score (FindMsczScore).
    void ReadScoreArchive(const std::string& path);
    // Converts the score of a compressed MusicXML file (.mxl), read from the
    // archive into memory.
    void ReadCompressedXmlFile(const std::string& path);
};
