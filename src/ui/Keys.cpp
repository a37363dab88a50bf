#include "Keys.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>

namespace {

bool IsSliderKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: return true;
    default: return false;
    }
}

// A window that the Esc which closes it answers: a popup or a menu, a
// dialog, a message that waits for OK.
bool AnswersEsc(const QWidget* w) {
    if (!w->isWindow() || !w->isVisible())
        return false;
    if (w->windowType() == Qt::Popup || qobject_cast<const QDialog*>(w))
        return true;
    // The message window while it shows a report (not while a song loads).
    if (w->inherits("TFormMessage")) {
        const auto* ok = w->findChild<QPushButton*>();
        return ok && ok->isVisible();
    }
    return false;
}

} // namespace

TWindowKeys::TWindowKeys(QWidget* main) : QObject(main), main_(main) { qApp->installEventFilter(this); }

void TWindowKeys::ShareWithEveryWindow(const QList<QAction*>& actions) {
    for (QAction* a : actions)
        a->setShortcutContext(Qt::ApplicationShortcut);
}

bool TWindowKeys::EscIsTheMainWindows() const {
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    if (sinceOtherClosed_.isValid() && sinceOtherClosed_.elapsed() < EscGraceMs)
        return false;
    // A menu of the menu bar closed by Esc leaves the bar in its keyboard
    // mode: the next Esc leaves that mode.
    if (const QMenuBar* bar = main_->findChild<QMenuBar*>(); bar && bar->activeAction())
        return false;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != main_ && AnswersEsc(w))
            return false;
    return true;
}

bool TWindowKeys::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // An open popup or menu has every key: Space chooses in it, the
        // arrows move in it.
        if (widget && QApplication::activePopupWidget() && widget->window() == QApplication::activePopupWidget()) {
            event->accept();
            return true;
        }
        if (!widget || key->modifiers() & ~Qt::KeypadModifier)
            break;
        // A focused fader or pan slider keeps its keys.
        if (qobject_cast<QSlider*>(widget) && IsSliderKey(key->key())) {
            event->accept();
            return true;
        }
        // A dialog, or a report that waits for OK, keeps Space: it presses
        // the dialog's focused button, as in every dialog of the desktop.
        if (key->key() == Qt::Key_Space && widget->window() != main_ && AnswersEsc(widget->window())) {
            event->accept();
            return true;
        }
        // Space plays and pauses: a number field has nothing to type with it.
        if (key->key() == Qt::Key_Space) {
            for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
                if (qobject_cast<QAbstractSpinBox*>(w))
                    return true; // not overridden: the shortcut goes on
        }
        break;
    }
    case QEvent::KeyPress: {
        // A focused button (not a check box) is pressed by Return and Enter,
        // the way Space pressed it before Space became the player's.
        const auto* key = static_cast<QKeyEvent*>(event);
        // A held Esc is no new request to end.
        if (key->key() == Qt::Key_Escape && key->isAutoRepeat()) {
            const auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->window() == main_)
                return true;
        }
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && !qobject_cast<QCheckBox*>(button) && !qobject_cast<QPushButton*>(button) &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat() &&
            button->isEnabled()) {
            button->animateClick();
            return true;
        }
        break;
    }
    case QEvent::Hide: {
        // A popup, a menu, a dialog or another window of ours closed: an Esc
        // that follows at once was meant for it.
        const auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isWindow() && w != main_ && !qobject_cast<const QDockWidget*>(w))
            sinceOtherClosed_.start();
        break;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}
