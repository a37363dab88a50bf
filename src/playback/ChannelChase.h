// The song's state at one of its events: what a synthesizer that had played
// the song up to there holds, as messages that set it. A seek, a loop jump and
// a start from a position send them after the song's channels started afresh
// (TSynthMode), so that nothing of the old position stays and everything in
// force at the new one sounds: programs and banks, every controller (the
// pedals among them), the values of registered and non-registered
// parameters (bend range, tuning), pitch bend, channel pressure and the
// SysEx messages since the song's last reset.
#pragma once

#include "model/UnitMidiDefinitions.h"

#include <cstdint>
#include <string>
#include <vector>

// The messages that set the state of events[0 .. target - 1] (SysEx events
// among them, naming messages of sysEx), in the order they go out: the SysEx
// messages as the song sends them, then channel by channel its bank and
// program, its controllers, its parameters and the parameter selected, its
// bend and its pressure. Notes are not among them. events holds at least
// target entries.
std::vector<TMidiShortMessage> ChaseMessages(const TMidiShortMessage* events, int32_t target,
                                             const std::vector<std::string>& sysEx);
