// Standard MIDI Files: the loader copies the input into the image, the
// decoder walks it and the tracks are merged, as for a song opened by a user.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Load(fuzz::WriteInput("song.mid", data, size));
    // The play table never holds more entries than it has.
    if (Song().MidiEventIndexIn.load() < 0 || Song().MidiEventIndexIn.load() > int32_t(Song().MidiEvents.size()))
        __builtin_trap();
    // Every SysEx event names a whole message of the pool, F0 to F7.
    for (int32_t i = 0; i < Song().MidiEventIndexIn.load(); ++i) {
        if (!IsSysExEvent(Song().MidiEvents[i]))
            continue;
        const std::string* m = SysExMessage(Song().MidiEvents[i]);
        if (!m || m->size() < 2 || uint8_t(m->front()) != 0xF0 || uint8_t(m->back()) != 0xF7)
            __builtin_trap();
    }
    return 0;
}
