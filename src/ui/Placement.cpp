#include "Placement.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// The coordinate that keeps [at, at + length) within [low, low + room),
// the start winning when it does not fit.
int Within(int at, int length, int low, int room) { return std::max(low, std::min(at, low + room - length)); }

QRect AvailableFor(const QWidget* w) {
    const QScreen* s = w->screen() ? w->screen() : QApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1920, 1080);
}

// The size of window with its frame; a window not shown yet has no frame
// of the window manager's, so its own size stands for it.
QSize FrameSize(const QWidget* window) {
    const QSize frame = window->frameGeometry().size();
    const QSize hint = window->isVisible() ? window->size() : window->size().expandedTo(window->sizeHint());
    return frame.expandedTo(hint);
}

// Shows dialog centred over main, above it and active (main on the screen).
void ShowAboveNow(QWidget* dialog, QWidget* main);

// How long to wait for a window manager to place a window it maps (one
// that keeps the window where it was asked to be does not move it).
constexpr int PlacedWithinMs = 600;

// Waits until main is on the screen: shown and placed (a window manager
// moves a window as it maps it); then runs the dialog's show, before the
// dialog maps, so that it maps where it belongs.
class TShowWhenShown : public QObject {
public:
    TShowWhenShown(QWidget* dialog, QWidget* main) : QObject(dialog), dialog_(dialog), main_(main) {
        main->installEventFilter(this);
        if (main->isVisible())
            Shown();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (main_ && watched == main_ && event->type() == QEvent::Show && !shown_)
            Shown();
        else if (main_ && watched == main_ && event->type() == QEvent::Move && shown_)
            QTimer::singleShot(0, this, &TShowWhenShown::Done);
        return QObject::eventFilter(watched, event);
    }

private:
    void Shown() {
        shown_ = true;
        QTimer::singleShot(PlacedWithinMs, this, &TShowWhenShown::Done);
    }
    void Done() {
        if (done_)
            return;
        done_ = true;
        if (main_) {
            main_->removeEventFilter(this);
            ShowAboveNow(dialog_, main_);
        }
        deleteLater();
    }

    QWidget* dialog_;
    QPointer<QWidget> main_;
    bool shown_ = false, done_ = false;
};

} // namespace

QPoint BesidePosition(const QRect& main, const QSize& frame, const QRect& screen) {
    constexpr int gap = 10;
    const int top = Within(main.top(), frame.height(), screen.top(), screen.height());
    if (main.right() + gap + frame.width() <= screen.right() + 1)
        return {main.right() + 1 + gap, top};
    if (main.left() - gap - frame.width() >= screen.left())
        return {main.left() - gap - frame.width(), top};
    return {Within(main.right() + 1 - frame.width(), frame.width(), screen.left(), screen.width()), top};
}

QPoint CentredPosition(const QRect& main, const QSize& frame, const QRect& screen) {
    const QPoint centre(main.left() + main.width() / 2, main.top() + main.height() / 2);
    return {Within(centre.x() - frame.width() / 2, frame.width(), screen.left(), screen.width()),
            Within(centre.y() - frame.height() / 2, frame.height(), screen.top(), screen.height())};
}

void PlaceBeside(QWidget* window, const QWidget* main) {
    window->move(BesidePosition(main->frameGeometry(), FrameSize(window), AvailableFor(main)));
}

void CentreOn(QWidget* window, const QWidget* main) {
    // Its size for what it shows now.
    if (window->layout())
        window->layout()->activate();
    if (!window->isVisible())
        window->adjustSize();
    // Before the main window is on the screen: the screen's centre.
    const QRect screen = AvailableFor(main);
    const QRect over = main->isVisible() ? main->frameGeometry() : screen;
    window->move(CentredPosition(over, FrameSize(window), screen));
}

void ShowAbove(QWidget* dialog, QWidget* main) {
    if (!main->isVisible() || !main->windowHandle() || !main->windowHandle()->isExposed())
        new TShowWhenShown(dialog, main);
    else
        ShowAboveNow(dialog, main);
}

namespace {

void ShowAboveNow(QWidget* dialog, QWidget* main) {
    // Centred once shown: a message box takes its size as it shows.
    dialog->show();
    CentreOn(dialog, main);
    dialog->raise();
    dialog->activateWindow();
}

} // namespace
