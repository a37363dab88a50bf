/*
 * Carries text and file names between byte strings and Qt, and holds small window and drag
 * helpers. Q turns each byte that is not part of valid UTF-8 into a lone low surrogate, and S
 * turns it back, so a file name in another encoding survives the trip. The URL and transport
 * functions build on that pair, percent-encoding such names where plain text could not hold them.
 */
#include "QtSupport.h"

#include "model/UnitMidiDefinitions.h"

#include <QDragEnterEvent>
#include <QMessageBox>
#include <QMimeData>

namespace {

// The length of the valid UTF-8 sequence at text[i] (no overlong forms, no
// surrogates, nothing beyond U+10FFFF), or 0; its code point in code.
size_t Utf8SequenceAt(const std::string& text, size_t i, char32_t& code) {
    const auto byte = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0)
        length = 2, code = lead & 0x1F, min = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, code = lead & 0x0F, min = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, code = lead & 0x07, min = 0x10000;
    else
        return 0;
    // A sequence cut off by the end of the string is not valid.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // min catches overlong forms: C0 AF decodes to 0x2F, below 0x80.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString Q(const std::string& s) {
    if (IsUtf8(s))
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    QString text;
    text.reserve(qsizetype(s.size()));
    for (size_t i = 0; i < s.size();) {
        char32_t code = 0;
        if (const size_t length = Utf8SequenceAt(s, i, code); length > 0) {
            text += QString::fromUcs4(&code, 1);
            i += length;
        } else {
            // Byte 0xE9 becomes U+DCE9. Only bytes from 0x80 up get here, since ASCII is a
            // sequence of length 1.
            text += QChar(char16_t(0xDC00 + static_cast<unsigned char>(s[i])));
            ++i;
        }
    }
    return text;
}

std::string S(const QString& s) {
    std::string bytes;
    bytes.reserve(size_t(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t unit = s[i].unicode();
        // Pairs are tested first, as their low half can lie in the kept-byte range: U+1F480 is
        // D83D DC80.
        if (QChar::isHighSurrogate(unit) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            bytes += CodePointToUtf8(QChar::surrogateToUcs4(unit, s[i + 1].unicode()));
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            bytes += char(unit - 0xDC00); // a byte Q kept
        } else if (QChar::isSurrogate(unit)) {
            bytes += "\xEF\xBF\xBD"; // U+FFFD, as Qt writes a lone surrogate
        } else {
            bytes += CodePointToUtf8(unit);
        }
    }
    return bytes;
}

QString PathOfLocalUrl(const QUrl& url) {
    const QString host = url.host();
    if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0)
        return url.toLocalFile(); // another machine's file, as Qt names it
    // Decoded to raw bytes before Q sees them, so %E9 stays the byte 0xE9.
    return Q(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

QStringList LocalPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls)
        paths << (url.isLocalFile() ? PathOfLocalUrl(url) : Q(Strip(S(url.toString()))));
    return paths;
}

QString PathForTransport(const QString& path) {
    const std::string bytes = S(path);
    if (IsUtf8(bytes))
        return path;
    // Pure ASCII, with the slashes left readable; PathFromTransport recognises the prefix and
    // decodes it.
    return "file://" + QString::fromLatin1(QByteArray::fromStdString(bytes).toPercentEncoding("/"));
}

QString PathFromTransport(const QString& text) {
    return text.startsWith("file://") ? PathOfLocalUrl(QUrl(text)) : text;
}

void AcceptFileDrag(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ShowWarning(QWidget* parent, const QString& caption, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the box must be on the heap and deletes itself when closed.
    box->open();
}

void RaiseWindow(QWidget* window) {
    if (!window)
        return;
    // Clears only the minimized bit, so a maximized window stays maximized.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
