// Helpers of the converter's tests: scores in a temporary folder, and symbols
// rendered as one line of text so that a table can state them.
#pragma once

#include "musicxml/XmlTokenizer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/velmora-xml-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "/tmp";
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string file = (path_ / name).string();
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Bytes outside printable ASCII as \xNN.
inline std::string Escape(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// "XmlStateEnding ending/ Number=\"1, 2\" Type=\"start\"": kind, name, the
// text before (when there is one) and every attribute that is set.
inline std::string Describe(const UnitXml::TSymbol& s) {
    std::string out = std::string(UnitXml::XmlStateName(s.State)) + " " + Escape(s.Name);
    const std::pair<const char*, const std::string*> fields[] = {
        {"before", &s.InfoBefore},   {"Id", &s.Id},
        {"Number", &s.Number},       {"Version", &s.Version},
        {"DocType", &s.DocType},     {"Encoding", &s.Encoding},
        {"Type", &s.Type},           {"TimeOnly", &s.TimeOnly},
        {"Page", &s.Page},           {"DefaultX", &s.DefaultX},
        {"DefaultY", &s.DefaultY},   {"FontSize", &s.FontSize},
        {"Justify", &s.Justify},     {"Valign", &s.Valign},
        {"Direction", &s.Direction}, {"SoundTempo", &s.SoundTempo},
        {"Implicit", &s.Implicit},   {"Vibrato", &s.Vibrato},
        {"Placement", &s.Placement}, {"Other", &s.Other}};
    for (const auto& [label, value] : fields)
        if (!value->empty())
            out += std::string(" ") + label + "=" + Escape(*value);
    return out;
}

// Starts a run over a score as the walker does.
inline void StartRun(const std::string& path) {
    UnitXml::XmlStateData.Utf16BigEndian = false;
    UnitXml::XmlStateData.Utf16LittleEndian = false;
    UnitXml::XmlOpenFile(path);
    UnitXml::XmlLineNumber = 1;
}

// Every symbol of the score up to the end symbol (not included).
inline std::vector<UnitXml::TSymbol> Symbols(const std::string& path, bool withComments = false,
                                             size_t limit = 1000000) {
    StartRun(path);
    std::vector<UnitXml::TSymbol> symbols;
    for (;;) {
        UnitXml::TSymbol s = withComments ? UnitXml::NextSymbolAndComments() : UnitXml::NextSymbol();
        if (s.State == UnitXml::XmlStateEnd)
            break;
        symbols.push_back(std::move(s));
        if (symbols.size() > limit) {
            ADD_FAILURE() << "the tokenizer does not reach the end of " << path;
            break;
        }
    }
    UnitXml::XmlCloseFile();
    return symbols;
}

inline std::string DescribeAll(const std::vector<UnitXml::TSymbol>& symbols) {
    std::string out;
    for (const auto& s : symbols)
        out += (out.empty() ? "" : " | ") + Describe(s);
    return out;
}
