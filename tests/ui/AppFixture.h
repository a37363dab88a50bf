// Creates the program's windows as the program entry does, with a capture
// sink in place of the synthesizer, and drives their timers by hand.
#pragma once

#include "playback/CaptureSink.h"
#include "support/SmfBytes.h"
#include "ui/UnitManual.h"
#include "ui/UnitMessage.h"
#include "ui/UnitMidiGui.h"
#include "ui/UnitMidiMixer.h"
#include "ui/UnitText.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

struct TestApp {
    std::unique_ptr<TFormMessage> message;
    std::unique_ptr<TFormMidiGui> main;
    std::unique_ptr<TFormMidiMixer> mixer;
    std::unique_ptr<TFormManual> manual;
    std::unique_ptr<TFormText> text;
    int exitCode = -1;

    explicit TestApp(const QStringList& args) {
        if (!args.isEmpty()) {
            message = std::make_unique<TFormMessage>(args);
            main = std::make_unique<TFormMidiGui>(args);
        } else {
            main = std::make_unique<TFormMidiGui>(args);
            message = std::make_unique<TFormMessage>(args);
        }
        main->ExitProcess = [this](int code) { exitCode = code; };
        main->SetMessageWindow(message.get());
        mixer = std::make_unique<TFormMidiMixer>();
        manual = std::make_unique<TFormManual>();
        text = std::make_unique<TFormText>();
        main->SetMixerWindow(mixer.get());
        main->SetTextWindow(text.get());
        main->SetManualWindow(manual.get());
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            main->TimerTimer();
    }
    void MessageTick(int n = 1) {
        for (int i = 0; i < n; ++i)
            message->TimerTimer();
    }
    // A file trigger and the tick that loads it.
    void Load(const std::string& path) {
        main->FileTrigger(path);
        Tick();
    }
};

inline bool Has(const TCaptureSink& sink, const TCaptured& wanted) {
    for (const TCaptured& c : sink.Log())
        if (c == wanted)
            return true;
    return false;
}

class AppTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    TCaptureSink sink;

    void SetUp() override {
        char tmpl[] = "/tmp/velmora-app-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Song(const std::string& name, const Bytes& data) {
        const std::string path = (dir / name).string();
        WriteFile(path, data);
        return path;
    }
    // A song on channels 1 and 3 whose notes last long enough that the
    // player never reaches its end during a test.
    std::string LongSong(const std::string& name = "long.mid") {
        return Song(name, Header(0, 1, 96) +
                              Track(Ev(0, {0xC0, 5}) + Ev(0, {0x90, 60, 100}) + Ev(0, {0x92, 40, 100}) +
                                    Ev(96 * 2000, {0x80, 60, 0}) + Ev(0, {0x82, 40, 0})));
    }
};
