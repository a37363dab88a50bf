/*
 * Follows a song's sung texts on screen, driven almost wholly by the timer's tick. Resizing, font
 * changes and new layouts mostly raise flags, which TimerTimer takes in a fixed order: controls
 * first, then the wrapping of the lines, then the image's size, because each step needs the one
 * before. The song's TextsAreInitialised tells whether Layout belongs to it; until the tick has
 * set it, painting gives a blank background and tab changes are ignored. Layout and Arrow are
 * shared by the tick, which updates them, and PaintImage, which reads them.
 */
#include "UnitText.h"

#include "QtSupport.h"
#include "Settings.h"
#include "model/UnitMidiDefinitions.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr const char* FontSizeKey = "Lyrics/FontSize";
constexpr int FontSizeMin = 6, FontSizeMax = 48;
// The lines start this far from the image's left edge.
constexpr int LineLeft = 12;

// The drawing surface: the lines of the tab shown and the mark.
class TLyricsImage : public QWidget {
public:
    // No automatic background, since PaintImage fills the whole rectangle itself before it draws.
    explicit TLyricsImage(TFormText* owner) : QWidget(nullptr), owner_(owner) { setAutoFillBackground(false); }

protected:
    void paintEvent(QPaintEvent*) override { owner_->PaintImage(this); }

private:
    TFormText* owner_;
};

} // namespace

TFormText::TFormText(QWidget* parent) : QWidget(parent, Qt::Window) {
    SetSongName(QString());
    resize(802, 413);
    move(31, 97);
    // The theme's colours throughout: the lines are drawn on the palette's
    // text background, the tabs keep the window's colours.
    setFont(QFont("Sans Serif", 11));

    TabControl = new QTabBar(this);
    TabControl->setFocusPolicy(Qt::TabFocus);
    connect(TabControl, &QTabBar::currentChanged, this, &TFormText::TabControlChange);
    ScrollBox = new QScrollArea(this);
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setBackgroundRole(QPalette::Base);
    // The lines wrap at the window's width: nothing to scroll sideways.
    ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent: setWidget below hands it to the scroll area, which then owns it. It
    // must exist before the first SetFontSize, which keeps the font on it.
    ImageText = new TLyricsImage(this);
    ImageText->resize(width() - 40, 0);
    ScrollBox->setWidget(ImageText);
    StatusBar = new QStatusBar(this);
    StatusBar->hide();
    // A wheel event goes first to the widget under the pointer, so the filter sits on the image
    // and the viewport as well as on the window.
    for (QObject* o :
         {static_cast<QObject*>(this), static_cast<QObject*>(ScrollBox->viewport()), static_cast<QObject*>(ImageText)})
        o->installEventFilter(this);

    const std::string kept = AppSetting(FontSizeKey);
    SetFontSize(kept.empty() ? DefaultFontSize : StringToInt(kept));
    const auto key = [this](const QList<QKeySequence>& keys, auto handler) {
        auto* a = new QAction(this);
        a->setShortcuts(keys);
        connect(a, &QAction::triggered, this, handler);
        addAction(a);
    };
    // Ctrl+= is there for keyboards where plus is the shifted equals key.
    key({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)}, [this] { SetFontSize(FontSize() + 1); });
    key({QKeySequence::ZoomOut}, [this] { SetFontSize(FontSize() - 1); });
    key({QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { SetFontSize(DefaultFontSize); });

    Timer = new QTimer(this);
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, &TFormText::TimerTimer);
    Timer->start();
    MustResize = true;
}

void TFormText::SetSongName(const QString& name) {
    setWindowTitle(name.isEmpty() ? QString("Lyrics") : "Lyrics — " + name);
}

int TFormText::FontSize() const { return ImageText->font().pointSize(); }

void TFormText::SetFontSize(int points) {
    // Clamped before it is stored, so one more step up at 48 stays 48 and an out-of-range kept
    // value is corrected as the window opens.
    points = std::clamp(points, FontSizeMin, FontSizeMax);
    QFont f("Sans Serif");
    f.setPointSize(points);
    ImageText->setFont(f);
    SetAppSetting(FontSizeKey, IntToStr(points));
    // Before the first layout no flag is needed: that layout reads the image's font anyway.
    if (Song().TextsAreInitialised)
        MustRelayout = true;
}

// The scroll area's inside, its scroll bar left out (a hidden window's
// viewport has not followed its size yet).
int TFormText::ImageWidth() const {
    // The bar's width is taken off even while no bar shows, so its coming and going does not wrap
    // the lines anew.
    return std::max(0, ScrollBox->width() - ScrollBox->verticalScrollBar()->sizeHint().width());
}

int TFormText::LayoutWidth() const { return std::max(0, ImageWidth() - LineLeft); }

void TFormText::LayOutTexts(bool firstOfSong) {
    const QFontMetrics metrics(ImageText->font());
    // One and a half times the font's height, in whole pixels: a height of 21 gives lines of 31.
    Layout.LineHeight = metrics.height() * 3 / 2;
    // Kept for TimerTimer to compare, so that a change of the window's height alone does not wrap
    // the lines again.
    LaidOutWidth = LayoutWidth();
    LayOutLyrics(
        Layout, LaidOutWidth, [&metrics](const std::string& s) { return metrics.horizontalAdvance(Q(s)); },
        firstOfSong);
    MustPaint = true;
}

void TFormText::TimerTimer() {
    // 1. The mark: the syllable sung at the song's position.
    const int track = SelectedTab >= 0 && SelectedTab < Layout.TabCount ? Layout.TabTrack[SelectedTab] : -1;
    bool moved = false;
    const int text = FollowLyrics(Arrow, Layout, track, moved);
    if (moved)
        ImageText->update();
    // 3. The tab strip shows the tab whose lines are drawn.
    if (SelectedTab < TabControl->count() && TabControl->currentIndex() != SelectedTab) {
        // Keeps this change, which is not the user's, from reaching TabControlChange.
        const QSignalBlocker block(TabControl);
        TabControl->setCurrentIndex(SelectedTab);
    }
    // 4, 5. Layout of the controls and of the lines, drawing of the lines.
    if (MustResize) {
        // Comes before the width is compared, because LayoutWidth reads the scroll box's new size.
        LayOutControls();
        MustResize = false;
        if (Song().TextsAreInitialised && LayoutWidth() != LaidOutWidth)
            MustRelayout = true;
    }
    if (MustRelayout && Song().TextsAreInitialised) {
        // Raises MustPaint, so the image is resized for the new lines within this same tick.
        LayOutTexts(false);
        MustRelayout = false;
        Arrow.LastTextShown = -1; // placed again on the new lines at the next tick
    }
    if (MustPaint) {
        ShowLines();
        MustPaint = false;
    }
    // 6. Scrolling towards the syllable sung.
    QScrollBar* bar = ScrollBox->verticalScrollBar();
    const int position = LyricsScrollPosition(Layout, text, bar->value(), ScrollBox->height());
    if (position != bar->value())
        bar->setValue(position);
    // 7. Once per song: the layout.
    const TSystemState state = GetSystemState();
    // Runs last in the tick: the flag is set only when layout, tabs and mark all belong to the new
    // song. The MustPaint that LayOutTexts leaves behind is served at the next tick, when
    // ShowLines no longer turns back.
    if ((state == MidiUp || state == MidiPlaying || state == MidiPaused) && !Song().TextsAreInitialised) {
        LayOutTexts(true);
        const QSignalBlocker block(TabControl);
        while (TabControl->count() > 0)
            TabControl->removeTab(0);
        for (const std::string& caption : Layout.TabCaptions)
            TabControl->addTab(Q(caption));
        SelectedTab = 0;
        TabControl->setCurrentIndex(0);
        Arrow = TLyricsArrow{};
        Song().TextsAreInitialised = true;
    }
}

void TFormText::ShowLines() {
    if (!Song().TextsAreInitialised)
        return;
    ImageText->resize(ImageWidth(), (Layout.LastLine + 1) * Layout.LineHeight);
    ImageText->update();
}

void TFormText::TabControlChange(int index) {
    // The tab bar reports -1 when no tab is left.
    if (!Song().TextsAreInitialised || index == SelectedTab || index < 0)
        return;
    SelectedTab = index;
    Arrow.LastTextShown = -1; // the new tab's syllable is marked at the next tick
    ImageText->update();
}

void TFormText::PaintImage(QWidget* image) {
    QPainter painter(image);
    const QPalette& pal = image->palette();
    painter.fillRect(image->rect(), pal.color(QPalette::Base));
    if (!Song().TextsAreInitialised)
        return;
    painter.setPen(pal.color(QPalette::Text));
    const int track = SelectedTab >= 0 && SelectedTab < Layout.TabCount ? Layout.TabTrack[SelectedTab] : -1;
    const int h = Layout.LineHeight;
    const auto draw = [&](int left, int top, const QString& text) {
        painter.drawText(QRect(left, top, image->width() - left, h), Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    for (int i = 0; i <= Layout.LastLine; ++i) {
        const std::string& line = Layout.Line(track, i);
        if (!line.empty())
            draw(LineLeft, i * h, Q(line));
    }
    // The syllable sung: the palette's highlight behind it.
    const int k = Arrow.LastTextShown;
    // k indexes the song's texts and Layout.Shown alike; entry 0 is never marked. A syllable of
    // another track gets no mark on this tab.
    if (k >= 1 && size_t(k) < Layout.Shown.size() && Song().MidiTextsTrack[k] == track &&
        !Layout.Shown[size_t(k)].empty()) {
        // With h = 31 the pad is 3: the mark begins 3 pixels left of the syllable and 1 below the
        // line's top, is 6 wider than the syllable and 28 high. The syllable is drawn again
        // afterwards, as the mark covers the line's own text.
        const int pad = std::max(2, h / 10);
        const QRect mark(LineLeft + Arrow.X - pad, Arrow.Y + pad / 2, Layout.ShownWidth[size_t(k)] + 2 * pad, h - pad);
        painter.setPen(Qt::NoPen);
        painter.setBrush(pal.color(QPalette::Highlight));
        painter.drawRoundedRect(mark, pad, pad);
        painter.setPen(pal.color(QPalette::HighlightedText));
        draw(LineLeft + Arrow.X, Arrow.Y, Q(Layout.Shown[size_t(k)]));
    }
}

void TFormText::LayOutControls() {
    const int top = TabControl->sizeHint().height();
    TabControl->setGeometry(0, 0, width(), top);
    // Takes all the height below the tabs; the status bar, hidden by the constructor, is placed
    // over its last 20 pixels.
    ScrollBox->setGeometry(0, top, width(), height() - top);
    StatusBar->setGeometry(0, height() - 20, width(), 20);
    if (Song().TextsAreInitialised)
        ShowLines();
}

void TFormText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only noted here, so a drag that sends many resize events costs at most one layout per tick.
    MustResize = true;
}

bool TFormText::eventFilter(QObject* watched, QEvent* event) {
    // The wheel moves the lines; Ctrl and the wheel change the font.
    if (event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Each event counts one point whatever its size, 15 or 120; a purely sideways one
            // changes nothing but is still consumed.
            if (delta != 0)
                SetFontSize(FontSize() + (delta > 0 ? 1 : -1));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
