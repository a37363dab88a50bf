#include "Export.h"

#include "SongControl.h"
#include "StripControl.h"
#include "Transport.h"
#include "load/SongLoader.h"
#include "model/MidiWindow.h"
#include "model/SongOptions.h"
#include "playback/AudioExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Reports go to standard error, as "velmora: <text>".
class TStderrWindow : public TMidiWindow {
public:
    void ShowMessage(const std::string&, const std::string& text) override { Print(text); }
    void MessageBox(const std::string&, const std::string& text) override { Print(text); }
    static void Print(const std::string& text) { std::fprintf(stderr, "velmora: %s\n", text.c_str()); }
};

} // namespace

std::string ExportMidi(const TMidiData& image, const std::string& path) {
    if (image.Length <= 0)
        return "no song is loaded";
    std::string error;
    const std::string temporary = CreateFileBeside(path, error);
    if (temporary.empty())
        return error;
    const int fd = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        std::remove(temporary.c_str());
        return "the file could not be written (" + std::string(std::strerror(e)) + ")";
    }
    errno = 0;
    const bool written = WriteAll(fd, image.Data, std::min<int64_t>(image.Length, MidiDataArraySize));
    const int writeError = written ? 0 : (errno ? errno : EIO);
    const bool closed = close(fd) == 0;
    if (writeError != 0 || !closed) {
        std::remove(temporary.c_str());
        return "the file could not be written (" + std::string(std::strerror(writeError ? writeError : errno)) + ")";
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int e = errno;
        std::remove(temporary.c_str());
        return "the file \"" + path + "\" could not be replaced (" + std::strerror(e) + ")";
    }
    return "";
}

int ExportFromCommandLine(const std::string& option, const std::string& out, const std::string& song) {
    TStderrWindow window;
    SetGui(&window);
    struct TRestore {
        ~TRestore() { SetGui(nullptr); }
    } restore;

    auto loader = std::make_unique<TSongLoader>();
    TMidiData& image = loader->Decoder.MidiData;
    ResetSharedValues(image);
    FindSoundBanks();
    Errors = 0;
    FileName = song;
    SetSystemState(MidiStarting);
    if (loader->OpenFile(song) != TLoadOutcome::Loaded || Errors != 0 || MidiEventIndexIn.load() <= 0) {
        if (Errors == 0)
            TStderrWindow::Print("\"" + song + "\" could not be loaded");
        return 1;
    }
    SetSystemState(MidiUp);

    // The song's options, as the window applies them after a load.
    TOptionsRead read;
    TOptionSlots slots;
    if (ReadOptionsFile(GetUserProfile(FileName), slots))
        read = ApplyOptionSlots(slots, image);
    for (int ch = 1; ch <= MidiChannels; ++ch)
        StripStep(ch, image);
    MidiTempoProcent = TempoPercentFromText(std::to_string(read.TempoPercent));
    SetTransposeText(std::to_string(read.Transpose));

    std::string error;
    if (option == "--export-midi") {
        error = ExportMidi(image, out);
    } else {
        const bool terminal = isatty(STDERR_FILENO) == 1;
        error = ExportAudio(out, SelectedBankPath(), [terminal](double part) {
            if (terminal)
                std::fprintf(stderr, "\rvelmora: rendering %3d%%", int(part * 100));
            return true;
        });
        if (terminal)
            std::fprintf(stderr, "\n");
    }
    if (!error.empty()) {
        TStderrWindow::Print("\"" + out + "\" was not written: " + error);
        return 1;
    }
    return 0;
}
