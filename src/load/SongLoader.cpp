#include "SongLoader.h"

#include "ScoreArchive.h"
#include "model/ChannelStrip.h"
#include "model/FileRead.h"
#include "model/LoadReports.h"
#include "model/MidiWindow.h"
#include "model/SongOptions.h"
#include "model/SongStandard.h"
#include "musicxml/UnitXml.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ArchiveReport(const std::string& path, const std::string& reason) {
    return "The archive \"" + ExtractFileName(path) + "\" could not be read: " + reason;
}

std::string CurrentDirectory() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// When the current folder holds an entry named DumpData.bin, it is replaced
// by the bytes of the image just read: written to a fresh file beside it and
// renamed over it, so a reader never sees half a dump and a symbolic link of
// that name is replaced itself, its target left alone.
void WriteDumpFile(const TMidiData& image) {
    const char* name = "DumpData.bin";
    struct stat old {};
    if (lstat(name, &old) != 0)
        return;
    char temp[] = "DumpData.bin.XXXXXX";
    const int fd = mkstemp(temp);
    if (fd < 0)
        return;
    if (S_ISREG(old.st_mode))
        fchmod(fd, old.st_mode & 07777);
    const bool written = WriteAll(fd, image.Data.data(), std::min<int64_t>(image.Length, int64_t(image.Data.size())));
    if (close(fd) != 0 || !written || std::rename(temp, name) != 0)
        unlink(temp);
}

uint32_t LittleEndian32(const TMidiData& image, int64_t at) {
    return uint32_t(image.At(at)) | (uint32_t(image.At(at + 1)) << 8) | (uint32_t(image.At(at + 2)) << 16) |
           (uint32_t(image.At(at + 3)) << 24);
}

bool FourCharacters(const TMidiData& image, int64_t at, const char* id) {
    for (int k = 0; k < 4; ++k)
        if (at + k >= image.Length || image.Data[at + k] != uint8_t(id[k]))
            return false;
    return true;
}

// A RIFF MIDI file ("RIFF" <length> "RMID", then chunks of an id, a
// little-endian length and data padded to an even length) holds its
// Standard MIDI File in its "data" chunk: the image becomes that file.
// Other images stay as they are.
void UnwrapRiffMidi(TMidiData& image, const std::string& path) {
    if (!FourCharacters(image, 0, "RIFF") || !FourCharacters(image, 8, "RMID"))
        return;
    int64_t at = 12;
    while (at + 8 <= image.Length) {
        const int64_t length = LittleEndian32(image, at + 4);
        if (FourCharacters(image, at, "data")) {
            // A length past the file's end is read to the end.
            const int64_t size = std::min(length, image.Length - (at + 8));
            std::memmove(image.Data.data(), image.Data.data() + at + 8, size_t(size));
            image.Length = size;
            image.Data.resize(size_t(size));
            return;
        }
        at += 8 + length + (length & 1);
    }
    ErrorMessage("Error Message", "The RIFF MIDI file \"" + ExtractFileName(path) + "\" holds no MIDI data");
}

} // namespace

TLoadOutcome TSongLoader::OpenFile(const std::string& path) {
    FileName = path;
    if (!FileExists(path)) {
        LoadMessageBox("Midi Error",
                       "File \"" + FileName + "\" does not exist in directory \"" + CurrentDirectory() + "\"");
        return TLoadOutcome::NothingToDo;
    }
    // A load outside a load's scope (a benchmark's, a test's) reports to
    // the window, whose count starts again here.
    if (!InLoad()) {
        Errors = 0;
        Notices = 0;
    }
    Decoder.Karaoke = false;
    TLoadOutcome outcome = LoadOnce();
    // A song without lyric events whose text events follow the karaoke
    // conventions ("@" header lines, or a .kar file): its texts are the
    // lyrics. A song with lyric events keeps them alone.
    const bool karaokeFile = LowerCase(ExtractFileExt(FileName)) == ".kar";
    if (outcome == TLoadOutcome::Loaded && LoadErrors() == 0 && !LoadCancelled() && !Song().MidiXmlFile &&
        Song().MidiTextIndexIn == 1 && (Decoder.KaraokeSeen || karaokeFile)) {
        Decoder.Karaoke = true;
        outcome = LoadOnce();
    }
    Song().MidiKaraoke = Decoder.Karaoke && Song().MidiTextIndexIn > 1;
    return outcome;
}

TLoadOutcome TSongLoader::LoadOnce() {
    // A fresh song (with the strips and channel values it sets up) and a
    // fresh decoder: nothing of the previous song or pass carries over. Only
    // the pass's mode stays. The session's own values are the song's that is
    // up until the window takes this one up.
    FreshSong();
    const bool karaoke = Decoder.Karaoke;
    Decoder = TMidiFileReader{};
    Decoder.Karaoke = karaoke;
    LoadShown().SetStatusPanel(0, LinguaTextStopped);
    LoadShown().SetCaption(FileName);
    const bool decoded = ReadFile();
    Song().MidiData.TrackName.clear();
    if (Song().MidiData.Header.Format != 0 && !LoadCancelled())
        MixTracks();
    FindSongStandard();
    LoadShown().SetStatusPanel(2, Song().MidiXmlFile ? std::string("MusicXml ")
                                                     : "Format " + IntToStr(Song().MidiData.Header.Format));
    return decoded && !LoadCancelled() ? TLoadOutcome::Loaded : TLoadOutcome::Failed;
}

bool TSongLoader::ReadFile() {
    LoadShown().HideLyricsWindow();
    MidiState = MidiStart;
    LoadShown().SetTextMenuItemVisible(false);
    SetSystemState(MidiStarting);

    // Extensions are matched without case, as the desktop's file types are.
    const std::string ext = LowerCase(ExtractFileExt(FileName));
    Song().MidiXmlFile = false;
    if (ext == ".xml" || ext == ".musicxml") {
        Song().MidiXmlFile = true;
        ReadXmlFile(FileName);
    } else if (ext == ".mscz") {
        Song().MidiXmlFile = true;
        ReadScoreArchive(FileName);
    } else if (ext == ".mxl") {
        Song().MidiXmlFile = true;
        ReadCompressedXmlFile(FileName);
    } else {
        const std::string name = ExtractFileName(FileName);
        LoadShown().SetStatusPanel(1, "");
        LoadShown().SetStatusPanel(2, "");
        LoadShown().SetStatusPanel(3, name);
        LoadShown().SetCaption(name);
        if (ext == ".mid" || ext == ".midi" || ext == ".kar" || ext == ".rmi") {
            ReadMidiFile(FileName);
        } else {
            MidiState = MidiStop;
            SetSystemState(MidiNoFile);
            FileName.clear();
            Decoder.Assert(false, "File with wrong extention");
        }
    }

    if (LoadErrors() != 0 || LoadCancelled())
        return false;
    LoadShown().SetStatusPanel(3, ExtractFileName(FileName));
    Decoder.DecodeImage();
    // A score's window shows its title, not the header's title with the
    // composer; without a title, its file's name.
    if (Song().MidiXmlFile) {
        LoadShown().SetCaption(Song().SongTitle);
        TSongSetup& setup = Song().Setup;
        for (int c = 1; c <= MidiChannels; ++c) {
            setup.StartsSilent[c] = XmlChannelStartsSilent(c);
            // A channel that no part or instrument names is named by its
            // General MIDI instrument (not the drums: that name is no kit's).
            TChannelStrip& strip = setup.Strips[c];
            if (strip.Enabled && c != 10 && setup.ProgramSet[c] && strip.Caption == "Channel " + IntToStr(c))
                strip.Caption = IntToStr(c) + ". " + InstrumentString(setup.InstrumentOrg[c] + 1);
        }
    }
    return true;
}

void TSongLoader::ReadMidiFile(const std::string& path) {
    TMidiData& image = Song().MidiData;
    if (!path.empty() && FileExists(path)) {
        std::string why;
        const int fd = OpenRegularFile(path, why);
        if (fd < 0) {
            ErrorMessage("Error Message", "Midi file \"" + path + "\" could not be opened: " + why);
        } else {
            // A file too big to load is refused before anything of it is
            // read or counts as a song: nothing is saved for it. Its size
            // is known before the read; a file that grows meanwhile is
            // refused when it passes the bound.
            struct stat st {};
            const int64_t size = fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
            auto refuse = [&] {
                SetSystemState(MidiError);
                ErrorMessage("Error Message", "Midi file \"" + ExtractFileName(path) + "\" is too big (more than " +
                                                  IntToStr(MidiDataLimit) + " bytes)");
            };
            if (size > MidiDataLimit)
                refuse();
            else
                image.Data.reserve(size_t(size));
            unsigned char buf[65536];
            ssize_t got;
            while (LoadErrors() < 1 && !LoadCancelled() && (got = read(fd, buf, sizeof buf)) > 0) {
                if (image.Length + got > MidiDataLimit) {
                    refuse();
                    break;
                }
                image.Data.insert(image.Data.end(), buf, buf + got);
                image.Length += got;
                // Reading is the first tenth of a MIDI file's load.
                LoadProgress(size > 0 ? 0.1 * double(image.Length) / double(size) : 0);
            }
            close(fd);
        }
    }
    if (LoadErrors() == 0)
        UnwrapRiffMidi(image, path);
    WriteDumpFile(image);
    image.ReadIndex = 0;
}

void TSongLoader::ReadXmlFile(const std::string& path) {
    Decoder.Assert(FileExists(path), "Music XML File not found: " + path);
    // Read once, as a regular file and up to the bound an unpacked score
    // has: a name that leads to a FIFO or to a file that never ends (one
    // under /proc) is refused.
    std::string score;
    const std::string why = FileExists(path) ? ReadRegularFile(path, ArchiveBytesMax, score) : "";
    if (!why.empty()) {
        Decoder.Assert(false, "The score \"" + ExtractFileName(path) + "\" could not be read: " + why);
        return;
    }
    ReadXmlBytesToMidiFile(score, Song().MidiData);
}

void TSongLoader::ReadScoreArchive(const std::string& path) {
    // A folder of its own for each load: no earlier extraction can be read
    // by mistake. It goes again once the score is converted.
    const std::string folder = NewExtractionFolder();
    std::string error = ExtractScoreArchive(path, folder), score;
    if (error.empty())
        error = FindMsczScore(folder, path, score);
    // An archive that failed is reported alone: nothing of it is converted.
    if (error.empty())
        ReadXmlFile(score);
    else
        Decoder.Assert(false, ArchiveReport(path, error));
    std::error_code ignored;
    if (!folder.empty())
        std::filesystem::remove_all(folder, ignored);
}

void TSongLoader::ReadCompressedXmlFile(const std::string& path) {
    std::string score;
    const std::string error = ReadCompressedScore(path, score);
    if (!error.empty()) {
        Decoder.Assert(false, ArchiveReport(path, error));
        return;
    }
    ReadXmlBytesToMidiFile(score, Song().MidiData);
}

bool IsSongPath(const std::string& path) {
    const std::string ext = LowerCase(ExtractFileExt(path));
    for (const char* known : SongExtensions)
        if (ext == known)
            return true;
    return false;
}
