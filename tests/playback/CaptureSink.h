// A test double for the synthesizer: records every message and every reset
// the audio glue hands it, in order. Installed in place of FluidSynth for the
// lifetime of the object.
#pragma once

#include "playback/MidiOut.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

struct TCaptured {
    bool reset = false;
    std::string bank; // a reset's path, "" for none
    uint8_t status = 0, data1 = 0, data2 = 0, data3 = 0;
    std::string other; // a SysEx message ("F0 .. F7") or a mode ("mode GS 0200"), else ""

    bool operator==(const TCaptured&) const = default;
};

inline TCaptured Msg(uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0, uint8_t data3 = 0) {
    return TCaptured{false, "", status, data1, data2, data3, {}};
}

inline TCaptured SysExMsg(const std::string& bytes) { return TCaptured{false, "", 0, 0, 0, 0, HexBytes(bytes)}; }

inline TCaptured ModeMsg(const TSynthMode& mode) {
    static const char* const names[] = {"GM", "GM2", "GS", "XG"};
    char text[32];
    std::snprintf(text, sizeof text, "mode %s %04X", names[mode.Standard], unsigned(mode.Drums));
    return TCaptured{false, "", 0, 0, 0, 0, text};
}

inline std::ostream& operator<<(std::ostream& os, const TCaptured& c) {
    char text[48];
    if (c.reset)
        return os << "reset(" << c.bank << ")";
    if (!c.other.empty())
        return os << c.other;
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", c.status, c.data1, c.data2, c.data3);
    return os << text;
}

class TCaptureSink : public TMidiOutSink {
public:
    TCaptureSink() { previous_ = MidiOutSetSink(this); }
    ~TCaptureSink() override { MidiOutSetSink(previous_); }

    void Reset(const char* path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(TCaptured{true, path ? path : "", 0, 0, 0, 0, {}});
    }
    void ShortMsg(uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3) override {
        std::function<void(const TCaptured&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back(Msg(status, data1, data2, data3));
            hook = hook_;
        }
        if (hook)
            hook(Msg(status, data1, data2, data3));
    }

    // Runs for every message, on the sending thread, after it is recorded:
    // lets a test act like the window thread in the middle of a batch. The
    // glue's lock is held: the hook may store values but must not send.
    void OnMessage(std::function<void(const TCaptured&)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }
    void SysEx(const std::string& message) override { Record(SysExMsg(message)); }
    void Mode(const TSynthMode& mode) override { Record(ModeMsg(mode)); }
    std::vector<TCaptured> Log() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.clear();
    }

private:
    void Record(const TCaptured& c) {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(c);
    }
    mutable std::mutex mutex_;
    std::vector<TCaptured> log_;
    std::function<void(const TCaptured&)> hook_;
    TMidiOutSink* previous_ = nullptr;
};
