// The song's position bar: the time played, the A-B loop and a handle.
//
// A click or a drag asks for a position in every state; while the pointer
// is over the bar, a tooltip gives the time under it. The bar knows times
// only: the window feeds it the song's total and position in milliseconds.
#pragma once

#include <QWidget>

// Song time as the window shows it: m:ss, or h:mm:ss from an hour on.
QString SongTimeText(qint64 ms);

class TSeekBar : public QWidget {
    Q_OBJECT
public:
    explicit TSeekBar(QWidget* parent = nullptr);

    void SetTotal(qint64 ms);
    // Ignored while the user drags the handle.
    void SetPosition(qint64 ms);
    // The loop from start to end (ms); start < 0: no loop; end < 0: the loop
    // is open, its end not set yet.
    void SetLoop(qint64 start, qint64 end);
    qint64 Total() const { return total_; }
    qint64 Position() const { return position_; }
    // The time under x (pixels from the bar's left edge), held within the song.
    qint64 TimeAt(int x) const;
    bool Dragging() const { return dragging_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A click or the end of a drag: go to ms.
    void SeekRequested(qint64 ms);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect Groove() const;
    int XAt(qint64 ms) const;

    qint64 total_ = 0;
    qint64 position_ = 0;
    qint64 loopStart_ = -1;
    qint64 loopEnd_ = -1;
    bool dragging_ = false;
};
