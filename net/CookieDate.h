// The Expires date of a cookie, read from its text without a clock, a
// locale or the machine's time zone.
#pragma once

#include <ctime>
#include <optional>
#include <string_view>

namespace zivazedo {

// Reads an Expires date: an optional three-letter day name (a comma after it
// is allowed), then day, month name and year separated by blanks or by "-"
// (the month name may come first), an optional hh:mm:ss and an optional zone.
// A zone longer than 4 characters is a signed hhmm offset; a shorter one
// counts as GMT. Two-digit years below 80 are 20xx, others 19xx. Returns the
// instant, or nothing when the text is not such a date. Linear time.
std::optional<std::time_t> ParseCookieDate(std::string_view text);

}  // namespace zivazedo
