/*
 * Builds the short texts that describe the loaded song and stores the user's choice of standard.
 * The texts are made from Song() on each call, with nothing kept in between.
 */
#include "SongFacts.h"

#include "model/SongStandard.h"

std::string StandardPanelText() { return StandardName(Song().MidiStandard); }

std::string StandardPanelHint() {
    return std::string("The song's standard: ") + StandardName(Song().MidiStandard) +
           (Song().MidiStandardChoice != 0 ? " (chosen for this song)" : " (read from the song)");
}

void ChooseSongStandard(int choice) {
    Song().MidiStandardChoice = choice >= 1 && choice <= 4 ? choice : 0;
    ApplySongStandard();
    TakeSongDrumParts();
}

std::string StripStartText(int ch) {
    if (ch < 1 || ch > MidiChannels)
        return "";
    const TMidiChannelStart& start = Song().MidiChannelStart[ch];
    // Channel 10 without a drum part, starting in bank 8:0, gives "melodic, bank 8:0".
    std::string text = start.Drum ? "drums" : ch == 10 ? "melodic" : "";
    // Bank 0:0 is every channel's bank before a song selects one: not worth a word.
    if (start.BankSet && (start.BankMsb != 0 || start.BankLsb != 0))
        text +=
            (text.empty() ? "" : ", ") + std::string("bank ") + IntToStr(start.BankMsb) + ":" + IntToStr(start.BankLsb);
    return text;
}

std::string UnattendedLoadEnd(const TLoadStep& step) {
    // Only this copy gets a failure text, when a load that went through still reported errors; the
    // caller's step stays as it was.
    TLoadStep refused = step;
    if (refused.Loaded && refused.Failure.empty() && refused.Reports.Errors() > 0)
        refused.Failure =
            refused.Reports.FirstErrorText().empty() ? "it could not be read" : refused.Reports.FirstErrorText();
    return UnattendedRunFailure(refused);
}
