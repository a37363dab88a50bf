// Standard MIDI Files: the loader copies the input into the image, the
// decoder walks it and the tracks are merged, as for a song opened by a user.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Load(fuzz::WriteInput("song.mid", data, size));
    // The play table never holds more entries than it has.
    if (MidiEventIndexIn.load() < 0 || MidiEventIndexIn.load() > MidiEventsMax)
        __builtin_trap();
    return 0;
}
