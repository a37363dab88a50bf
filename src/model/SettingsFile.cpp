/*
 * Keeps an INI file as a list of lines, its only state, so sections and keys it does not know
 * survive a rewrite. ReadSettingsFile fills the list through Parse; each lookup scans it again
 * with Find, and values are decoded by Unescaped when read and encoded by Escaped when set. A
 * change to one of these two needs a matching change in the other. Setters change memory only;
 * WriteSettingsFile turns the lines into text and replaces the file.
 */
#include "SettingsFile.h"

#include "FileRead.h"
#include "FileReplace.h"
#include "SongOptions.h"
#include "UnitMidiDefinitions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* General = "[General]";

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A line of blanks trims to an empty string, whose [0] is the terminating null, so it is no
// section line.
bool IsSectionLine(const std::string& line) { return !line.empty() && Trimmed(line)[0] == '['; }

// The key of a "key=value" line, or "" for any other line.
std::string KeyOf(const std::string& line) {
    const size_t eq = line.find('=');
    return eq == std::string::npos ? "" : Trimmed(line.substr(0, eq));
}

// The strings of a value: split at commas outside quotes, the blanks around
// each string outside quotes dropped, escapes decoded.
std::vector<std::string> Unescaped(const std::string& raw) {
    // The mark SetList writes for an empty list. Escaped quotes a string that begins with "@", so
    // a real string of this text does not match here.
    if (raw == "@Invalid()")
        return {};
    std::vector<std::string> values;
    std::string current;
    bool quoted = false;
    // Held back until the next character decides: in "a  b , c" the two blanks inside the first
    // string are kept, while the one before the comma is dropped.
    size_t pendingBlanks = 0; // unquoted blanks not yet known to be inside a string
    bool started = false;
    size_t i = raw.compare(0, 2, "@@") == 0 ? 1 : 0;
    for (; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
            started = true;
            current.append(pendingBlanks, ' ');
            pendingBlanks = 0;
            continue;
        }
        if (!quoted && c == ',') {
            values.push_back(current);
            current.clear();
            pendingBlanks = 0;
            started = false;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t')) {
            if (started)
                ++pendingBlanks;
            continue;
        }
        current.append(pendingBlanks, ' ');
        pendingBlanks = 0;
        started = true;
        if (c != '\\' || i + 1 == raw.size()) {
            current += c;
            continue;
        }
        const char e = raw[++i];
        switch (e) {
        case 'a': current += '\a'; break;
        case 'b': current += '\b'; break;
        case 'f': current += '\f'; break;
        case 'n': current += '\n'; break;
        case 'r': current += '\r'; break;
        case 't': current += '\t'; break;
        case 'v': current += '\v'; break;
        case 'x': {
            uint32_t code = 0;
            size_t digits = 0;
            // At most eight digits, so the code fits 32 bits. The loop takes each hex digit that
            // follows, which is why Escaped must not leave a plain one right after an escape.
            while (i + 1 < raw.size() && HexDigit(raw[i + 1]) >= 0 && digits < 8) {
                code = code * 16 + uint32_t(HexDigit(raw[++i]));
                ++digits;
            }
            current += digits == 0 ? std::string("x") : CodePointToUtf8(code);
            break;
        }
        default:
            // Up to three octal digits: "\101" gives 1, then 8, then 65, the letter A.
            if (e >= '0' && e <= '7') {
                uint32_t code = uint32_t(e - '0');
                for (int n = 0; n < 2 && i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7'; ++n)
                    code = code * 8 + uint32_t(raw[++i] - '0');
                current += CodePointToUtf8(code);
            } else {
                current += e; // \\, \", \' and \? stand for themselves
            }
        }
    }
    // The last string has no comma after it. An empty value therefore gives one empty string, not
    // an empty list.
    values.push_back(current);
    return values;
}

// One string as a value reads it back: escaped, and quoted where a comma,
// a semicolon, an equals sign or blanks at its ends would change it.
std::string Escaped(const std::string& value) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Set while the output ends in a hex escape. Byte 1 followed by "a" is written "\x01\x61",
    // because "\x01a" would read back as the single code 0x1A.
    bool afterHex = false;
    for (unsigned char c : value) {
        const bool hexDigit = HexDigit(char(c)) >= 0;
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F || (afterHex && hexDigit)) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            afterHex = true;
            continue;
        } else {
            out += char(c); // bytes beyond ASCII as they are, UTF-8 or not
        }
        afterHex = false;
    }
    // Empty is tested first, as front() and back() need a character. Blanks at the ends would be
    // dropped without quotes, and a leading "@" could be taken for a mark; tabs are already
    // escaped above.
    const bool quote = value.empty() || value.find_first_of(",;=") != std::string::npos || value.front() == ' ' ||
                       value.back() == ' ' || value.front() == '@';
    return quote ? "\"" + out + "\"" : out;
}

} // namespace

TSettingsFile TSettingsFile::Parse(const std::string& text) {
    TSettingsFile settings;
    for (std::string line : SplitText(text, '\n')) {
        // Every carriage return at a line's end belongs to its line break
        // ("\r\r\n" comes from a file converted twice): a line kept as it
        // reads is written back with "\n" and reads the same again.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        settings.Lines.push_back(line);
    }
    // Text ends each line with a line break, so empty lines left at the end would otherwise stay
    // in the file on each rewrite.
    while (!settings.Lines.empty() && settings.Lines.back().empty())
        settings.Lines.pop_back();
    return settings;
}

std::string TSettingsFile::Text() const {
    std::string text;
    for (const std::string& line : Lines)
        text += line + "\n";
    return text;
}

int TSettingsFile::Find(const std::string& key) const {
    bool general = true; // lines before any section count as [General]
    for (size_t i = 0; i < Lines.size(); ++i) {
        // Tested before the key, so a bracketed line containing "=" is never taken for a setting.
        // The first match wins, and a second [General] section is searched too.
        if (IsSectionLine(Lines[i]))
            general = Trimmed(Lines[i]) == General;
        else if (general && KeyOf(Lines[i]) == key)
            return int(i);
    }
    return -1;
}

bool TSettingsFile::Contains(const std::string& key) const { return Find(key) >= 0; }

std::vector<std::string> TSettingsFile::List(const std::string& key) const {
    const int line = Find(key);
    if (line < 0)
        return {};
    const std::string& text = Lines[size_t(line)];
    return Unescaped(Trimmed(text.substr(text.find('=') + 1)));
}

std::string TSettingsFile::Value(const std::string& key) const {
    const std::vector<std::string> values = List(key);
    return values.size() == 1 ? values[0] : "";
}

void TSettingsFile::SetRaw(const std::string& key, const std::string& raw) {
    const std::string line = key + "=" + raw;
    if (const int at = Find(key); at >= 0) {
        Lines[size_t(at)] = line;
        return;
    }
    for (size_t i = 0; i < Lines.size(); ++i)
        if (IsSectionLine(Lines[i]) && Trimmed(Lines[i]) == General) {
            Lines.insert(Lines.begin() + long(i) + 1, line);
            return;
        }
    // No [General] line exists, so one goes to the very top. Lines that stood before the first
    // section follow it and still count as general; the empty line sets the new entry apart.
    const std::vector<std::string> head = {General, line, ""};
    Lines.insert(Lines.begin(), head.begin(), head.end());
}

void TSettingsFile::SetValue(const std::string& key, const std::string& value) { SetRaw(key, Escaped(value)); }

void TSettingsFile::SetList(const std::string& key, const std::vector<std::string>& values) {
    if (values.empty()) {
        SetRaw(key, "@Invalid()");
        return;
    }
    std::string raw;
    // An empty raw marks the first string reliably, since Escaped returns at least a pair of
    // quotes.
    for (const std::string& value : values)
        raw += (raw.empty() ? "" : ", ") + Escaped(value);
    SetRaw(key, raw);
}

void TSettingsFile::Remove(const std::string& key) {
    if (const int at = Find(key); at >= 0)
        Lines.erase(Lines.begin() + at);
}

std::string SettingsFilePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one, so the path does not depend on the
    // working directory.
    const std::string base =
        config && *config == '/' ? std::string(config) : std::string(home ? home : "") + "/.config";
    return base + "/" + OptionsFolderName + "/velmora.conf";
}

std::string ReadSettingsFile(const std::string& path, TSettingsFile& settings) {
    settings = TSettingsFile();
    std::string text;
    const std::string error = ReadRegularFile(path, SettingsFileMax, text);
    // Asked only after a failed read, to tell a missing file, which is an ordinary first run, from
    // one that exists but could not be read. In both cases settings is already empty.
    struct stat st {};
    if (!error.empty() && stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return ""; // no settings yet
    if (!error.empty())
        return error;
    settings = TSettingsFile::Parse(text);
    return "";
}

std::string WriteSettingsFile(const std::string& path, const TSettingsFile& settings) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return "it is " + FileKindName(st.st_mode) + ", not a regular file";
    // The folder has to exist first, because the replacement is written to a fresh file beside the
    // target.
    ForceDirectories(ExtractFileDir(path));
    const std::string text = settings.Text();
    return ReplaceFileWith(path, text.data(), int64_t(text.size()), false);
}
