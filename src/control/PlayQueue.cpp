#include "PlayQueue.h"

#include "model/FileRead.h"
#include "model/FileReplace.h"
#include "model/UnitMidiDefinitions.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Works on the text alone once the path is absolute: links are not followed and the file need not
// exist. "/a/./b/../c/" becomes "/a/c/" and then, without its last slash, "/a/c"; a lone "/" keeps
// its slash.
std::string NormalisedPath(const std::string& path) {
    if (path.empty())
        return path;
    std::error_code error;
    fs::path p = fs::absolute(fs::path(path), error);
    // Without a current folder to build on, the path is still normalised, but stays relative.
    if (error)
        p = fs::path(path);
    std::string normal = p.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

// ---------------------------------------------------------------- the queue

int TPlayQueue::Add(const std::vector<TQueueEntry>& entries) {
    const int first = Size();
    for (TQueueEntry entry : entries) {
        if (Size() >= QueueEntriesMax)
            break;
        // A marked entry keeps its text as it came (a URL is no path).
        if (!entry.Marked()) {
            entry.Path = NormalisedPath(entry.Path);
            if (entry.Path.find('\0') != std::string::npos)
                entry.Problem = QueueNulInName; // the system would read a shorter name
            else if (!FileExists(entry.Path))
                entry.Problem = QueueNotFound;
        }
        Items.push_back(std::move(entry));
    }
    return first;
}

// Wraps each path as an unmarked entry, so that the other Add normalises and checks it.
int TPlayQueue::Add(const std::vector<std::string>& paths) {
    std::vector<TQueueEntry> entries;
    for (const std::string& path : paths)
        entries.push_back({path, ""});
    return Add(entries);
}

bool TPlayQueue::Remove(int index) {
    if (index < 0 || index >= Size())
        return false;
    Items.erase(Items.begin() + index);
    // In A B C D with B current, removing index 1 sets Gap to 1: C is next and A is previous.
    if (index == CurrentIndex) {
        CurrentIndex = -1;
        Gap = index;
    } else if (index < CurrentIndex) {
        --CurrentIndex;
    }
    // Taking out an entry before the gap shifts the gap too. The removal that has just set Gap
    // also comes through here, but with index equal to Gap, so it changes nothing.
    if (CurrentIndex < 0 && index < Gap)
        --Gap;
    return true;
}

bool TPlayQueue::Move(int from, int to) {
    if (from < 0 || from >= Size() || to < 0 || to >= Size())
        return false;
    if (from == to)
        return true;
    TQueueEntry moved = std::move(Items[size_t(from)]);
    Items.erase(Items.begin() + from);
    // Position to counts in the finished list. After the erase the list is one shorter, so the
    // highest to is its end, which insert accepts.
    Items.insert(Items.begin() + to, std::move(moved));
    // Where an index lands when from is taken out and put back at to.
    auto follow = [from, to](int i) {
        if (i == from)
            return to;
        // Moving 1 to 3 turns A B C D into A C D B: old indexes 2 and 3 become 1 and 2. Moving 3
        // to 1 gives A D B C, where 1 and 2 become 2 and 3.
        if (from < i && i <= to)
            return i - 1;
        if (to <= i && i < from)
            return i + 1;
        return i;
    };
    // Only the index in force is followed. Gap equals Size() after the last entry was removed
    // while current; no entry stands there, so it stays at the end.
    if (CurrentIndex >= 0)
        CurrentIndex = follow(CurrentIndex);
    else if (Gap < Size())
        Gap = follow(Gap); // the next song stays the entry that followed the removed one
    return true;
}

void TPlayQueue::Clear() {
    Items.clear();
    CurrentIndex = -1;
    Gap = 0;
}

void TPlayQueue::SetCurrent(int index) {
    if (index >= -1 && index < Size())
        CurrentIndex = index;
    // Dropping the current entry this way starts again from the top, whereas Remove keeps the
    // place.
    if (index == -1)
        Gap = 0;
}

// The start may lie one step outside the list, at -1 or Size(); the loop then does not run and the
// answer is -1.
int TPlayQueue::StepFrom(int start, int step) const {
    for (int i = start; i >= 0 && i < Size(); i += step)
        if (!Items[size_t(i)].Marked())
            return i;
    return -1;
}

int TPlayQueue::NextIndex() const { return StepFrom(CurrentIndex >= 0 ? CurrentIndex + 1 : Gap, 1); }

int TPlayQueue::PreviousIndex() const { return StepFrom(CurrentIndex >= 0 ? CurrentIndex - 1 : Gap - 1, -1); }

void TPlayQueue::Mark(int index, const std::string& problem) {
    if (index >= 0 && index < Size())
        Items[size_t(index)].Problem = problem;
}

int TPlayQueue::Find(const std::string& path) const {
    const std::string normal = NormalisedPath(path);
    for (int i = 0; i < Size(); ++i)
        if (Items[size_t(i)].Path == normal)
            return i;
    return -1;
}

// ---------------------------------------------------------------- M3U playlists

namespace {

// A playlist larger than this is not a list of songs.
constexpr int64_t PlaylistLimit = 16 << 20;

// "%41" becomes "A" (4 * 16 + 1 = 65). A "%" without two hex digits after it is copied as it
// stands, so "100%" comes through unchanged.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low >= 0) {
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The counterpart of PercentDecoded: a line feed becomes "%0A". "%" is not among the plain
// characters and becomes "%25", or decoding would change a name that contains one. Bytes are taken
// unsigned so that those from 128 up give valid arguments to isalnum and valid indexes into hex.
std::string PercentEncoded(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        const bool plain = std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr;
        // strchr also finds the string's closing zero, so a zero byte has to be ruled out
        // separately.
        if (plain && c != 0) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Whether a line starts with a URL scheme ("http://", "file:").
bool HasScheme(const std::string& line, std::string& scheme) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(line[0])))
        return false; // "C:" and the like are not schemes
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    scheme = LowerCase(line.substr(0, colon));
    // "file:" counts even without slashes; any other scheme needs "://", so a name such as
    // "Suite:1.mid" remains a path.
    return scheme == "file" || line.compare(colon, 3, "://") == 0;
}

// One playlist line as an entry; the path is still relative where it was.
TQueueEntry EntryOfLine(const std::string& line) {
    std::string scheme;
    if (!HasScheme(line, scheme))
        return {line, ""};
    if (scheme != "file")
        return {line, "not a local file"};
    std::string rest = line.substr(5); // after "file:"
    if (rest.rfind("//", 0) == 0) {
        rest.erase(0, 2);
        const size_t slash = rest.find('/');
        const std::string host = rest.substr(0, slash);
        if (slash == std::string::npos || !(host.empty() || LowerCase(host) == "localhost"))
            return {line, "not a local file"};
        rest.erase(0, slash);
    }
    // Decoded once: "%2500" is the name "%00". A name with a NUL in it is
    // not the name its text says: the system would read it cut short.
    const std::string path = PercentDecoded(rest);
    if (path.find('\0') != std::string::npos)
        return {line, QueueNulInName};
    return {path, ""};
}

} // namespace

TPlaylistRead ReadPlaylist(const std::string& playlistPath) {
    TPlaylistRead read;
    std::string text;
    read.Error = ReadRegularFile(playlistPath, PlaylistLimit, text);
    if (!read.Error.empty())
        return read;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    const fs::path folder = fs::path(NormalisedPath(playlistPath)).parent_path();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Carriage returns at the end belong to the line break, however many
        // a conversion left: a URL kept as it came then saves and reads back
        // the same.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (Trim(line).empty() || line[0] == '#')
            continue;
        if (read.Entries.size() >= size_t(QueueEntriesMax)) {
            read.Notice = "holds more than " + IntToStr(QueueEntriesMax) + " songs; the first " +
                          IntToStr(QueueEntriesMax) + " are queued";
            break;
        }
        TQueueEntry entry = EntryOfLine(line);
        if (!entry.Marked() && fs::path(entry.Path).is_relative())
            entry.Path = (folder / entry.Path).string();
        // File names are bytes: a name is kept as the playlist gives it. A
        // line that is not UTF-8 may come from a system that wrote names in
        // Windows-1252: that name is taken when only it is there.
        if (!entry.Marked() && !IsUtf8(entry.Path) && !FileExists(entry.Path) &&
            FileExists(AnsiToUnicodeString(entry.Path)))
            entry.Path = AnsiToUnicodeString(entry.Path);
        read.Entries.push_back(std::move(entry));
    }
    return read;
}

std::string PlaylistText(const std::vector<TQueueEntry>& entries, const std::string& playlistPath) {
    const fs::path folder = fs::path(NormalisedPath(playlistPath)).parent_path();
    std::string text = "#EXTM3U\n";
    for (const TQueueEntry& entry : entries) {
        const std::string absolute = NormalisedPath(entry.Path);
        std::string line, scheme;
        if (HasScheme(entry.Path, scheme)) {
            line = entry.Path; // a URL kept as it came
        } else if (absolute.find_first_of("\r\n") != std::string::npos) {
            line = "file://" + PercentEncoded(absolute); // a line break can not stand in a line
        } else {
            const fs::path relative = fs::path(absolute).lexically_relative(folder);
            const std::string r = relative.string();
            const bool under = !r.empty() && r != "." && r.rfind("..", 0) != 0;
            line = under ? r : absolute;
            // A relative path that would read as a comment, a blank line or a URL.
            if (under && (line[0] == '#' || Trim(line).empty() || HasScheme(line, scheme)))
                line = "./" + line;
        }
        text += line + "\n";
    }
    return text;
}

std::string WritePlaylist(const std::vector<TQueueEntry>& entries, const std::string& playlistPath) {
    const std::string text = PlaylistText(entries, playlistPath);
    return ReplaceFileWith(playlistPath, text.data(), int64_t(text.size()), false);
}

bool IsPlaylistPath(const std::string& path) {
    const std::string ext = LowerCase(ExtractFileExt(path));
    for (const char* known : PlaylistExtensions)
        if (ext == known)
            return true;
    return false;
}
