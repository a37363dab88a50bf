#include "UnitText.h"

#include "QtSupport.h"
#include "model/UnitMidiDefinitions.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QWheelEvent>

namespace {

// The drawing surface: the lines of the tab shown and the arrow.
class TLyricsImage : public QWidget {
public:
    explicit TLyricsImage(TFormText* owner) : QWidget(nullptr), owner_(owner) {
        setFont(QFont("Sans Serif", 10));
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent*) override { owner_->PaintImage(this); }

private:
    TFormText* owner_;
};

} // namespace

TFormText::TFormText(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("Midi Text");
    resize(802, 413);
    move(31, 97);
    // The theme's colours throughout: the lines are drawn on the palette's
    // text background, the tabs keep the window's colours.
    setFont(QFont("Sans Serif", 11));

    TabControl = new QTabBar(this);
    connect(TabControl, &QTabBar::currentChanged, this, &TFormText::TabControlChange);
    ScrollBox = new QScrollArea(this);
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setBackgroundRole(QPalette::Base);
    ImageText = new TLyricsImage(this);
    ImageText->resize(width() - 40, 0);
    ScrollBox->setWidget(ImageText);
    StatusBar = new QStatusBar(this);
    StatusBar->hide();
    for (QObject* o :
         {static_cast<QObject*>(this), static_cast<QObject*>(ScrollBox->viewport()), static_cast<QObject*>(ImageText)})
        o->installEventFilter(this);

    Timer = new QTimer(this);
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, &TFormText::TimerTimer);
    Timer->start();
    MustResize = true;
}

void TFormText::TimerTimer() {
    // 1, 2. The arrow follows the note-ons played since the last tick.
    const int track = SelectedTab >= 0 && SelectedTab < Layout.TabCount ? Layout.TabTrack[SelectedTab] : -1;
    bool moved = false;
    const int text = FollowLyrics(Arrow, Layout, track, moved);
    if (moved)
        ImageText->update();
    // 3. The tab strip shows the tab whose lines are drawn.
    if (SelectedTab < TabControl->count() && TabControl->currentIndex() != SelectedTab) {
        const QSignalBlocker block(TabControl);
        TabControl->setCurrentIndex(SelectedTab);
    }
    // 4, 5. Layout of the controls, drawing of the lines.
    if (MustResize) {
        LayOutControls();
        MustResize = false;
    }
    if (MustPaint) {
        ShowLines();
        MustPaint = false;
    }
    // 6. Scrolling towards the text that comes next.
    QScrollBar* bar = ScrollBox->verticalScrollBar();
    const int position = LyricsScrollPosition(text, bar->value(), height());
    if (position != bar->value())
        bar->setValue(position);
    // 7. Once per song: the layout.
    const TSystemState state = GetSystemState();
    if ((state == MidiUp || state == MidiPlaying || state == MidiPaused) && !Song().TextsAreInitialised) {
        const QFontMetrics metrics(ImageText->font());
        LayOutLyrics(Layout, width(), [&metrics](const std::string& s) { return metrics.horizontalAdvance(Q(s)); });
        const QSignalBlocker block(TabControl);
        while (TabControl->count() > 0)
            TabControl->removeTab(0);
        for (const std::string& caption : Layout.TabCaptions)
            TabControl->addTab(Q(caption));
        SelectedTab = 0;
        TabControl->setCurrentIndex(0);
        Song().TextsAreInitialised = true;
        MustPaint = true;
    }
}

void TFormText::ShowLines() {
    if (!Song().TextsAreInitialised)
        return;
    ImageText->resize(std::max(0, width() - 40), (Layout.LastLine + 1) * LyricsLineHeight);
    Arrow.X = 4;
    Arrow.Y = LyricsLineHeight;
    ImageText->update();
}

void TFormText::TabControlChange(int index) {
    if (!Song().TextsAreInitialised || index == SelectedTab || index < 0)
        return;
    SelectedTab = index;
    Arrow.X = 4;
    Arrow.Y = LyricsLineHeight;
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
    for (int i = 0; i <= Layout.LastLine; ++i) {
        const std::string& line = Layout.Line(track, i);
        if (!line.empty())
            painter.drawText(QRect(12, i * LyricsLineHeight, image->width() - 12, LyricsLineHeight),
                             Qt::AlignLeft | Qt::AlignTop, Q(line));
    }
    // The arrow: a triangle pointing up, its apex at (X + 10, Y + 15).
    for (int r = 0; r <= 7; ++r)
        painter.fillRect(Arrow.X + 10 - r, Arrow.Y + 15 + r, 2 * r + 1, 1, pal.color(QPalette::Text));
}

void TFormText::LayOutControls() {
    const int top = 2 * QFontMetrics(font()).height();
    TabControl->setGeometry(0, 0, width(), top);
    ScrollBox->setGeometry(0, top, width(), height() - top);
    StatusBar->setGeometry(0, height() - 20, width(), 20);
    if (SelectedTab < TabControl->count())
        TabControlChange(TabControl->currentIndex());
}

void TFormText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    MustResize = true;
}

bool TFormText::eventFilter(QObject* watched, QEvent* event) {
    // The wheel moves the lines one pixel; the scroll box scrolls as well.
    if (event->type() == QEvent::Wheel) {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        QScrollBar* bar = ScrollBox->verticalScrollBar();
        if (delta > 0)
            bar->setValue(bar->value() - 1);
        else if (delta < 0)
            bar->setValue(bar->value() + 1);
    }
    return QWidget::eventFilter(watched, event);
}
