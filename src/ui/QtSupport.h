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

// The core's strings are bytes, UTF-8 where they are text; file names may
// be any bytes. Q reads valid UTF-8 as such and keeps each other byte b as
// the lone surrogate U+DC00 + b (shown as a replacement mark); S gives those
// bytes back, so a file name that is not UTF-8 goes through Qt unchanged.
QString Q(const std::string& s);
std::string S(const QString& s);

// The file a file:// URL names, its %XX escapes decoded once into the
// name's bytes (a name that is not UTF-8 stays as it is; "%00" gives a NUL,
// which the window refuses).
QString PathOfLocalUrl(const QUrl& url);
// Every top-level path a drop or a URL list names.
QStringList LocalPaths(const QList<QUrl>& urls);
// A path as it can travel where text must be UTF-8 (the session bus): as it
// is, or, when its bytes are not UTF-8, as a file:// URL of them; and back.
QString PathForTransport(const QString& path);
QString PathFromTransport(const QString& text);
// Accepts a drag that carries files.
void AcceptFileDrag(QDragEnterEvent* event);
// A warning box on parent: modal to it but not blocking, so that the
// window's timers go on while the box waits for the user.
void ShowWarning(QWidget* parent, const QString& caption, const QString& text);
// Shows window (restored when minimized) in front of the others and gives
// it the keyboard.
void RaiseWindow(QWidget* window);
