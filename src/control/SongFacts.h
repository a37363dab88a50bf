// What the window shows and says of the loaded song beyond the load itself:
// the standard it is played in, what each channel strip starts with, and how
// an unattended run ends on a song the loader refused.
#pragma once

#include "SongControl.h"

#include <string>

// The file panel's text: the song's standard, "GM", "GM2", "GS" or "XG".
std::string StandardPanelText();
// The panel's hint: how the standard was found.
std::string StandardPanelHint();

// The standard the user chose for the song (0: as detected, 1..4: GM, GM2,
// GS, XG; other values detect it): the song's channels follow it at once,
// and the song's options keep it.
void ChooseSongStandard(int choice);

// What channel ch's strip says of the channel's start: "drums" for a drum
// part, "melodic" for channel 10 when the song makes it melodic, and the
// bank other than 0:0 the song selects before the first note ("bank 8:0",
// MSB:LSB); joined by ", ", or "" when there is nothing to say.
std::string StripStartText(int ch);

// An unattended run (-T, -C) ends on a song that did not load, and on one
// the loader refused as it decoded it (a report, though some events were
// read): the one line it ends with, or "" when the run goes on.
std::string UnattendedLoadEnd(const TLoadStep& step);
