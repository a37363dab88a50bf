// Small pieces every window uses: text between the core's UTF-8 strings and
// Qt, and the files a drop brings.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <string>

class QDragEnterEvent;

inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// Every top-level path a drop or a URL list names.
QStringList LocalPaths(const QList<QUrl>& urls);
// Accepts a drag that carries files.
void AcceptFileDrag(QDragEnterEvent* event);
