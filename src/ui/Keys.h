// The program's keys in every window of it. The transport's keys (Space
// plays and pauses, Home, Left and Right seek, Ctrl+Left and Ctrl+Right walk
// the queue, Ctrl+Q ends the program, M opens and closes the mixer) work wherever the focus is: in the
// main window, the mixer, the lyrics, the queue; a focused button is pressed
// by Return, not by Space, and
// a focused fader or pan slider keeps its arrow keys. An Esc that closes a
// popup, a menu or a dialog goes no further: the main window's own Esc (save
// and end) counts only when it is pressed there with nothing else open.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>

class QAction;
class QWidget;

class TWindowKeys : public QObject {
    Q_OBJECT
public:
    // main: the window whose Esc ends the program. Watches every window of
    // the program (it filters the application's events).
    explicit TWindowKeys(QWidget* main);

    // The actions whose keys work in every window of the program.
    static void ShareWithEveryWindow(const QList<QAction*>& actions);
    // Whether an Esc pressed now is the main window's own: the main window is
    // the active one, no popup, menu or dialog is open, and none closed a
    // moment ago (the Esc that closed it, pressed twice, or held).
    bool EscIsTheMainWindows() const;

    // How long after a popup, menu or dialog closed an Esc is still taken
    // for one meant for it.
    static constexpr int EscGraceMs = 600;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* main_;
    QElapsedTimer sinceOtherClosed_;
};
