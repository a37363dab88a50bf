// The File menu's exports: a save dialog for the target, then the export
// job (control/Export.h) run beside the window on its own copy of the song,
// so that the window stays responsive and a song loaded meanwhile cannot
// change what is written. An audio export shows a progress dialog whose
// Cancel leaves no file behind. One export runs at a time.
#pragma once

#include "control/Export.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

class QFileDialog;
class QProgressDialog;
class QTimer;
class QWidget;

// The audio types an export writes, as a save dialog's filters.
extern const char* const AudioExportFilters;
// path with the extension of filter ("FLAC audio (*.flac)"): the name a save
// dialog shows when its type is chosen.
QString WithFilterExtension(const QString& path, const QString& filter);
// The save dialog of File > Export Audio…, starting at suggested: the file
// name follows the type chosen, and a name typed without an extension gets
// the type's.
QFileDialog* AudioSaveDialog(QWidget* parent, const QString& suggested);

class TExportRunner : public QObject {
    Q_OBJECT
public:
    // window: where the dialogs and reports appear.
    explicit TExportRunner(QWidget* window);
    ~TExportRunner() override;

    // File > Export MIDI…: the loaded song's MIDI image into a file the user
    // chooses.
    void ExportMidiInteractively(const TMidiData& image);
    // File > Export Audio…: the loaded song rendered with the bank in use
    // into a WAV, FLAC or OGG file the user chooses.
    void ExportAudioInteractively(const TMidiData& image);

    // Starts a job beside the window; a failure is reported in a box when
    // it ends. False when another export is still running.
    bool Start(TExportJob job);
    // Whether an export is running.
    bool Running() const { return state_ != nullptr; }
    // Cancels a running export and waits until it has ended (its fresh file
    // removed): the program ends only then.
    void CancelAndWait();

signals:
    // The export has ended: error is "" when the file was written,
    // "cancelled", or why it was not.
    void Finished(const QString& out, const QString& error);
    // What the main window's status bar says of it, for timeout ms.
    void StatusMessage(const QString& text, int timeout);

private:
    // What the job and the window share while it runs.
    struct TState {
        std::atomic<int> Permille{0};
        std::atomic<bool> Cancel{false};
        std::string Error; // written by the job before it ends
    };
    void Prepare(TExportKind kind, const QString& out, const TMidiData& image);
    void ShowProgress();
    void JobEnded();
    void Report(const QString& out, const std::string& error);

    QWidget* window_;
    std::shared_ptr<TState> state_;
    QFuture<void> future_;
    QString out_;
    QProgressDialog* progress_ = nullptr;
    QTimer* poll_ = nullptr;
};
