// The message window: a report's plain line, its details, the ways to close
// it, its width, and its place above the main window.
#include "AppFixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

#include <fstream>
#include <functional>

using MessageWindowTest = AppTest;

namespace {

const Bytes Garbage{0x17, 0x99, 'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'};

void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

} // namespace

TEST_F(MessageWindowTest, OkEscAndEnterCloseAReport) {
    TestApp app({});
    app.Tick();
    const std::string bad = Song("bad.mid", Garbage);
    const struct {
        const char* way;
        std::function<void(TFormMessage*)> close;
    } ways[] = {
        {"OK", [](TFormMessage* m) { m->ButtonOk->click(); }},
        {"Esc", [](TFormMessage* m) { Key(m, Qt::Key_Escape); }},
        {"Return", [](TFormMessage* m) { Key(m, Qt::Key_Return); }},
        {"Enter", [](TFormMessage* m) { Key(m, Qt::Key_Enter); }},
    };
    // While a song loads the window names the program's real version.
    app.main->FileTrigger(bad);
    EXPECT_EQ(app.message->windowTitle().toStdString(), "Velmora " VELMORA_VERSION);
    app.Tick();
    for (const auto& w : ways) {
        app.Load(bad);
        ASSERT_FALSE(app.message->isHidden()) << w.way;
        EXPECT_EQ(app.message->LabelMessage->text(), "bad.mid is not a MIDI file or a MusicXML score");
        EXPECT_TRUE(app.message->Details->isHidden()); // known: the details wait for a click
        EXPECT_TRUE(app.message->Details->toPlainText().startsWith("Assert Failed: Header not found ("));
        EXPECT_FALSE(app.message->ButtonOk->isHidden());
        w.close(app.message);
        EXPECT_TRUE(app.message->isHidden()) << w.way;
        EXPECT_EQ(Errors, 0) << w.way;
        EXPECT_FALSE(app.main->isHidden()) << w.way; // the program goes on
    }
    app.message->DetailsButton->click();
    EXPECT_FALSE(app.message->Details->isHidden());
}

TEST_F(MessageWindowTest, ALongReportWrapsAtAReadableWidth) {
    TestApp app({});
    app.Tick();
    const std::string deep = (dir / std::string(120, 'd')).string();
    std::filesystem::create_directories(deep);
    // Ends inside the part list: the converter's long "ended in state" text
    // with the whole path.
    std::ofstream(deep + "/little.xml") << "<?xml version=\"1.0\"?>\n<score-partwise version=\"4.0\">\n<part-list>";
    app.Load(deep + "/little.xml");
    ASSERT_FALSE(app.message->isHidden());
    EXPECT_EQ(app.message->LabelMessage->text(), "little.xml could not be read as a MusicXML score");
    EXPECT_TRUE(app.message->Details->toPlainText().contains("ended in state"));
    const int em = QFontMetrics(app.message->LabelMessage->font()).averageCharWidth();
    EXPECT_LE(app.message->width(), 60 * em);
    EXPECT_LT(app.message->width(), 700);

    // Not known: shown with the details open, the window as narrow.
    app.message->close();
    const QString text = "Something quite new happened " + QString(300, 'x') + " and more words after it";
    app.message->ErrorMessage("Error Message", text);
    EXPECT_EQ(app.message->LabelMessage->text(), "Velmora ran into a problem with little.xml");
    EXPECT_FALSE(app.message->Details->isHidden());
    EXPECT_EQ(app.message->Details->toPlainText(), text);
    EXPECT_LE(app.message->width(), 60 * em);
}

TEST_F(MessageWindowTest, ItStaysAboveTheMainWindowFromTheStart) {
    const std::string song = LongSong("tune.mid");
    TestApp app({QString::fromStdString(song)});
    // Shown while the song loads, before the main window is.
    EXPECT_FALSE(app.message->isHidden());
    EXPECT_EQ(app.message->parentWidget(), app.main);
    EXPECT_TRUE(app.message->isWindow());
    EXPECT_EQ(app.message->windowType(), Qt::Tool);
    app.main->show();
    ASSERT_NE(app.message->windowHandle(), nullptr);
    EXPECT_EQ(app.message->windowHandle()->transientParent(), app.main->windowHandle());
}

TEST_F(MessageWindowTest, ItOpensCentredOnTheMainWindow) {
    TestApp app({});
    app.Tick();
    app.main->resize(500, 300);
    app.main->move(60, 300);
    app.main->show();
    const auto offCentre = [&app] {
        return (app.message->frameGeometry().center() - app.main->frameGeometry().center()).manhattanLength();
    };
    // While a song loads, and for the report it ends with (a wider window).
    app.main->FileTrigger(Song("bad.mid", Garbage));
    EXPECT_LE(offCentre(), 2);
    app.Tick();
    ASSERT_FALSE(app.message->isHidden());
    EXPECT_LE(offCentre(), 2);
    // Over the main window wherever that is: a report after it moved.
    app.message->close();
    app.main->move(250, 100);
    app.main->ShowMessage("Error Message", "Assert Failed: something odd");
    EXPECT_LE(offCentre(), 2);
}
