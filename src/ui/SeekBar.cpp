/*
 * Draws the song's position as a handle on a groove and lets the user drag it. Times in
 * milliseconds and pixels are converted by XAt and TimeAt, both based on Groove, so drawing and
 * mouse agree. While dragging_ is set the mouse owns position_ and SetPosition is ignored.
 * SeekRequested goes out once, on release, so the song is not sought at each step of a drag.
 */
#include "SeekBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

QString SongTimeText(qint64 ms) {
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    // 3725000 ms is 3725 s, so h = 1, m = 62 % 60 = 2 and s = 5, shown as "1:02:05"; 65000 ms is
    // "1:05".
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QString("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    return QString("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}

TSeekBar::TSeekBar(QWidget* parent) : QWidget(parent) {
    // Move events arrive without a pressed button too, which the time tooltip needs.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName("Position in the song");
}

void TSeekBar::SetTotal(qint64 ms) {
    if (ms == total_)
        return;
    total_ = std::max<qint64>(ms, 0);
    update();
}

void TSeekBar::SetPosition(qint64 ms) {
    // Updates from playback would otherwise pull the handle away from the mouse.
    if (dragging_ || ms == position_)
        return;
    position_ = std::clamp<qint64>(ms, 0, total_);
    update();
}

void TSeekBar::SetLoop(qint64 start, qint64 end) {
    if (start == loopStart_ && end == loopEnd_)
        return;
    loopStart_ = start;
    loopEnd_ = end;
    update();
}

QSize TSeekBar::sizeHint() const { return {200, fontMetrics().height()}; }

QSize TSeekBar::minimumSizeHint() const { return {60, fontMetrics().height()}; }

QRect TSeekBar::Groove() const {
    const int h = std::max(4, height() / 3);
    const int margin = height() / 2; // room for the handle at both ends
    // A bar 200 wide and 24 high has a groove 8 high, from x = 12 and 176 wide. The width is at
    // least 1 because TimeAt divides by it.
    return {margin, (height() - h) / 2, std::max(1, width() - 2 * margin), h};
}

int TSeekBar::XAt(qint64 ms) const {
    const QRect g = Groove();
    if (total_ <= 0)
        return g.left();
    // Multiplied in 64 bits before dividing: 50000 of 200000 ms on a groove 176 wide is 44, so x =
    // 56 with the left edge at 12.
    return g.left() + int(std::clamp<qint64>(ms, 0, total_) * g.width() / total_);
}

qint64 TSeekBar::TimeAt(int x) const {
    const QRect g = Groove();
    // The way back: x = 56 gives 44 * 200000 / 176 = 50000 ms. A mouse beyond either end of the
    // groove yields 0 or the total.
    return std::clamp<qint64>(qint64(x - g.left()) * total_ / g.width(), 0, total_);
}

void TSeekBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool enabled = isEnabled() && total_ > 0;
    const QRect g = Groove();
    const qreal r = g.height() / 2.0;
    p.setPen(pal.color(QPalette::Mid));
    p.setBrush(pal.color(QPalette::Base));
    p.drawRoundedRect(g, r, r);
    if (!enabled)
        return;
    // The loop, as a band over the groove.
    if (loopStart_ >= 0) {
        // A loop with a start but no end yet reaches to the current position and grows with it.
        const int a = XAt(loopStart_), b = XAt(loopEnd_ >= 0 ? loopEnd_ : position_);
        QColor loop = pal.color(QPalette::Link);
        loop.setAlpha(110);
        p.setPen(Qt::NoPen);
        p.setBrush(loop);
        // The position may lie before the loop's start, so the two edges are put in order.
        p.drawRect(QRect(QPoint(std::min(a, b), 0), QPoint(std::max(a, b), height() - 1)));
    }
    const int x = XAt(position_);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.color(QPalette::Highlight));
    p.drawRoundedRect(QRectF(g.left(), g.top(), x - g.left(), g.height()), r, r);
    // The handle.
    const qreal handle = height() / 2.0 - 1;
    p.setPen(pal.color(QPalette::Dark));
    p.setBrush(pal.color(QPalette::Button));
    p.drawEllipse(QPointF(x, height() / 2.0), handle, handle);
}

void TSeekBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || total_ <= 0)
        return QWidget::mousePressEvent(event);
    dragging_ = true;
    position_ = TimeAt(int(event->position().x()));
    update();
}

void TSeekBar::mouseMoveEvent(QMouseEvent* event) {
    const qint64 at = TimeAt(int(event->position().x()));
    if (total_ > 0)
        QToolTip::showText(event->globalPosition().toPoint(), SongTimeText(at), this);
    if (dragging_) {
        position_ = at;
        update();
    }
}

void TSeekBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before the signal, so that a SetPosition made in answer to it is accepted.
    dragging_ = false;
    position_ = TimeAt(int(event->position().x()));
    update();
    emit SeekRequested(position_);
}
