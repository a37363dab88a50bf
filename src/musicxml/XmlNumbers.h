// Text-to-number routines of the converter.
//
// They differ from the song model's helpers of the same name: the converter's
// StringToInt stops at the first non-digit after the number began ("3/4"
// gives 3, "1.5" gives 1). Numbers beyond the 32-bit range saturate at its
// ends.
#pragma once

#include <cstdint>
#include <string>

namespace UnitXml {

// Lenient decimal parser: drops trailing bytes that are neither "." nor a
// digit and leading bytes that are neither "-", "." nor a digit; a "-" before
// the first digit negates; the first other non-digit ends the number. So
// "\"4\"" gives 4, "-2" gives -2, ".5" gives 0, a text without digits 0.
int64_t StringToInt(const std::string& s);

// The fractional part of an alter in 1/4096 semitone, truncated towards zero:
// "0.5" gives 2048, "-0.5" -2048, "1.5" 2048, "0.25" 1024, "1" and "" 0.
// At most 16 bytes of the number are read.
int64_t AlterStringToInt(const std::string& text);

// Sum of "+"-separated integers: "2+2+3" gives 7.
int32_t AddToInt(const std::string& s);

// True when the text is digits enclosed in non-digits, as a quoted attribute
// value is: "\"12\"" is a number, "12" and "\"1a2\"" are not.
bool IsNumber(const std::string& s);

// Lyric text as it goes into the SMF image: unchanged (UTF-8 stays UTF-8).
std::string UtfToCodePage(const std::string& s);

} // namespace UnitXml
