// The lyrics window: the song's texts in lines, one tab per track that
// carries texts, and a small black arrow under the text that comes next
// while the song plays. A 100 ms timer lays the texts out once per song and
// then follows the playback position (control/Lyrics.h does the work).
#pragma once

#include "control/Lyrics.h"

#include <QWidget>

class QScrollArea;
class QStatusBar;
class QTabBar;
class QTimer;

class TFormText : public QWidget {
    Q_OBJECT
public:
    explicit TFormText(QWidget* parent = nullptr);

    void TimerTimer();
    // Shows the lines of the tab the user chose.
    void TabControlChange(int index);

    QTabBar* TabControl = nullptr;
    QScrollArea* ScrollBox = nullptr;
    QWidget* ImageText = nullptr;
    QStatusBar* StatusBar = nullptr;
    QTimer* Timer = nullptr;

    TLyricsLayout Layout;
    TLyricsArrow Arrow;
    int SelectedTab = 0;
    bool MustPaint = false;
    bool MustResize = true;

    // Draws the lines of the tab shown and the arrow (the image's paint).
    void PaintImage(QWidget* image);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lays the controls out for the window's size.
    void LayOutControls();
    // The image sized for the lines, the arrow back at the first line.
    void ShowLines();
};
