// MusicXML scores: the whole file is converted into an image through the
// loader, and the image is decoded and merged.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Load(fuzz::WriteInput("score.musicxml", data, size));
    if (Song().MidiEventIndexIn.load() < 0 || Song().MidiEventIndexIn.load() > int32_t(Song().MidiEvents.size()))
        __builtin_trap();
    return 0;
}
