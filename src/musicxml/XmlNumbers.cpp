/*
 * Turns character data and quoted attribute values into numbers without reporting errors: text
 * that holds no digits reads as 0. Both parsers let NumberSpan cut away quotes and other
 * surrounding bytes, then scan the rest once from the left. AddToInt builds its sum on
 * StringToInt, and no state is kept between calls.
 */
#include "XmlNumbers.h"

#include <algorithm>
#include <limits>

namespace UnitXml {

namespace {

constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t Int32Min = std::numeric_limits<int32_t>::min();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int64_t Saturate(int64_t v) { return std::clamp(v, Int32Min, Int32Max); }

// The part of s a number is read from: without the trailing bytes that are
// neither "." nor a digit and the leading bytes that are neither "-", "."
// nor a digit.
void NumberSpan(const std::string& s, size_t& first, size_t& last) {
    first = 0;
    last = s.size();
    // A "-" does not survive at the end, so a text without digits or points shrinks to an empty
    // span.
    while (last > first && !(s[last - 1] == '.' || IsDigit(s[last - 1])))
        --last;
    while (first < last && !(s[first] == '-' || s[first] == '.' || IsDigit(s[first])))
        ++first;
}

} // namespace

int64_t StringToInt(const std::string& s) {
    size_t first, last;
    NumberSpan(s, first, last);

    bool negative = false;
    bool digitSeen = false;
    int64_t value = 0; // magnitude, held at 2^31 at most
    for (size_t i = first; i < last; ++i) {
        const char c = s[i];
        if (IsDigit(c)) {
            digitSeen = true;
            // The cap at each digit keeps the next multiplication inside 64 bits, however long the
            // text is.
            value = std::min(value * 10 + (c - '0'), -Int32Min);
        } else if (!digitSeen && c == '-') {
            negative = true;
        } else {
            break;
        }
    }
    // The capped 2^31 is exact when negated; a positive one comes down to 2^31 - 1 here.
    return Saturate(negative ? -value : value);
}

int64_t AlterStringToInt(const std::string& text) {
    size_t first, last;
    NumberSpan(text, first, last);
    last = std::min(last, first + 16);

    bool negative = false;
    bool digitSeen = false;
    bool afterPoint = false;
    int64_t value = 0;
    int64_t scale = 1; // 10 to the number of fraction digits
    for (size_t i = first; i < last; ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            digitSeen = true;
            if (afterPoint) {
                value = value * 10 + (c - '0'); // at most 15 digits: no overflow
                scale *= 10;
            }
        } else if (c == '.') {
            afterPoint = true;
        } else if (c == '-' && !digitSeen) {
            negative = true;
        } else {
            break;
        }
    }
    // Whole digits never enter value: "-1.25" leaves 25 and scale 100, so 25 * 4096 / 100 gives
    // 1024, returned as -1024.
    const int64_t fraction = value * 4096 / scale;
    return negative ? -fraction : fraction;
}

int32_t AddToInt(const std::string& s) {
    int64_t sum = 0;
    size_t start = 0;
    for (;;) {
        const size_t plus = s.find('+', start);
        const std::string term = s.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        // An empty term, as in "2++3", adds 0; saturating after each term keeps a long list from
        // overflowing.
        sum = Saturate(sum + StringToInt(term));
        if (plus == std::string::npos)
            return int32_t(sum);
        start = plus + 1;
    }
}

bool IsNumber(const std::string& s) {
    // The phase only moves forward. A quoted "-3" passes, since the minus counts as an enclosing
    // byte; a quoted "1.5" ends in DigitsAgain.
    enum { BeforeDigits, InDigits, AfterDigits, DigitsAgain } phase = BeforeDigits;
    for (char c : s) {
        const bool digit = IsDigit(c);
        if (phase == BeforeDigits && digit)
            phase = InDigits;
        else if (phase == InDigits && !digit)
            phase = AfterDigits;
        else if (phase == AfterDigits && digit)
            phase = DigitsAgain;
    }
    return phase == AfterDigits;
}

std::string UtfToCodePage(const std::string& s) { return s; }

} // namespace UnitXml
