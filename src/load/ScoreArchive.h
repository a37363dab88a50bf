// Score archives: ZIP containers that hold a score.
//
// A .mscz archive is unpacked into a folder of its own, and the score among
// its entries is converted from there. A compressed MusicXML file (.mxl) is
// not unpacked at all: the score its container names is read into memory.
//
// Archives come from anywhere, so nothing in them is trusted: no entry is
// written outside its folder (absolute names, ".." and symbolic links are
// skipped), and reading stops past 256 MB in all, 10,000 entries, or an entry
// compressed more than 1000:1. An archive with two entries of one name is
// refused: which one is meant cannot be known.
#pragma once

#include <cstdint>
#include <string>

constexpr int64_t ArchiveBytesMax = int64_t(256) << 20;
constexpr int64_t ArchiveEntriesMax = 10000;
constexpr int64_t ArchiveRatioMax = 1000;

// The folder that score archives are unpacked into: $USERPROFILE/Xml when
// USERPROFILE is set, else org.velmora.Velmora/Xml in the XDG cache home.
std::string ScoreExtractionFolder();

// A new, empty folder inside the extraction folder for one extraction, or ""
// when it cannot be made.
std::string NewExtractionFolder();

// Unpacks the entries of the archive at path into folder, creating the
// folders they need. "" when it succeeded, else why it could not (the
// archive is damaged, an entry cannot be written, a limit is passed).
std::string ExtractScoreArchive(const std::string& path, const std::string& folder);

// The score among the entries of a .mscz archive unpacked into folder: the
// .mscx file named after the archive (Song.mscz holds Song.mscx), else the
// only .mscx file at the archive's top level, whatever its name. "" with
// its path in score, else why there is none, in the archive's terms.
std::string FindMsczScore(const std::string& folder, const std::string& archivePath, std::string& score);

// Reads the score of the compressed MusicXML file at path into bytes: the
// first rootfile of META-INF/container.xml, or without one the first .xml or
// .musicxml entry at the archive's top level. "" when it succeeded, else why
// it could not.
std::string ReadCompressedScore(const std::string& path, std::string& bytes);
