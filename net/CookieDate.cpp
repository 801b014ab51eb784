#include "CookieDate.h"

#include "Ascii.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zivazedo {

namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"sun", "mon", "tue", "wed",
                                                       "thu", "fri", "sat"};
constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};

// 1 to 12 for a three-letter month name, else 0.
int MonthNumber(std::string_view word) {
  for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
    if (EqualsIgnoringCase(word, kMonthNames[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool IsDayName(std::string_view word) {
  return std::any_of(kDayNames.begin(), kDayNames.end(),
                     [word](std::string_view day) { return EqualsIgnoringCase(word, day); });
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// Splits off the text up to the first separator; the separator is dropped, and
// for a blank so are the blanks after it. Nothing when there is no separator.
std::optional<std::string_view> TakeField(std::string_view& rest, char separator) {
  const std::size_t cut = rest.find(separator);
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view field = rest.substr(0, cut);
  rest = rest.substr(cut + 1);
  if (separator == ' ') rest = SkipBlanks(rest);
  return field;
}

// The next blank-separated word, or an empty view at the end.
std::string_view TakeWord(std::string_view& rest) {
  const std::size_t cut = rest.find(' ');
  const std::string_view word = rest.substr(0, cut);
  rest = cut == std::string_view::npos ? std::string_view() : SkipBlanks(rest.substr(cut));
  return word;
}

// hh:mm:ss as seconds after midnight.
std::optional<int> TimeOfDay(std::string_view word) {
  std::string_view rest = word;
  const auto hours = TakeField(rest, ':');
  const auto minutes = hours ? TakeField(rest, ':') : std::nullopt;
  if (!minutes) return std::nullopt;
  const auto h = ShortNumber(*hours, 2);
  const auto m = ShortNumber(*minutes, 2);
  const auto s = ShortNumber(rest, 2);
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

// Seconds east of GMT. A zone of up to 4 characters ("GMT", "UTC", "Z")
// counts as GMT; a longer one must be a sign and four digits hhmm.
std::optional<int> ZoneOffset(std::string_view word) {
  if (word.size() <= 4) return 0;
  if (word.size() != 5 || (word[0] != '+' && word[0] != '-')) return std::nullopt;
  const auto h = ShortNumber(word.substr(1, 2), 2);
  const auto m = ShortNumber(word.substr(3, 2), 2);
  if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
  const int offset = *h * 3600 + *m * 60;
  return word[0] == '-' ? -offset : offset;
}

}  // namespace

std::optional<std::time_t> ParseCookieDate(std::string_view text) {
  std::string_view rest = TrimBlankAndControl(text);
  if (rest.size() > 3 && IsDayName(rest.substr(0, 3)) && (rest[3] == ',' || rest[3] == ' ')) {
    rest.remove_prefix(rest[3] == ',' ? 4 : 3);
    rest = SkipBlanks(rest);
  }

  // Day, month and year are separated by whichever of blank and "-" comes first.
  const std::size_t firstSeparator = rest.find_first_of(" -");
  if (firstSeparator == std::string_view::npos) return std::nullopt;
  const char separator = rest[firstSeparator];
  const auto first = TakeField(rest, separator);
  const auto second = first ? TakeField(rest, separator) : std::nullopt;
  if (!second) return std::nullopt;
  const std::string_view yearText = TakeWord(rest);

  int month = MonthNumber(*first);
  std::string_view dayText = *second;
  if (month == 0) {
    month = MonthNumber(*second);
    dayText = *first;
  }
  const auto day = ShortNumber(dayText, 2);
  auto year = ShortNumber(yearText, 4);
  if (month == 0 || !day || !year) return std::nullopt;
  if (yearText.size() <= 2) *year += *year < 80 ? 2000 : 1900;
  if (*day < 1 || *day > DaysInMonth(*year, month)) return std::nullopt;

  int seconds = 0;
  std::string_view word = TakeWord(rest);
  if (word.find(':') != std::string_view::npos) {
    const auto time = TimeOfDay(word);
    if (!time) return std::nullopt;
    seconds = *time;
    word = TakeWord(rest);
  }
  int offset = 0;
  if (!word.empty()) {
    const auto zone = ZoneOffset(word);
    if (!zone) return std::nullopt;
    offset = *zone;
  }
  if (!rest.empty()) return std::nullopt;

  // The instant is the same in every time zone; local time is only its display.
  const std::int64_t instant = DaysFromCivil(*year, month, *day) * 86400 + seconds - offset;
  return static_cast<std::time_t>(instant);
}

}  // namespace zivazedo
