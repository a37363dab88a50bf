// Score archives: the same bytes opened as a compressed MusicXML file (read
// in memory) and as a .mscz archive (unpacked into a fresh folder of the
// extraction folder, which the load removes again).
#include "FuzzSupport.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Load(fuzz::WriteInput("score.mxl", data, size));
    fuzz::Load(fuzz::WriteInput("score.mscz", data, size));
    // Nothing of an archive is written outside the extraction folder.
    for (const auto& entry : std::filesystem::directory_iterator(fuzz::Folder())) {
        const std::string name = entry.path().filename().string();
        if (name != "score.mxl" && name != "score.mscz" && name != "data" && name != "cache")
            __builtin_trap();
    }
    return 0;
}
