/*
 * Holds the strips' shared state and puts one valid channel's strip back to defaults.
 */
#include "ChannelStrip.h"

TChannelStrip ChannelStrips[MidiChannels + 1];
bool ChannelStripsSoloed = false;

void ChannelStripReset(int c) {
    if (c < 1 || c > MidiChannels)
        return;
    ChannelStrips[c] = TChannelStrip{};
    ChannelStrips[c].Caption = "Channel " + IntToStr(c);
}
