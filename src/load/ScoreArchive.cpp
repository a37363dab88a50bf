/*
 * Reads zipped scores through libzip in two ways: unpacking an archive into a folder, where a
 * .mscx score can then be looked up, or reading a MusicXML score straight into memory. Both ways
 * start with Open, which refuses too many entries or a repeated name, and take their bytes through
 * ReadEntry, which limits the compression ratio and the running total of unpacked bytes. These
 * functions return an empty string on success and otherwise the reason as text.
 */
#include "ScoreArchive.h"

#include "model/UnitMidiDefinitions.h"

#include <zip.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// An open archive, discarded (never written) when it goes.
struct TArchive {
    zip_t* Zip = nullptr;
    TArchive() = default;
    // Two copies would discard the same handle twice, so the archive stays with one owner.
    TArchive(const TArchive&) = delete;
    TArchive& operator=(const TArchive&) = delete;
    ~TArchive() {
        if (Zip)
            zip_discard(Zip);
    }
};

// The first entry name that an earlier entry has too, or "".
std::string TwiceNamedEntry(zip_t* zip) {
    // Names are compared as the raw bytes stored in the archive, without conversion to UTF-8. An
    // insert that adds nothing means the name was there before.
    std::unordered_set<std::string> names;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char* name = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW); name && !names.insert(name).second)
            return name;
    return "";
}

std::string TwiceNamedReport(const std::string& name) { return "it holds two entries named " + name; }

// Opens the archive at path; "" or why it cannot be read.
std::string Open(const std::string& path, TArchive& archive) {
    int code = 0;
    // Without ZIP_CHECKCONS: archivers on macOS write local headers that
    // differ from the central directory in valid ways; the checks of our own
    // (entry names, count, sizes, ratio) stay.
    archive.Zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive.Zip) {
        if (code == ZIP_ER_EXISTS) {
            // Two entries share a name; read without the check, to name it.
            if (zip_t* unchecked = zip_open(path.c_str(), ZIP_RDONLY, nullptr)) {
                // The entry limit comes before the search here too, as the set of names grows with
                // the count.
                const std::string twice =
                    zip_get_num_entries(unchecked, 0) <= ArchiveEntriesMax ? TwiceNamedEntry(unchecked) : std::string();
                zip_discard(unchecked);
                if (!twice.empty())
                    return TwiceNamedReport(twice);
            }
        }
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // The message belongs to the error object, so it is copied before zip_error_fini releases
        // it.
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return text;
    }
    if (zip_get_num_entries(archive.Zip, 0) > ArchiveEntriesMax)
        return "it holds more than " + IntToStr(ArchiveEntriesMax) + " entries";
    // Which of two entries of one name is meant cannot be known.
    if (const std::string twice = TwiceNamedEntry(archive.Zip); !twice.empty())
        return TwiceNamedReport(twice);
    return "";
}

// An entry name that stays inside the folder it is unpacked into: relative,
// without backslashes and without ".." among its components.
bool SafeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos)
        return false;
    // Looks at one component at a time: "a/../b" is refused for its middle part, while "a..b"
    // passes because only a component of exactly two dots counts. The last component is checked as
    // well, so "a/.." is refused.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (end - start == 2 && name.compare(start, 2, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// An entry that a Unix archiver stored as a symbolic link.
bool SymbolicLink(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0)
        return false;
    // Unix archivers keep the file mode in the upper 16 bits: attributes 0xA1FF0000 give mode
    // 0120777, whose type bits are those of a link.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Reads entry index, handing its bytes to sink(data, length), which says
// whether it took them. total counts the bytes of every entry read so far.
// "" or why the entry cannot be read.
template <class Sink> std::string ReadEntry(zip_t* zip, zip_uint64_t index, int64_t& total, Sink&& sink) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, index, 0, &stat) != 0)
        return zip_strerror(zip);
    // An unknown compressed size counts as 0 and is then raised to 1, so such an entry may still
    // unpack to ArchiveRatioMax bytes.
    const int64_t compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? int64_t(stat.comp_size) : 0;
    const int64_t allowed = ArchiveRatioMax * std::max<int64_t>(compressed, 1);
    const std::string tooCompressed = "an entry is compressed more than " + IntToStr(ArchiveRatioMax) + ":1";
    // A declared size that is too large is refused before anything is unpacked. The declaration
    // may be absent or too small, so the loop below counts the real bytes as well.
    if ((stat.valid & ZIP_STAT_SIZE) && int64_t(stat.size) > allowed)
        return tooCompressed;
    zip_file_t* in = zip_fopen_index(zip, index, 0);
    if (!in)
        return zip_strerror(zip);
    std::string error;
    char buffer[65536];
    int64_t length = 0;
    zip_int64_t n;
    while ((n = zip_fread(in, buffer, sizeof buffer)) > 0) {
        length += n;
        total += n;
        // Both limits are checked before the sink gets the block, so the block that crosses a
        // limit is not handed on; the blocks before it already were.
        if (total > ArchiveBytesMax)
            error = "it holds more than " + IntToStr(ArchiveBytesMax >> 20) + " MB";
        else if (length > allowed)
            error = tooCompressed;
        else if (!sink(buffer, size_t(n)))
            error = "an entry could not be written";
        if (!error.empty())
            break;
    }
    // n is 0 at the end of the entry and negative when reading fails, for example on a wrong
    // checksum. The text belongs to the open entry and has to be copied before zip_fclose.
    if (n < 0 && error.empty())
        error = zip_file_strerror(in);
    zip_fclose(in);
    return error;
}

std::string ReadEntryToString(zip_t* zip, zip_uint64_t index, int64_t& total, std::string& bytes) {
    // After an error, bytes holds whatever was read up to that point.
    bytes.clear();
    return ReadEntry(zip, index, total, [&](const char* data, size_t length) {
        bytes.append(data, length);
        return true;
    });
}

// The full-path of the first rootfile of a container.xml, or "".
std::string FirstRootFile(const std::string& container) {
    // "<rootfile" followed by a space, "/" or ">": not "<rootfiles>".
    size_t tag = container.find("<rootfile");
    // "<rootfile" is 9 characters long, so tag + 9 is the character after it; in "<rootfiles>"
    // that is "s", and the search goes on.
    while (tag != std::string::npos && tag + 9 < container.size() &&
           std::strchr(" \t\r\n/>", container[tag + 9]) == nullptr)
        tag = container.find("<rootfile", tag + 9);
    if (tag == std::string::npos)
        return "";
    const size_t end = container.find('>', tag);
    const std::string attributes = container.substr(tag, end == std::string::npos ? std::string::npos : end - tag);
    const size_t name = attributes.find("full-path");
    if (name == std::string::npos)
        return "";
    // The value may stand in either kind of quote and ends at the next one of the same kind, so
    // "a'b.xml" in double quotes keeps its apostrophe.
    const size_t open = attributes.find_first_of("\"'", name);
    if (open == std::string::npos)
        return "";
    const size_t close = attributes.find(attributes[open], open + 1);
    return close == std::string::npos ? "" : DecodeXmlEntities(attributes.substr(open + 1, close - open - 1));
}

} // namespace

std::string ScoreExtractionFolder() {
    // A variable that is set but empty counts as not set, here and below.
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

std::string NewExtractionFolder() {
    const std::string base = ScoreExtractionFolder();
    if (!ForceDirectories(base))
        return "";
    std::string pattern = base + "/score-XXXXXX";
    // mkdtemp replaces the six X's inside pattern itself and creates the folder, so each call gets
    // a folder of its own. The empty string returned on failure is what ExtractScoreArchive
    // reports as a folder that could not be made.
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string ExtractScoreArchive(const std::string& path, const std::string& folder) {
    TArchive archive;
    // The archive is opened before the folder is looked at, so an unreadable archive is the reason
    // given even when the folder is missing too. Files written before a later error stay in the
    // folder.
    if (std::string error = Open(path, archive); !error.empty())
        return error;
    if (folder.empty())
        return "a folder to unpack it into could not be made in \"" + ScoreExtractionFolder() + "\"";
    if (!ForceDirectories(folder))
        return "the folder \"" + folder + "\" could not be made";
    // One total runs through the whole loop, so ArchiveBytesMax limits the archive and not the
    // single entry.
    int64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(archive.Zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* entry = zip_get_name(archive.Zip, zip_uint64_t(i), 0);
        // Entries that would land outside the folder are skipped.
        if (!entry || !SafeEntryName(entry) || SymbolicLink(archive.Zip, zip_uint64_t(i)))
            continue;
        const std::string target = folder + "/" + entry;
        // A name ending in "/" is a folder entry and has no bytes to write.
        if (target.back() == '/') {
            if (!ForceDirectories(target.substr(0, target.size() - 1)))
                return "the folder \"" + target + "\" could not be made";
            continue;
        }
        // An archive need not list its folders, so the parent folders are made from the file's own
        // path.
        if (!ForceDirectories(target.substr(0, target.find_last_of('/'))))
            return "the folder for \"" + std::string(entry) + "\" could not be made";
        FILE* out = std::fopen(target.c_str(), "wb");
        if (!out)
            return "\"" + std::string(entry) + "\" could not be written";
        std::string error = ReadEntry(archive.Zip, zip_uint64_t(i), total, [&](const char* data, size_t length) {
            return std::fwrite(data, 1, length, out) == length;
        });
        // fclose writes out what is still buffered, so a full disk may show only here. It stands
        // first in the condition to close the file after a failed read too; the earlier error is
        // then kept.
        if (std::fclose(out) != 0 && error.empty())
            error = "\"" + std::string(entry) + "\" could not be written";
        if (!error.empty())
            return error;
    }
    return "";
}

std::string ReadCompressedScore(const std::string& path, std::string& bytes) {
    bytes.clear();
    TArchive archive;
    if (std::string error = Open(path, archive); !error.empty())
        return error;
    // The container and the score count towards the same total.
    int64_t total = 0;
    std::string score;
    // A missing container is no error: the index is negative and the search by file name below
    // takes over.
    const zip_int64_t container = zip_name_locate(archive.Zip, "META-INF/container.xml", 0);
    if (container >= 0) {
        std::string text;
        if (std::string error = ReadEntryToString(archive.Zip, zip_uint64_t(container), total, text); !error.empty())
            return error;
        score = FirstRootFile(text);
    }
    if (score.empty()) {
        const zip_int64_t count = zip_get_num_entries(archive.Zip, 0);
        // Takes the first .xml or .musicxml entry at the top level. Names with a "/" are passed
        // over, which also keeps META-INF/container.xml from being taken for the score.
        for (zip_int64_t i = 0; i < count && score.empty(); ++i) {
            const char* entry = zip_get_name(archive.Zip, zip_uint64_t(i), 0);
            const std::string name = entry ? entry : "";
            const std::string ext = LowerCase(ExtractFileExt(name));
            if (name.find('/') == std::string::npos && (ext == ".xml" || ext == ".musicxml"))
                score = name;
        }
    }
    if (score.empty())
        return "it holds no MusicXML score";
    // The name may come from the container, which can point to an entry the archive does not have.
    const zip_int64_t index = zip_name_locate(archive.Zip, score.c_str(), 0);
    if (index < 0)
        return "its score \"" + score + "\" is missing";
    return ReadEntryToString(archive.Zip, zip_uint64_t(index), total, bytes);
}

std::string FindMsczScore(const std::string& folder, const std::string& archivePath, std::string& score) {
    score.clear();
    const std::string archive = ExtractFileName(archivePath);
    // "Song.mscz" gives "Song.mscx": the extension's 5 characters are cut from the 9 and the new
    // one is added.
    const std::string named = archive.substr(0, archive.size() - ExtractFileExt(archive).size()) + ".mscx";
    std::vector<std::string> scores;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (LowerCase(ExtractFileExt(name)) == ".mscx" && FileExists(folder + "/" + name))
                scores.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives names in no set order; sorting keeps the list in the message the same from run
    // to run.
    std::sort(scores.begin(), scores.end());
    // The name has to match in case here. With "Song.mscz", a file "song.mscx" is not found by
    // name but is still taken below if it is the only score.
    if (std::find(scores.begin(), scores.end(), named) != scores.end()) {
        score = folder + "/" + named;
        return "";
    }
    if (scores.size() == 1) {
        score = folder + "/" + scores[0];
        return "";
    }
    std::string held;
    // Names at most five scores; with seven, the last two are replaced by the ellipsis.
    for (size_t i = 0; i < scores.size() && i < 5; ++i)
        held += (i > 0 ? ", " : "") + scores[i];
    if (scores.size() > 5)
        held += ", …";
    return "no " + named + " inside; it holds " + (scores.empty() ? std::string("no .mscx score") : held);
}
