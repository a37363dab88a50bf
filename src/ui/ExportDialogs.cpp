#include "ExportDialogs.h"

#include "QtSupport.h"
#include "control/Export.h"
#include "model/SongSnapshot.h"
#include "playback/AudioExport.h"
#include "playback/MidiOut.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// The song's folder and name with another extension: where a save dialog
// starts.
QString Suggested(const std::string& extension) {
    const std::string name = ExtractFileName(FileName);
    const std::string base = name.substr(0, name.size() - ExtractFileExt(name).size());
    return Q(ExtractFileDir(FileName) + "/" + (base.empty() ? std::string("song") : base) + extension);
}

void Report(QWidget* parent, const QString& path, const std::string& error) {
    QMessageBox::warning(parent, "Export", "\"" + path + "\" was not written: " + Q(error));
}

} // namespace

void ExportMidiInteractively(QWidget* parent, const TMidiData& image) {
    const QString path = QFileDialog::getSaveFileName(parent, "Export MIDI", Suggested(".mid"), "MIDI files (*.mid)");
    if (path.isEmpty())
        return;
    std::string error = ExportTargetProblem(S(path), FileName);
    if (error.empty())
        error = ExportMidi(image, S(path));
    if (!error.empty())
        Report(parent, path, error);
}

void ExportAudioInteractively(QWidget* parent) {
    QString filter = "WAV audio (*.wav)";
    const QString path = QFileDialog::getSaveFileName(parent, "Export Audio", Suggested(".wav"),
                                                      "WAV audio (*.wav);;FLAC audio (*.flac);;Ogg Vorbis audio (*.ogg)",
                                                      &filter);
    if (path.isEmpty())
        return;
    if (AudioFileTypeOf(S(path)).empty()) {
        Report(parent, path, "the file type is not known (use .wav, .flac or .ogg)");
        return;
    }
    if (const std::string problem = ExportTargetProblem(S(path), FileName); !problem.empty()) {
        Report(parent, path, problem);
        return;
    }

    // The render reads its snapshot of the song and the settings and
    // writes only its own file; the window stays responsive meanwhile. (It
    // needs no MIDI image.)
    static const TMidiData NoImage;
    std::atomic<int> permille{0};
    std::atomic<bool> cancel{false}, done{false};
    std::string error;
    const std::string target = S(path);
    const TSongSnapshot song = TakeSongSnapshot(NoImage, MidiOutBank());
    std::thread render([&] {
        error = ExportAudio(song, target, [&](double part) {
            permille = int(part * 1000);
            return !cancel.load();
        });
        done = true;
    });

    QProgressDialog progress("Rendering " + Q(ExtractFileName(target)) + "…", "Cancel", 0, 1000, parent);
    progress.setWindowTitle("Export Audio");
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    while (!done.load()) {
        progress.setValue(std::min(permille.load(), 999));
        if (progress.wasCanceled())
            cancel = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
        QThread::msleep(15);
    }
    render.join();
    progress.setValue(1000);
    if (!error.empty() && error != "cancelled")
        Report(parent, path, error);
}
