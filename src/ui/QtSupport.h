// Small pieces every window uses: text between the core's UTF-8 strings and
// Qt, the files a drop brings, a warning box, a window brought forward.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <string>

class QDragEnterEvent;
class QWidget;

inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// Every top-level path a drop or a URL list names.
QStringList LocalPaths(const QList<QUrl>& urls);
// Accepts a drag that carries files.
void AcceptFileDrag(QDragEnterEvent* event);
// A warning box on parent: modal to it but not blocking, so that the
// window's timers go on while the box waits for the user.
void ShowWarning(QWidget* parent, const QString& caption, const QString& text);
// Shows window (restored when minimized) in front of the others and gives
// it the keyboard.
void RaiseWindow(QWidget* window);
