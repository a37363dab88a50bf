// The message window: what the program is doing ("Starting", "Loading: "),
// reports, and at start-up the decision whether there is a song to load.
// A report shows a first line in plain words; its technical text is under
// Details. OK, Esc and Enter close it.
#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;

class TFormMessage : public QWidget {
    Q_OBJECT
public:
    // args: the command-line arguments after the program name. Runs the
    // start-up hand-over. parent: the main window, which the message window
    // stays above.
    TFormMessage(const QStringList& args, QWidget* parent = nullptr);

    // Shows the window in its starting form for the song asked for; every
    // file trigger calls it once the load is requested.
    void Create();
    // Shows a report (counted in Errors by the caller): its plain line, and
    // text under Details.
    void ErrorMessage(const QString& caption, const QString& text);
    void TimerTimer();
    // Files dropped on this window are handed here: the main window checks
    // and opens them as a drop on itself.
    std::function<void(const QStringList&)> OnDropFiles;

    QLabel* LabelMessage = nullptr;       // the state, or a report's plain line
    QToolButton* DetailsButton = nullptr; // opens and closes Details
    QPlainTextEdit* Details = nullptr;    // a report's technical text
    QPushButton* ButtonOk = nullptr;
    QTimer* Timer = nullptr;
    int64_t ShowTicks = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ShowDetails(bool shown);
    void ShowOverMainWindow();
    // The label's width for text: as wide as the text, at most about 45
    // characters (it wraps there), at least as wide as a short line.
    void FitLabel(const QString& text);

    QStringList Args;
    // Since the main window last came up: while the window manager places
    // it, the message follows it.
    QElapsedTimer SinceMainShown;
    static constexpr int MainSettlesMs = 1500;
    std::string SongName; // the song the last trigger asked for: the one reports are about
};
