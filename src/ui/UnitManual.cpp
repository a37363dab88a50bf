/*
 * Builds the help text as a list of lines and shows it in a read-only editor inside a tool window.
 * The constructor joins the lines once and hands them to the editor; after that, showing the
 * window only moves the view back to the top. ManualLines does not depend on the window and can be
 * called without one.
 */
#include "UnitManual.h"

#include "model/SongOptions.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

// Builds the list anew on each call. Keys, menu names, ranges and command-line options are plain
// literals with nothing tying them to the code that implements them, so a change there has to be
// repeated here by hand. Section numbers are typed in as well: a section inserted in the middle
// means renumbering those after it. Only the sound font directory is computed: if DataHome() gives
// /home/u/.local/share, the line ends in /home/u/.local/share/sounds/sf2.
QStringList ManualLines() {
    return {
        "Manual for Velmora",
        "",
        "Velmora plays Standard MIDI Files (.mid, .midi, karaoke .kar, RIFF MIDI .rmi) and MusicXML scores",
        "(.xml, .musicxml, compressed .mxl, and MuseScore .mscz files that hold one).",
        "",
        "1. Opening songs",
        "    File > Open... (Ctrl+O) opens one or more songs; you can also drop files onto the window.",
        "    File > Open Recent lists the songs played lately.",
        "    Several songs opened or dropped at once, or a playlist (.m3u), form the play queue: when a",
        "    song ends the next one follows. Ctrl+Right and Ctrl+Left go to the next and the previous song.",
        "",
        "2. Playing",
        "    Space plays and pauses. Stop goes back to the start, and so does Home.",
        "    Left and Right go back and forward 5 seconds; a click or drag on the bar goes anywhere.",
        "    The button with a down arrow sets a mark; set a second one and the part between them",
        "    repeats. Pressing the button again leaves the repeat and plays on.",
        "    The media keys of the keyboard and the desktop's media controls play, pause, stop and",
        "    change the song too.",
        "",
        "3. Channels",
        "    A check mark plays its channel; uncheck it to silence the channel.",
        "    The drop-down box gives the channel another instrument, or the one the song asks for.",
        "    The panorama slider places the channel's sound from left to right.",
        "    After a channel's name, in brackets: \"drums\" for a drum part, \"melodic\" for channel 10 when",
        "    the song makes it melodic, and the bank the song selects before the channel's first note.",
        "    The status bar names the song's standard (GM, GM2, GS or XG), read from its SysEx messages",
        "    and banks; Options > Song's Standard chooses another for the song, and the song keeps it.",
        "    Tempo sets the speed in percent of the song's (10% to 1000%); Transpose moves the song up",
        "    or down in half notes.",
        "",
        "4. Mixer (M)",
        "    View > Mixer shows a main level and a level for each channel, from 0% to 200%. A level",
        "    sets its channel's loudness at once, notes that already sound included.",
        "    The slider with the speaker beside the transport sets how loud Velmora plays, apart from",
        "    the song and the mixer; it is kept for the next start. An export keeps the song's level.",
        "",
        "5. Lyrics (T)",
        "    A song with lyrics or texts gets the menu item \"Text\": it shows the words, with an arrow",
        "    at the words being sung.",
        "",
        "6. Export",
        "    File > Export MIDI... writes the song as a MIDI file (a score as converted).",
        "    File > Export Audio... renders the song with its settings into a WAV, FLAC or Ogg Vorbis",
        "    file; the file name follows the type chosen, and the status bar says when it is done.",
        "    Without the window: velmora --export-audio OUT.flac SONG (or --export-midi OUT.mid SONG).",
        "",
        "7. Keys",
        "    Space          play or pause",
        "    Ctrl+O         open songs",
        "    Ctrl+Q         quit",
        "    F1             this manual",
        "    M              the mixer",
        "    T              the lyrics",
        "    Esc            close Velmora (the song's settings are saved)",
        "    Home           back to the start",
        "    Left, Right    back or forward 5 seconds",
        "    Ctrl+Left      the previous song of the queue",
        "    Ctrl+Right     the next song of the queue",
        "",
        "8. Settings",
        "    Each song's channels, instruments, levels, tempo and transposition are kept for the next",
        "    time it is played.",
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

// Qt::Tool makes this a window of its own even though it has a parent; the parent still owns it
// and deletes it.
TFormManual::TFormManual(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle("Velmora Manual");
    setGeometry(128, 177, 765, 480);
    MemoManual = new QPlainTextEdit(this);
    // Read-only still lets the user select and copy text, such as a command line or the directory.
    MemoManual->setReadOnly(true);
    // Lines longer than the window are wrapped, so a long data directory or a narrowed window
    // needs no sideways scrolling.
    MemoManual->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The text is fixed from here on: a window that exists already does not follow a later change
    // of what ManualLines returns. Joining puts a line break between entries only, so an empty
    // entry becomes a blank line and none is added after the last.
    MemoManual->setPlainText(ManualLines().join('\n'));
    // The layout makes the editor follow the window's size; without it the editor would keep its
    // initial small size in the corner. The zero margins let it reach the window's edges.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MemoManual);
}

// Closing merely hides the window, as it is not set to be deleted on close, so the editor would
// otherwise come back where the reader left it. Restoring a minimized window can bring a show
// event too and then also returns to the top.
void TFormManual::showEvent(QShowEvent* event) {
    // Each opening starts at the top.
    MemoManual->moveCursor(QTextCursor::Start);
    // Moves the scroll position to the cursor, which stands at the start now.
    MemoManual->ensureCursorVisible();
    QWidget::showEvent(event);
}
