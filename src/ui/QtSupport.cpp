/*
 * Helpers for paths, drags, warnings and windows; a URL that is not a local file is passed on as
 * its stripped text rather than dropped.
 */
#include "QtSupport.h"

#include "model/UnitMidiDefinitions.h"

#include <QDragEnterEvent>
#include <QMessageBox>
#include <QMimeData>

QStringList LocalPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls)
        paths << (url.isLocalFile() ? url.toLocalFile() : Q(Strip(S(url.toString()))));
    return paths;
}

void AcceptFileDrag(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ShowWarning(QWidget* parent, const QString& caption, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void RaiseWindow(QWidget* window) {
    if (!window)
        return;
    // Clears the minimized bit alone, so a window that was maximized before comes back maximized.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
