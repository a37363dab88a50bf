#include "ExportDialogs.h"

#include "QtSupport.h"

#include <QFileDialog>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The song's folder and name with another extension: where a save dialog
// starts.
QString Suggested(const std::string& extension) {
    const std::string name = ExtractFileName(FileName);
    const std::string base = name.substr(0, name.size() - ExtractFileExt(name).size());
    return Q(ExtractFileDir(FileName) + "/" + (base.empty() ? std::string("song") : base) + extension);
}

} // namespace

TExportRunner::TExportRunner(QWidget* window) : QObject(window), window_(window) {
    // The progress dialog follows the job's part done, read every tenth of a
    // second; the job never touches a widget.
    poll_ = new QTimer(this);
    poll_->setInterval(100);
    connect(poll_, &QTimer::timeout, this, &TExportRunner::ShowProgress);
}

TExportRunner::~TExportRunner() { CancelAndWait(); }

void TExportRunner::CancelAndWait() {
    if (!state_)
        return;
    state_->Cancel = true;
    future_.waitForFinished();
}

void TExportRunner::ExportMidiInteractively(const TMidiData& image) {
    const QString path = QFileDialog::getSaveFileName(window_, "Export MIDI", Suggested(".mid"), "MIDI files (*.mid)");
    if (!path.isEmpty())
        Prepare(TExportKind::Midi, path, image);
}

void TExportRunner::ExportAudioInteractively(const TMidiData& image) {
    QString filter = "WAV audio (*.wav)";
    const QString path =
        QFileDialog::getSaveFileName(window_, "Export Audio", Suggested(".wav"),
                                     "WAV audio (*.wav);;FLAC audio (*.flac);;Ogg Vorbis audio (*.ogg)", &filter);
    if (!path.isEmpty())
        Prepare(TExportKind::Audio, path, image);
}

void TExportRunner::Prepare(TExportKind kind, const QString& out, const TMidiData& image) {
    if (Running()) {
        Report(out, "another export is still running");
        return;
    }
    TExportJob job;
    if (const std::string problem = PrepareExport(kind, S(out), image, job); !problem.empty()) {
        Report(out, problem);
        return;
    }
    Start(std::move(job));
}

bool TExportRunner::Start(TExportJob job) {
    if (Running())
        return false;
    state_ = std::make_shared<TState>();
    out_ = Q(job.Out);
    if (job.Kind == TExportKind::Audio) {
        progress_ = new QProgressDialog("Rendering " + Q(ExtractFileName(job.Out)) + "…", "Cancel", 0, 1000, window_);
        progress_->setWindowTitle("Export Audio");
        progress_->setWindowModality(Qt::WindowModal);
        progress_->setMinimumDuration(300);
        progress_->setAutoReset(false);
        progress_->setAutoClose(false);
        connect(progress_, &QProgressDialog::canceled, this, [state = state_] { state->Cancel = true; });
        poll_->start();
    }
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        JobEnded();
    });
    future_ = QtConcurrent::run([state = state_, job = std::move(job)] {
        state->Error = RunExport(job, [&state](double part) {
            state->Permille = int(part * 1000);
            return !state->Cancel.load();
        });
    });
    watcher->setFuture(future_);
    return true;
}

void TExportRunner::ShowProgress() {
    if (progress_ && state_)
        progress_->setValue(std::min(state_->Permille.load(), 999));
}

void TExportRunner::JobEnded() {
    poll_->stop();
    if (progress_) {
        progress_->deleteLater();
        progress_ = nullptr;
    }
    const std::string error = state_->Error;
    const QString out = out_;
    state_.reset();
    if (!error.empty() && error != "cancelled")
        Report(out, error);
    emit Finished(out, Q(error));
}

void TExportRunner::Report(const QString& out, const std::string& error) {
    ShowWarning(window_, "Export", "\"" + out + "\" was not written: " + Q(error));
}
