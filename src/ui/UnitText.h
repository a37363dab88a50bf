// The lyrics window: the song's texts in lines, one tab per track that
// carries texts, the syllable sung marked in the palette's highlight colour.
// A 100 ms timer lays the texts out once per song (again when the window's
// width or the font changes) and marks what the song's position says
// (control/Lyrics.h does the work). Ctrl+plus and Ctrl+minus change the
// font, Ctrl+0 puts it back; the size is remembered.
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
    // The caption: "Lyrics — " and the song's name ("" for no song).
    void SetSongName(const QString& name);
    // The lines' font size in points, kept within 6..48 and remembered.
    void SetFontSize(int points);
    int FontSize() const;
    static constexpr int DefaultFontSize = 14;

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
    // The lines must be laid out again (another width, another font).
    bool MustRelayout = false;

    // Draws the lines of the tab shown and the mark (the image's paint).
    void PaintImage(QWidget* image);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lays the controls out for the window's size.
    void LayOutControls();
    // The image sized for the lines.
    void ShowLines();
    // Lays the song's texts out for the window's width and font.
    void LayOutTexts(bool firstOfSong);
    int LayoutWidth() const;
    int ImageWidth() const;
    int LaidOutWidth = -1;
};
