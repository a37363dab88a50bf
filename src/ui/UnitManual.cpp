#include "UnitManual.h"

#include "model/SongOptions.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

QStringList ManualLines() {
    return {
        "Manual for Velmora",
        "1. To select a Midi- or Music XML file:",
        "    Use File->Open and select a file. The files must be in the music-directory or download-directory",
        "    or",
        "    Drag and drop the file into the window",
        "2. The three buttons are used to start and stop playing. The button with a down arrow is used to",
        "    set a mark. When a mark is set a circle appears. Pressing this will make the tune circle. Pressing",
        "    the button again will jump out of the circle and continue",
        "3. The checkmarks select which tracks are played.",
        "4. The dropdown boxes select an instrument for each or the original instrument, that the midi file",
        "    specifies.",
        "5. The panorama buttons to the right define from where the sound comes - from  left to right",
        "6. The tempo may be set in percent of the original tempo. Value 10% to 1000%",
        "7. The tune may be transposed. Positive values are up and negative are down. The step is",
        "    half notes",
        "8. If text is included, a menu item \"Text\" will show the text of the song",
        "",
        "9. Alternative soundfont:",
        "Create a directory called Velmora in " + QString::fromStdString(DataHome()) + "/sounds/sf2",
        "Place your favorite sf2-file there, e.g. the free font FluidR3_GM.sf2",
        "",
        "Report problems to the Velmora developers: support@velmora.org",
        "(Describe step by step how to reproduce the problem",
        " and please attach the Midi/Music Xml-file)",
    };
}

TFormManual::TFormManual(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle("Velmora Manual");
    setGeometry(128, 177, 765, 324);
    MemoManual = new QPlainTextEdit(this);
    MemoManual->setReadOnly(true);
    MemoManual->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoManual->clear();
    for (const QString& line : ManualLines())
        MemoManual->appendPlainText(line);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MemoManual);
}
