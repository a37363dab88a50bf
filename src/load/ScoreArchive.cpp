#include "ScoreArchive.h"

#include "model/UnitMidiDefinitions.h"

#include <zip.h>

#include <cstdio>
#include <cstdlib>

namespace {

// An archive entry name that stays inside the output folder: relative, and
// no ".." among its components.
bool SafeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

std::string ScoreExtractionFolder() {
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile)
        return std::string(profile) + "/Xml";
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        cache = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        cache = std::string(home) + "/.cache";
    else
        cache = "/tmp";
    return cache + "/org.velmora.Velmora/Xml";
}

bool ExtractScoreArchive(const std::string& path, const std::string& folder) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    bool extracted = archive != nullptr && ForceDirectories(folder);
    if (archive) {
        zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; extracted && i < count; ++i) {
            const char* entry = zip_get_name(archive, zip_uint64_t(i), 0);
            // Entries that would land outside the output folder are skipped.
            if (!entry || !SafeEntryName(entry))
                continue;
            std::string target = folder + "/" + entry;
            if (target.back() == '/') {
                extracted = ForceDirectories(target.substr(0, target.size() - 1));
                continue;
            }
            size_t slash = target.find_last_of('/');
            if (!ForceDirectories(target.substr(0, slash))) {
                extracted = false;
                break;
            }
            zip_file_t* in = zip_fopen_index(archive, zip_uint64_t(i), 0);
            FILE* out = in ? std::fopen(target.c_str(), "wb") : nullptr;
            if (!in || !out) {
                extracted = false;
            } else {
                char buf[65536];
                zip_int64_t n;
                while ((n = zip_fread(in, buf, sizeof buf)) > 0)
                    std::fwrite(buf, 1, size_t(n), out);
                if (n < 0)
                    extracted = false;
            }
            if (out)
                std::fclose(out);
            if (in)
                zip_fclose(in);
        }
        zip_discard(archive);
    }
    return extracted;
}
