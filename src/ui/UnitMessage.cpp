#include "UnitMessage.h"

#include "QtSupport.h"
#include "model/UnitMidiDefinitions.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QTimer>

TFormMessage::TFormMessage(const QStringList& args, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), Args(args) {
    setAcceptDrops(true);
    resize(320, 89);
    move(67, 27);
    LabelMessage = new QLabel("Please wait", this);
    LabelMessage->move(48, 24);
    Timer = new QTimer(this);
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, &TFormMessage::TimerTimer);
    Timer->start();

    // Start-up: is there a song to load?
    if (!Args.isEmpty() && FileExists(Args[0].toStdString()))
        FileName = Args[0].toUtf8().toStdString();
    Create();
    if (Args.isEmpty() || !FileExists(FileName)) {
        SetSystemState(MidiNoFile);
        hide();
    }
}

void TFormMessage::Create() {
    show();
    SetSystemState(MidiStarting);
    MidiVisible = false;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 32));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    ShowTicks = 0;
    setWindowTitle("Velmora 1.81 Build 000L");
    QString text = "Starting";
    if (!Args.isEmpty() || !FileName.empty())
        text = "Loading: " + Q(ExtractFileName(FileName));
    LabelMessage->setText(text);
    QFont font("Arial", 12);
    LabelMessage->setFont(font);
    setFont(font);

    const QFontMetrics fm(font);
    int w = fm.horizontalAdvance(text);
    const int h = fm.height();
    int width = (w * 7) / 5;
    const int v = fm.horizontalAdvance("Version 0.99999 Build xxx");
    if ((v * 7) / 5 > width) {
        width = (v * 7) / 5;
        w = v;
    }
    LabelMessage->adjustSize();
    LabelMessage->move(width / 2 - w / 2, 24);
    resize(width, h * 4);
}

void TFormMessage::ErrorMessage(const QString& caption, const QString& text) {
    LabelMessage->setText(text);
    setWindowTitle(caption);
    const QFontMetrics fm(LabelMessage->font());
    int w = fm.horizontalAdvance(text);
    const int h = fm.height();
    int width = (w * 9) / 8 + this->width() / 10;
    const int v = fm.horizontalAdvance("1.81 Build 000L");
    if ((v * 9) / 8 > width) {
        width = (v * 9) / 8 + width / 10;
        w = v;
    }
    LabelMessage->adjustSize();
    LabelMessage->move(width / 2 - w / 2, 24);
    resize(width, h * 4);
    show();
    activateWindow();
    raise();
}

void TFormMessage::TimerTimer() {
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
        show();
        activateWindow();
    }
}

void TFormMessage::DropFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    FileName = paths[0].toUtf8().toStdString();
    Create();
    SetSystemState(MidiStarting);
    if (paths.size() > 1 && !FileExists(FileName)) {
        SetSystemState(MidiNoFile);
        hide();
    }
}

void TFormMessage::dragEnterEvent(QDragEnterEvent* event) { AcceptFileDrag(event); }

void TFormMessage::dropEvent(QDropEvent* event) {
    DropFiles(LocalPaths(event->mimeData()->urls()));
    event->acceptProposedAction();
}

void TFormMessage::closeEvent(QCloseEvent* event) {
    if (isVisible()) {
        hide();
        event->ignore();
    } else {
        MidiShallClose = true;
        event->accept();
    }
    Errors = 0;
    Notices = 0;
}
