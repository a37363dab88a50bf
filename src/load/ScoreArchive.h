// Score archives (.mscz): ZIP containers whose entries are unpacked into a
// folder before the score among them is converted.
#pragma once

#include <string>

// The folder that score archives are unpacked into: $USERPROFILE/Xml when
// USERPROFILE is set, else org.velmora.Velmora/Xml in the XDG cache home.
std::string ScoreExtractionFolder();

// Unpacks every entry of the archive at path into folder, creating the
// folders it needs. Entries whose names would land outside folder (absolute,
// with "..", with backslashes) are skipped. False when the archive cannot be
// opened or an entry cannot be written; the archive is closed in every case.
bool ExtractScoreArchive(const std::string& path, const std::string& folder);
