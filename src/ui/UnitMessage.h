// The message window: what the program is doing ("Starting", "Loading: "),
// reports, and at start-up the decision whether there is a song to load.
#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QTimer;

class TFormMessage : public QWidget {
    Q_OBJECT
public:
    // args: the command-line arguments after the program name. Runs the
    // start-up hand-over.
    TFormMessage(const QStringList& args, QWidget* parent = nullptr);

    // Shows the window in its starting form; every file trigger calls it.
    void Create();
    // Shows a report (counted in Errors by the caller).
    void ErrorMessage(const QString& caption, const QString& text);
    void TimerTimer();
    void DropFiles(const QStringList& paths);

    QLabel* LabelMessage = nullptr;
    QTimer* Timer = nullptr;
    int64_t ShowTicks = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QStringList Args;
};
