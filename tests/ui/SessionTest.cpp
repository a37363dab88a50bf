// A user's session with the real player thread: every change made in the
// windows is heard in the message stream the synthesizer gets.
#include "AppFixture.h"
#include "playback/UnitMidiPlay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>

#include <chrono>
#include <functional>
#include <thread>

using SessionTest = AppTest;

namespace {

// Waits until a message after position `from` of the sink's log satisfies
// the predicate; the status timer ticks meanwhile.
bool HeardAfter(TestApp& app, const TCaptureSink& sink, size_t from,
                const std::function<bool(const TCaptured&)>& pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        const std::vector<TCaptured> log = sink.Log();
        for (size_t i = from; i < log.size(); ++i)
            if (!log[i].reset && pred(log[i]))
                return true;
        app.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

TEST_F(SessionTest, ChangesInTheWindowsReachTheSynthesizer) {
    Bytes events;
    for (int i = 0; i < 400; ++i) {
        const uint8_t on = i % 2 ? 0x92 : 0x90, key = i % 2 ? 48 : 60;
        events = events + Ev(i ? 12 : 0, {on, key, 64}) + Ev(12, {uint8_t(on - 0x10), key, 0});
    }
    TestApp app({QString::fromStdString(Song("session.mid", Header(0, 1, 96) + Track(events)))});
    app.Tick();
    app.mixer->TimerTimer();
    TFormMidiGui& w = *app.main;
    w.SpinTempoProcent->setValue(200);
    w.ApplyFields();
    app.Tick();
    w.BitBtnPlayClick();
    ASSERT_TRUE(HeardAfter(app, sink, 0,
                           [](const TCaptured& m) { return m.status == 0x90 && m.data1 == 60 && m.data2 == 64; }));

    // Mute channel 3 once it sounds: its sounding notes are cut, its note ons
    // go out as note offs.
    ASSERT_TRUE(HeardAfter(app, sink, 0, [](const TCaptured& m) { return m.status == 0x92 && m.data2 == 64; }));
    size_t mark = sink.Log().size();
    w.CheckBoxes[3]->setChecked(false);
    EXPECT_TRUE(HeardAfter(app, sink, mark,
                           [](const TCaptured& m) { return m.status == 0xB2 && m.data1 == 120 && m.data2 == 0; }));
    EXPECT_TRUE(HeardAfter(app, sink, mark,
                           [](const TCaptured& m) { return m.status == 0x82 && m.data1 == 48 && m.data2 == 64; }));
    mark = sink.Log().size();
    EXPECT_TRUE(HeardAfter(app, sink, mark, [](const TCaptured& m) { return m.status == 0x90; }));
    for (size_t i = mark; i < sink.Log().size(); ++i)
        EXPECT_NE(sink.Log()[i].status, 0x92);

    // Another instrument, a pan position, a transposition, a fader.
    mark = sink.Log().size();
    w.ComboBoxes[1]->setCurrentIndex(3);
    EXPECT_TRUE(HeardAfter(app, sink, mark, [](const TCaptured& m) { return m.status == 0xC0 && m.data1 == 68; }));
    mark = sink.Log().size();
    w.PanSliders[1]->setValue(20);
    EXPECT_TRUE(HeardAfter(app, sink, mark,
                           [](const TCaptured& m) { return m.status == 0xB0 && m.data1 == 10 && m.data2 == 20; }));
    mark = sink.Log().size();
    w.SpinTranspose->setValue(2);
    w.ApplyFields();
    EXPECT_TRUE(HeardAfter(app, sink, mark, [](const TCaptured& m) { return m.status == 0x90 && m.data1 == 62; }));
    mark = sink.Log().size();
    app.mixer->TrackBars[1]->setValue(32);
    EXPECT_TRUE(HeardAfter(app, sink, mark,
                           [](const TCaptured& m) { return m.status == 0xB0 && m.data1 == 7 && m.data2 == 50; }));

    // Pause silences and holds the position; Stop goes back to the start.
    w.BitBtnPauseClick();
    MidiPlayWaitBatchEnd();
    const int32_t held = MidiEventIndexOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(MidiEventIndexOut.load(), held);
    w.BitBtnStopClick();
    EXPECT_EQ(MidiEventIndexOut.load(), 0);
}
