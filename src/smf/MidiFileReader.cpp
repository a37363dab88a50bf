#include "MidiFileReader.h"

#include "model/MidiWindow.h"
#include "musicxml/UnitXml.h"

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string CurrentDirectory() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string LowerCase(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return s;
}

// An archive entry name that stays inside the output folder: relative, and
// no ".." among its components.
bool SafeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

// The folder that .mscz archives are unpacked into.
std::string ScoreExtractionFolder() {
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile)
        return std::string(profile) + "/Xml";
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        cache = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        cache = std::string(home) + "/.cache";
    else
        cache = "/tmp";
    return cache + "/org.velmora.Velmora/Xml";
}

} // namespace

// ---------------------------------------------------------------- loading

void TMidiFileReader::Initialisation() {
    MidiModelInitialisation();
    Gui().SetStatusPanel(0, LinguaTextStopped);
    Gui().InitialisationWindow();
}

void TMidiFileReader::OpenFile(const std::string& path) {
    if (!FileExists(path)) {
        Gui().MessageBox("Midi Error", "File \"" + FileName + "\" does not exist in directory \"" +
                                           CurrentDirectory() + "\"");
        return;
    }
    MidiDeltaTotalIn = 0;
    Initialisation();
    for (int c = 1; c <= MidiChannels; ++c) {
        Gui().StripReset(c);
        ChannelNamed[c] = false;
        MidiDataRhythm[c] = false;
        MidiDataComboBoxValue[c] = 0;
        MidiProgramSet[c] = false;
    }
    for (bool& named : TrackNamed)
        named = false;
    Gui().SetMainCaption(FileName);
    MidiData.Header.Format = 0;
    InstrumentText.clear();
    ReadFile();
    Gui().LayOut();
    MidiVisible = true;
    MidiData.TrackName.clear();
    if (MidiData.Header.Format != 0)
        MixTracks();
    Gui().SetStatusPanel(2, MidiXmlFile ? std::string("MusicXml ") : "Format " + IntToStr(MidiData.Header.Format));
    MidiProgress = 0;
}

void TMidiFileReader::ReadFile() {
    TextsAreInitialised = false;
    Gui().HideLyricsWindow();
    Errors = 0;
    Stopped = false;
    PendingDelta = 0;
    CurrentChannel = 0;
    CurrentTrack = 1;
    // A new song never continues the running status of the previous one.
    RunningStatus = 0;
    LastChannelStatus = 0;
    MidiData.Length = 0;
    MidiData.ReadIndex = 0;
    MidiState = MidiStart;

    Gui().LoadStarting();
    MidiTimeSignatureUpper = 4;
    MidiTimeSignatureLowerExp = 2;
    MidiTimeSignatureLower = 4;

    for (int c = 1; c <= MidiChannels; ++c) {
        Gui().StripFillInstruments(c);
        MidiDataComboBoxChanged[c] = true;
        MidiDataPanoramaChanged[c] = false;
        MidiData.PanoramaUserSet[c] = false;
        MidiDataMixer[c] = 64;
    }
    MidiProgress = 0;
    MidiPositionChange = false;
    MidiDeltaTotalOut = 0;
    MidiPositionForward = -1;
    SetSystemState(MidiStarting);

    const std::string ext = ExtractFileExt(FileName);
    MidiXmlFile = false;
    if (ext == ".xml" || ext == ".musicxml") {
        MidiXmlFile = true;
        ReadXmlFile(FileName);
    } else if (ext == ".mscz") {
        MidiXmlFile = true;
        ExtractScoreArchive(FileName);
    } else if (ext == ".mxl") {
        MidiXmlFile = true;
        ErrorMessage(LinguaTextError, "The compressed score \"" + ExtractFileName(FileName) +
                                          "\" could not be converted: .mxl files are not supported yet");
        SetSystemState(MidiNoFile);
    } else {
        const std::string name = ExtractFileName(FileName);
        Gui().SetStatusPanel(1, "");
        Gui().SetStatusPanel(2, "");
        Gui().SetStatusPanel(3, name);
        Gui().SetMainCaption(name);
        const std::string lower = LowerCase(ext);
        if (lower == ".mid" || lower == ".midi") {
            ReadMidiFile(FileName);
        } else {
            MidiState = MidiStop;
            SetSystemState(MidiNoFile);
            FileName.clear();
            Assert(false, "File with wrong extention");
        }
    }

    if (Errors != 0)
        return;
    Gui().SetStatusPanel(3, ExtractFileName(FileName));
    DecodeImage();
    MidiMixerMustResize = true;
    for (TClef& clef : MidiClef)
        clef = Clef_Undefined;
    Gui().SongDecoded();
}

void TMidiFileReader::ReadMidiFile(const std::string& path) {
    if (!path.empty() && FileExists(path)) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            ErrorMessage("Error Message", "Midi file \"" + path + "\" could not be opened");
        } else {
            unsigned char buf[65536];
            size_t got;
            while (Errors < 1 && (got = std::fread(buf, 1, sizeof buf, f)) > 0) {
                for (size_t i = 0; i < got && Errors < 1; ++i) {
                    MidiData.Append(buf[i]);
                    if (GetSystemState() != MidiError && MidiData.Length > MidiDataLimit) {
                        if (GetSystemState() != MidiNoFile)
                            Gui().SaveOptions();
                        SetSystemState(MidiError);
                        ErrorMessage("Error Message", "Midi file \"" + ExtractFileName(path) +
                                                          "\" is too big (more than " +
                                                          IntToStr(MidiDataLimit + 1) + " chars)");
                    }
                }
            }
            std::fclose(f);
        }
    }
    if (FileExists("DumpData.bin")) {
        if (FILE* dump = std::fopen("DumpData.bin", "wb")) {
            std::fwrite(MidiData.Data, 1, size_t(MidiData.Length), dump);
            std::fclose(dump);
        }
    }
    MidiData.ReadIndex = 0;
}

void TMidiFileReader::ReadXmlFile(const std::string& path) {
    Assert(FileExists(path), "Music XML File not found: " + path);
    ReadXmlToMidiFile(path, MidiData);
}

void TMidiFileReader::ExtractScoreArchive(const std::string& path) {
    const std::string folder = ScoreExtractionFolder();
    UserProfile = folder;
    std::string name = ExtractFileName(path);
    name = name.substr(0, name.size() - ExtractFileExt(name).size());

    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    bool extracted = archive != nullptr && ForceDirectories(folder);
    if (archive) {
        zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; extracted && i < count; ++i) {
            const char* entry = zip_get_name(archive, zip_uint64_t(i), 0);
            // Entries that would land outside the output folder are skipped.
            if (!entry || !SafeEntryName(entry))
                continue;
            std::string target = folder + "/" + entry;
            if (target.back() == '/') {
                extracted = ForceDirectories(target.substr(0, target.size() - 1));
                continue;
            }
            size_t slash = target.find_last_of('/');
            if (!ForceDirectories(target.substr(0, slash))) {
                extracted = false;
                break;
            }
            zip_file_t* in = zip_fopen_index(archive, zip_uint64_t(i), 0);
            FILE* out = in ? std::fopen(target.c_str(), "wb") : nullptr;
            if (!in || !out) {
                extracted = false;
            } else {
                char buf[65536];
                zip_int64_t n;
                while ((n = zip_fread(in, buf, sizeof buf)) > 0)
                    std::fwrite(buf, 1, size_t(n), out);
                if (n < 0)
                    extracted = false;
            }
            if (out)
                std::fclose(out);
            if (in)
                zip_fclose(in);
        }
        zip_discard(archive);
    }
    Assert(extracted, "The score archive \"" + ExtractFileName(path) + "\" could not be unpacked");
    ReadXmlFile(folder + "/" + name + ".mscx");
}

// ---------------------------------------------------------------- decoder

void TMidiFileReader::DecodeImage() {
    MidiData.ReadIndex = 0;
    MidiState = MidiStart;
    while (MidiState != MidiStop && !Stopped) {
        switch (MidiState) {
        case MidiStart: ReadFileMidiTrackHeader(); break;
        case MidiTrackHeader: ReadFileMidiTrack(); break;
        case MidiEnd: DataRead(); break;
        default: MidiState = MidiStop; break;
        }
    }
    MidiState = MidiStop;
}

uint8_t TMidiFileReader::DataRead() {
    uint8_t b = MidiData.At(MidiData.ReadIndex);
    ++MidiData.ReadIndex;
    if (MidiData.ReadIndex >= MidiData.Length) {
        MidiState = MidiStop;
        SubState = MidiSubStop;
    }
    return b;
}

int64_t TMidiFileReader::ReadBytes(int n) {
    int64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 256 + DataRead();
    return v;
}

int64_t TMidiFileReader::ReadVarBytes() {
    // Unsigned arithmetic: an endless run of continuation bytes wraps instead
    // of overflowing.
    uint64_t v = 0;
    uint8_t b;
    do {
        b = DataRead();
        v = (v << 7) | (b & 0x7F);
    } while (b & 0x80);
    return int64_t(v);
}

void TMidiFileReader::Assert(bool condition, const std::string& text) {
    if (condition)
        return;
    SetSystemState(MidiError);
    if (Errors == 0) {
        ++Errors;
        ErrorMessage("Error Message", "Assert Failed: " + text);
        FileName.clear();
        SetSystemState(MidiNoFile);
    }
}

void TMidiFileReader::CapacityExceeded(const std::string& text) {
    Assert(false, text);
    Stopped = true;
    MidiState = MidiStop;
    SubState = MidiSubStop;
}

void TMidiFileReader::ReadFileMidiTrackHeader() {
    MidiData.Header.ChunkId = ReadBytes(4);
    Assert(MidiData.Header.ChunkId == ChunkIdMThd,
           "Header not found (" + FileName + "(" + IntToStr(MidiData.Length) +
               ") is not a correct Midi file nor MusicXml file)");
    MidiData.Header.ChunkLength = ReadBytes(4);
    MidiData.Header.Format = ReadBytes(2);
    MidiData.Header.NumberOfTracks = ReadBytes(2);
    MidiData.Header.Division = ReadBytes(2);
    MidiDivision = MidiData.Header.Division;
    if (!Stopped)
        MidiState = MidiTrackHeader;
}

void TMidiFileReader::ReadFileMidiTrack() {
    MidiData.Track.ChunkId = ReadBytes(4);
    Assert(MidiData.Track.ChunkId == ChunkIdMTrk, "Track header was not found");
    MidiData.Track.ChunkLength = ReadBytes(4);
    SubState = MidiSubStart;
    while (SubState != MidiSubStop && !Stopped)
        DecodeEvent();
    if (!Stopped)
        MidiState = MidiEnd;
}

void TMidiFileReader::DecodeEvent() {
    EventPosition = MidiData.ReadIndex;
    int64_t delta = ReadVarBytes();
    Assert(delta < 2147483647, "Incorrect Midi file");
    if (delta < 0 || delta >= 2147483647)
        delta = 0;
    MidiDeltaTotalIn += delta;

    const uint8_t status = DataRead();
    const int32_t statusChannel = (status & 15) + 1;
    auto enter = [&](uint8_t b0, uint8_t b1, uint8_t b2) {
        PendingDelta += delta;
        ToEventData(PendingDelta, MidiTextIndexIn, b0, b1, b2, 0);
        PendingDelta = 0;
    };

    if (status >= 0x80 && status != 0xF0 && status != 0xF7 && status != 0xFF) {
        RunningStatus = status;
        LastChannelStatus = status;
    }

    if (status >= 0x80 && status <= 0x9F) {
        CurrentChannel = statusChannel;
        EventPosition = MidiData.ReadIndex;
        uint8_t key = DataRead();
        uint8_t velocity = DataRead();
        if (status >= 0x90)
            Channel(CurrentChannel, CurrentTrack, "");
        enter(status, key, velocity);
    } else if ((status >= 0xA0 && status <= 0xAF) || (status >= 0xE0 && status <= 0xEF) || status == 0xF2) {
        CurrentChannel = statusChannel;
        uint8_t d1 = DataRead();
        EventPosition = MidiData.ReadIndex;
        uint8_t d2 = DataRead();
        if (MidiData.Header.Format == 1) {
            Channel(CurrentChannel, CurrentTrack, MidiData.TrackName);
            if (!MidiData.TrackName.empty()) {
                MidiTrackNames[CurrentTrack] = MidiData.TrackName;
                MidiChannelMap[CurrentTrack] = CurrentChannel;
            }
        }
        enter(status, d1, d2);
    } else if (status >= 0xB0 && status <= 0xBF) {
        CurrentChannel = statusChannel;
        uint8_t controller = DataRead();
        EventPosition = MidiData.ReadIndex;
        uint8_t value = DataRead();
        if (MidiData.Header.Format == 1)
            Channel(CurrentChannel, CurrentTrack, MidiData.TrackName);
        if (controller == 10)
            PanHandling(CurrentChannel, value);
        enter(status, controller, value);
    } else if (status >= 0xC0 && status <= 0xCF) {
        CurrentChannel = statusChannel;
        MidiProgramSet[CurrentChannel] = true;
        EventPosition = MidiData.ReadIndex;
        uint8_t program = DataRead();
        MidiData.ProgramPosition[CurrentChannel] = int32_t(MidiData.ReadIndex);
        MidiData.ProgramSeen[CurrentChannel] = true;
        if (MidiData.Header.Format == 1 && !MidiData.TrackName.empty())
            Channel(CurrentChannel, CurrentTrack, MidiData.TrackName);
        enter(status, program, 0);
        MidiDataInstrumentOrg[CurrentChannel] = program;
    } else if ((status >= 0xD0 && status <= 0xDF) || status == 0xF1 || status == 0xF3) {
        CurrentChannel = statusChannel;
        MidiProgramSet[CurrentChannel] = true;
        EventPosition = MidiData.ReadIndex;
        uint8_t d1 = DataRead();
        enter(status, d1, 0);
    } else if ((status >= 0xF4 && status <= 0xF6) || (status >= 0xF8 && status <= 0xFE)) {
        CurrentChannel = statusChannel;
        MidiProgramSet[CurrentChannel] = true;
        EventPosition = MidiData.ReadIndex;
        enter(status, 0, 0);
    } else if (status == 0xF0) {
        PendingDelta += delta;
        uint8_t type = DataRead();
        ReadVarBytes();
        EventPosition = MidiData.ReadIndex;
        uint8_t b = DataRead();
        while (b != 0xF7 && MidiState != MidiStop)
            b = DataRead();
        RunningStatus = LastChannelStatus = type;
    } else if (status == 0xF7) {
        PendingDelta += delta;
        uint8_t type = 0;
        ReadTypedData(type);
        RunningStatus = LastChannelStatus = type;
    } else if (status == 0xFF) {
        uint8_t type = 0;
        const int64_t length = ReadTypedData(type);
        RunningStatus = type;
        HandleMetaEvent(delta, type, length, EventPosition);
    } else {
        // Running status: the byte just read is the first data byte.
        const uint8_t d1 = status;
        if (RunningStatus != LastChannelStatus && (RunningStatus == 0x51 || RunningStatus == 0x05 ||
                                                   RunningStatus == 0x2F) &&
            LastChannelStatus >= 0x80 && LastChannelStatus <= 0x9F)
            RunningStatus = LastChannelStatus;
        const int64_t rs = RunningStatus;
        if (rs >= 0x80 && rs <= 0x9F) {
            EventPosition = MidiData.ReadIndex - 1;
            uint8_t velocity = DataRead();
            CurrentChannel = int32_t(LastChannelStatus & 15) + 1;
            if (rs >= 0x90) {
                Channel(CurrentChannel, CurrentTrack, "");
                enter(uint8_t(LastChannelStatus), d1, velocity);
            } else {
                enter(uint8_t(rs), d1, velocity);
            }
        } else if ((rs >= 0xA0 && rs <= 0xBF) || (rs >= 0xE0 && rs <= 0xEF) || rs == 0xF2) {
            EventPosition = MidiData.ReadIndex;
            uint8_t d2 = DataRead();
            if (rs >= 0xB0 && rs <= 0xBF && d1 == 10)
                PanHandling(CurrentChannel, d2);
            enter(uint8_t(rs), d1, d2);
        } else if (rs >= 0xC0 && rs <= 0xCF) {
            enter(uint8_t(rs), d1, 0);
            if (CurrentChannel >= 1 && CurrentChannel <= MidiChannels)
                MidiDataInstrumentOrg[CurrentChannel] = d1;
        } else if ((rs >= 0xD0 && rs <= 0xDF) || rs == 0xF1 || rs == 0xF3) {
            enter(uint8_t(rs), d1, 0);
        } else {
            // Its ticks still count towards the next entry.
            PendingDelta += delta;
            Assert(d1 == 0, "An unsupported event was encounted = " + IntToHex(d1, 1));
        }
    }
}

int64_t TMidiFileReader::ReadTypedData(uint8_t& type) {
    type = DataRead();
    const int64_t length = ReadVarBytes();
    EventPosition = MidiData.ReadIndex;
    // Data of 65536 bytes or more is not consumed: it is read as events.
    if (length >= 0 && length < 65536)
        for (int64_t i = 0; i < length; ++i)
            DataRead();
    return length;
}

void TMidiFileReader::PanHandling(int32_t c, uint8_t value) {
    if (c < 1 || c > MidiChannels)
        return;
    Gui().PanEnable(c);
    MidiData.PanoramaPosition[c] = int32_t(EventPosition);
    if (MidiData.PanoramaUserSet[c])
        MidiDataPanorama[c] = uint8_t(Gui().PanPosition(c));
    else
        Gui().PanSetPosition(c, value);
}

void TMidiFileReader::ToEventData(int64_t delta, int64_t textNumber, uint8_t b0, uint8_t b1, uint8_t b2,
                                  uint8_t b3) {
    // Format 0 goes straight to the play table, other formats to the
    // region of the current track in the staging table.
    const bool direct = MidiData.Header.Format == 0;
    const int32_t i = direct ? MidiEventIndexIn.load() : MidiEventIndexChannelInLast[CurrentTrack];
    if (i >= MidiEventsMax) {
        CapacityExceeded("The song has too many events (more than " + IntToStr(MidiEventsMax) + ")");
        return;
    }
    (direct ? MidiEvents : MidiEventsNew)[i] = MakeShortMessage(b0, b1, b2, b3);
    (direct ? MidiEventDelta : MidiEventDeltaNew)[i] = delta;
    (direct ? MidiTextsIndexNew : MidiTextsIndex)[i] = textNumber;
    if (direct)
        MidiEventIndexIn = i + 1;
    else
        MidiEventIndexChannelInLast[CurrentTrack] = i + 1;
}

void TMidiFileReader::Channel(int32_t c, int32_t t, const std::string& name) {
    if (c < 1 || c > MidiChannels) {
        Assert(false, "Illegal Channel Number specified " + IntToStr(c) + " in index:" +
                          IntToHex(MidiData.ReadIndex, 4));
        return;
    }
    if (GetSystemState() != MidiPlaying)
        Gui().StripSetChecked(c, true);
    if (!name.empty()) {
        if (ChannelNamed[c]) {
            if (!TrackNamed[t]) {
                std::string caption = Gui().StripCaption(c);
                if (caption.find(name) == std::string::npos)
                    caption += "/" + name;
                Gui().StripSetCaption(c, caption);
                TrackNamed[t] = true;
            }
        } else {
            Gui().StripSetCaption(c, IntToStr(CurrentChannel) + ". " + name);
            TrackNamed[t] = true;
        }
        ChannelNamed[c] = true;
    }
    Gui().StripShow(c, true);
    for (int k = 1; k <= c; ++k)
        if (!Gui().StripEnabled(k))
            Gui().StripShow(k, false);
}
