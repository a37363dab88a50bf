/*
 * Exports run in two stages: a save dialog and PrepareExport on the window's thread, then
 * RunExport on a pool thread. The two threads share one TState per job: the job writes Permille
 * and Error and polls Cancel, while the window reads the first two and sets the third. An audio
 * job also gets a progress dialog fed by poll_; a MIDI job runs without one. The end comes back
 * through a QFutureWatcher to JobEnded, which clears state_ and so makes room for the next export.
 */
#include "ExportDialogs.h"

#include "QtSupport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The song's folder and name with another extension: where a save dialog
// starts.
QString Suggested(const std::string& extension) {
    const std::string name = ExtractFileName(FileName);
    // Cuts the extension off by length: "waltz.mid" less the 4 characters of ".mid" is "waltz".
    // With nothing left, the suggestion becomes "song" plus the new extension.
    const std::string base = name.substr(0, name.size() - ExtractFileExt(name).size());
    return Q(ExtractFileDir(FileName) + "/" + (base.empty() ? std::string("song") : base) + extension);
}

} // namespace

// FilterExtension reads the extension out of these texts, so a new entry must keep the "(*.ext)"
// form with a single pattern.
const char* const AudioExportFilters = "WAV audio (*.wav);;FLAC audio (*.flac);;Ogg Vorbis audio (*.ogg)";

namespace {

// ".flac" of "FLAC audio (*.flac)"; "" when the filter names no extension.
QString FilterExtension(const QString& filter) {
    const qsizetype star = filter.indexOf("(*.");
    const qsizetype close = filter.indexOf(')', star);
    // star + 2 skips "(*" and keeps the dot: in "FLAC audio (*.flac)" star is 11 and close 18, so
    // 5 characters from 13 give ".flac".
    return star < 0 || close < 0 ? QString() : filter.mid(star + 2, close - star - 2);
}

} // namespace

QString WithFilterExtension(const QString& path, const QString& filter) {
    const QString extension = FilterExtension(filter);
    if (extension.isEmpty())
        return path;
    const qsizetype slash = path.lastIndexOf('/');
    const qsizetype dot = path.lastIndexOf('.');
    // A dot counts only inside the file name and not as its first character: "/a.b/song" and
    // "/a/.song" keep their whole text and get the extension appended, while "/a/song.wav" loses
    // ".wav" first.
    return (dot > slash + 1 ? path.left(dot) : path) + extension;
}

QFileDialog* AudioSaveDialog(QWidget* parent, const QString& suggested) {
    auto* dialog = new QFileDialog(parent, "Export Audio");
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(AudioExportFilters);
    dialog->setDefaultSuffix("wav");
    dialog->selectFile(suggested);
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        dialog->setDefaultSuffix(FilterExtension(filter).mid(1));
        // The name in the field, which the dialog does not report until it
        // is accepted: its line edit holds it.
        const QStringList chosen = dialog->selectedFiles();
        const QString name = chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).fileName();
        if (!name.isEmpty())
            dialog->selectFile(WithFilterExtension(name, filter));
    });
    return dialog;
}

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
    // The job sees the flag at its next progress call. state_ stays set after the wait, so
    // Running() remains true until the event loop delivers the watcher's signal to JobEnded.
    state_->Cancel = true;
    future_.waitForFinished();
}

void TExportRunner::ExportMidiInteractively(const TMidiData& image) {
    const QString path = QFileDialog::getSaveFileName(window_, "Export MIDI", Suggested(".mid"), "MIDI files (*.mid)");
    if (!path.isEmpty())
        Prepare(TExportKind::Midi, path, image);
}

void TExportRunner::ExportAudioInteractively(const TMidiData& image) {
    QFileDialog* dialog = AudioSaveDialog(window_, Suggested(".wav"));
    const bool accepted = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    const QString path = accepted ? dialog->selectedFiles().first() : QString();
    delete dialog;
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
    // A fresh state for each job, so an old Cancel or Error can not reach the new one. The job's
    // lambda holds its own reference.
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
    // Connected before setFuture below, so that even a job that ends at once is noticed.
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        JobEnded();
    });
    future_ = QtConcurrent::run([state = state_, job = std::move(job)] {
        // Error is written before the future finishes and read after it, so it needs no lock; the
        // two values used during the run are atomic.
        state->Error = RunExport(job, [&state](double part) {
            state->Permille = int(part * 1000);
            return !state->Cancel.load();
        });
    });
    watcher->setFuture(future_);
    return true;
}

void TExportRunner::ShowProgress() {
    // Held at 999 of 1000, so the bar does not look complete until the job has really ended.
    if (progress_ && state_)
        progress_->setValue(std::min(state_->Permille.load(), 999));
}

void TExportRunner::JobEnded() {
    poll_->stop();
    if (progress_) {
        // setValue on a modal progress dialog can process events, so this may run inside
        // ShowProgress; deleteLater keeps the dialog alive until that call returns.
        progress_->deleteLater();
        progress_ = nullptr;
    }
    const std::string error = state_->Error;
    const QString out = out_;
    // Cleared before the signals go out: a slot on Finished finds Running() false and may start
    // the next export. Error and path are copied first for that reason.
    state_.reset();
    const QString name = Q(ExtractFileName(S(out)));
    if (error.empty())
        emit StatusMessage("Exported " + name, 10000);
    else if (error == "cancelled")
        emit StatusMessage("Export of " + name + " cancelled", 10000);
    else
        Report(out, error);
    emit Finished(out, Q(error));
}

void TExportRunner::Report(const QString& out, const std::string& error) {
    emit StatusMessage(Q(ExtractFileName(S(out))) + " was not written", 10000);
    ShowWarning(window_, "Export", "\"" + out + "\" was not written: " + Q(error));
}
