/*
 * Runs the small status window through its two forms: a bare "Starting" or "Loading" text set up
 * by Create, and a report with buttons set up by ErrorMessage. A timer polls the system state ten
 * times a second and hides or shows the window accordingly. The counters Errors and Notices link
 * the two: while either is not zero the window stays up over a playing song, and closing it sets
 * both to zero. An event filter on the parent keeps the window centred over it and in front.
 */
#include "UnitMessage.h"

#include "Placement.h"
#include "QtSupport.h"
#include "control/Reports.h"
#include "control/SongControl.h"
#include "model/UnitMidiDefinitions.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TFormMessage::TFormMessage(const QStringList& args, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), Args(args) {
    setAcceptDrops(true);
    QFont font("Arial", 12);
    setFont(font);

    LabelMessage = new QLabel("Please wait", this);
    LabelMessage->setWordWrap(true);
    LabelMessage->setAlignment(Qt::AlignCenter);
    LabelMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    DetailsButton = new QToolButton(this);
    DetailsButton->setText("Details");
    DetailsButton->setCheckable(true);
    DetailsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    DetailsButton->setArrowType(Qt::RightArrow);
    connect(DetailsButton, &QToolButton::toggled, this, &TFormMessage::ShowDetails);
    Details = new QPlainTextEdit(this);
    Details->setReadOnly(true);
    Details->setFont(QFont("Sans Serif", 10));
    Details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Details->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Details->setAccessibleName("Details");
    ButtonOk = new QPushButton("OK", this);
    ButtonOk->setDefault(true);
    connect(ButtonOk, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DetailsButton);
    buttons->addStretch();
    buttons->addWidget(ButtonOk);
    auto* layout = new QVBoxLayout(this);
    // The window takes its size from its contents and cannot be resized by hand, so the fixed
    // widths set in FitLabel and the hiding of Details decide how large it is.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(18, 18, 18, 12);
    layout->addWidget(LabelMessage);
    layout->addWidget(Details);
    layout->addLayout(buttons);

    // A window manager keeps a tool window above its main window; without
    // one (a bare X server) it is raised again once the main window shows.
    if (parent)
        parent->installEventFilter(this);

    Timer = new QTimer(this);
    // The tick length also sets how long the window stays at least: TimerTimer wants ten ticks,
    // about one second.
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, &TFormMessage::TimerTimer);
    Timer->start();

    // Start-up: is there a song to load?
    if (!Args.isEmpty() && FileExists(S(Args[0])))
        FileName = S(Args[0]);
    // Runs after FileName is set, because Create falls back to FileName for the name it shows when
    // no load has been asked for yet.
    Create();
    if (!Args.isEmpty() && FileExists(FileName))
        RequestSongLoad();
    // The opposite of the condition above: with no argument or no such file there is nothing to
    // load, and the window Create has just shown is hidden again.
    if (Args.isEmpty() || !FileExists(FileName)) {
        SetSystemState(MidiNoFile);
        hide();
    }
}

void TFormMessage::FitLabel(const QString& text) {
    // With an average character of 8 pixels the text may grow to 360 before it wraps. If the
    // sample string measures 175, the least width is 245: a text of 100 pixels gets 245, one of
    // 300 gets 324 and one of 1000 gets 360. Should the least width exceed the wrapping width, the
    // least width wins.
    const QFontMetrics fm(LabelMessage->font());
    const int wrap = fm.averageCharWidth() * 45;
    const int least = (fm.horizontalAdvance("Version 0.99999 Build xxx") * 7) / 5;
    LabelMessage->setFixedWidth(
        std::max(least, std::min(wrap, fm.horizontalAdvance(text) + 3 * fm.averageCharWidth())));
    Details->setFixedSize(LabelMessage->width(), fm.height() * 5);
}

void TFormMessage::ShowDetails(bool shown) {
    DetailsButton->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    Details->setVisible(shown);
}

void TFormMessage::ShowOverMainWindow() {
    // Each time it says something new: centred over the main window (over
    // the screen while the main window is not on it yet), above it.
    if (parentWidget())
        CentreOn(this, parentWidget());
    show();
}

void TFormMessage::Create() {
    // TimerTimer will not hide the window for a loaded song until MidiVisible is true again and
    // ten new ticks have passed, so a quickly loaded song does not make the window flash.
    MidiVisible = false;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 32));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    ShowTicks = 0;
    // The song asked for (while a song is up, FileName names that one).
    SongName = SongLoadAsked() ? RequestedSongPath() : FileName;
    // The version the program has (the same as --version and About).
    setWindowTitle("Velmora " VELMORA_VERSION);
    QString text = "Starting";
    if (!Args.isEmpty() || !SongName.empty())
        text = "Loading: " + Q(ExtractFileName(SongName));
    LabelMessage->setText(text);
    FitLabel(text);
    // While loading there is nothing to answer.
    DetailsButton->hide();
    ButtonOk->hide();
    DetailsButton->setChecked(false);
    // Called directly because setChecked emits toggled only on a change: on the first run the
    // button is unchecked already, and Details would stay visible.
    ShowDetails(false);
    ShowOverMainWindow();
}

void TFormMessage::ErrorMessage(const QString& caption, const QString& text) {
    // SongName is preferred since FileName may still name the song that was up before the failed
    // request.
    const TPlainReport plain = PlainReport(S(caption), S(text), SongName.empty() ? FileName : SongName);
    LabelMessage->setText(Q(plain.Line));
    Details->setPlainText(text);
    setWindowTitle(caption);
    // Measures the plain line, not the technical text, so it has to follow the label's change.
    FitLabel(LabelMessage->text());
    DetailsButton->show();
    ButtonOk->show();
    // A report the plain line does not explain shows its text at once.
    DetailsButton->setChecked(!plain.Known);
    ShowDetails(!plain.Known);
    ShowOverMainWindow();
    activateWindow();
    raise();
    // With the focus on OK, the space bar dismisses the report too.
    ButtonOk->setFocus();
}

void TFormMessage::TimerTimer() {
    // Stops at 10, which is all the test below needs; Create starts the count again.
    if (ShowTicks < 10)
        ++ShowTicks;
    const TSystemState state = GetSystemState();
    if ((state == MidiUp || state == MidiPlaying) && Errors == 0 && Notices == 0 && ShowTicks >= 10 && MidiVisible)
        hide();
    if (state == MidiNoFile) {
        LabelMessage->setText("No File " + (Args.isEmpty() ? QString() : Args[0]));
        hide();
    }
    if (state == MidiStarting) {
        // A window closed during start-up comes back on the next tick, as long as the state is
        // still MidiStarting.
        if (!isVisible())
            ShowOverMainWindow();
        activateWindow();
    }
}

bool TFormMessage::eventFilter(QObject* watched, QEvent* event) {
    // Over the main window as it comes up and is placed by the window
    // manager, and as it grows or shrinks for the song it loaded.
    if (watched == parentWidget() && event->type() == QEvent::Show)
        SinceMainShown.start();
    // A move 400 ms after the main window was shown counts as its placement and is followed; one
    // after 2000 ms is left alone, so the message does not chase a window the user drags. Before
    // the first show the clock is not valid and moves are ignored.
    const bool settling = SinceMainShown.isValid() && SinceMainShown.elapsed() < MainSettlesMs;
    // A change of size is followed at any time, without the limit that applies to moves.
    if (watched == parentWidget() && isVisible() && event->type() == QEvent::Resize)
        CentreOn(this, parentWidget());
    // The centring waits for the event loop, so that the main window has finished handling its
    // event. Visibility is tested again inside, as the message may have been hidden in between.
    if (watched == parentWidget() && isVisible() &&
        (event->type() == QEvent::Show || (event->type() == QEvent::Move && settling)))
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && parentWidget())
                CentreOn(this, parentWidget());
        });
    // Raising is put off as well: done at once, it could be undone by the main window coming to
    // the front.
    if (watched == parentWidget() && (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate))
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                raise();
        });
    // The parent's events are only watched, never swallowed; the main window still handles them.
    return QWidget::eventFilter(watched, event);
}

void TFormMessage::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    // Goes through closeEvent like the OK button, so the counters are cleared on this path too.
    case Qt::Key_Enter: close(); break;
    default: QWidget::keyPressEvent(event);
    }
}

void TFormMessage::dragEnterEvent(QDragEnterEvent* event) { AcceptFileDrag(event); }

void TFormMessage::dropEvent(QDropEvent* event) {
    // Calling an empty std::function throws, and the handler is set from outside after
    // construction.
    if (OnDropFiles)
        OnDropFiles(LocalPaths(event->mimeData()->urls()));
    event->acceptProposedAction();
}

void TFormMessage::closeEvent(QCloseEvent* event) {
    // Closing a visible window only hides it and refuses the event, so the same window can serve
    // the next report. A close that reaches it while hidden is accepted and sets MidiShallClose.
    if (isVisible()) {
        hide();
        event->ignore();
    } else {
        MidiShallClose = true;
        event->accept();
    }
    // Cleared in both cases: a count left over would keep TimerTimer from hiding the window after
    // the next song has loaded.
    Errors = 0;
    Notices = 0;
}
