// Byte helpers for protocol text, each written once: ASCII letter case,
// blanks and control bytes, decimal and hexadecimal digits. Only the ASCII
// letters have a case here; every other byte, 0x80 and above included,
// stands for itself, so no locale plays a part.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zivazedo {

constexpr char LowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string LowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return LowerCase(c); });
  return lower;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerCase(x) == LowerCase(y);
         });
}

// True when needle occurs in haystack, letter case aside (an empty needle
// occurs everywhere).
inline bool ContainsIgnoringCase(std::string_view haystack, std::string_view needle) {
  const auto found = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                 [](char x, char y) { return LowerCase(x) == LowerCase(y); });
  return found != haystack.end() || needle.empty();
}

// Orders bytes as unsigned values after folding ASCII letters to lower case:
// negative, 0 or positive as a sorts before, with or after b.
inline int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(LowerCase(a[i]));
    const auto y = static_cast<unsigned char>(LowerCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A byte of code 32 or less: the blank and every control byte below it.
constexpr bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

// Drops every byte of code 32 or less from both ends.
inline std::string_view TrimBlankAndControl(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

// A control byte (below 0x20, or DEL): one of them in a header could end a
// line or break the request head.
constexpr bool IsControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

inline bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return IsControlByte(c); });
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c); });
}

// Appends "%" and the byte's two upper-case hexadecimal digits.
inline void AppendPercentEncoded(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// The value of digits in base 10 or 16 (letters of either case), when it is
// at most max; nothing for an empty text, another byte, or a larger value.
// Only the value is limited: leading zeros are valid however many there are.
inline std::optional<std::uint64_t> DigitsValue(std::string_view digits, unsigned base,
                                                std::uint64_t max) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const char lower = LowerCase(c);
    unsigned digit;
    if (IsDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && lower >= 'a' && lower <= 'f') {
      digit = static_cast<unsigned>(lower - 'a' + 10);
    } else {
      return std::nullopt;
    }
    if (value > (max - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// At most maxDigits decimal digits, for fields written with a fixed width
// (parts of a date, of a dotted address), where the count of digits is part
// of the form.
inline std::optional<int> ShortNumber(std::string_view text, std::size_t maxDigits) {
  if (!AllDigits(text) || text.size() > maxDigits) return std::nullopt;
  return static_cast<int>(*DigitsValue(text, 10, std::numeric_limits<int>::max()));
}

namespace detail {
// Splits off an optional sign: true for "-".
inline bool TakeSign(std::string_view& text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return negative;
}
}  // namespace detail

// An optional sign and decimal digits. A value beyond 64 bits is clamped to
// the largest one of its sign, for rules that only ask how large a number
// is. Nothing when the text is not such a number.
inline std::optional<std::int64_t> ClampedWholeNumber(std::string_view text) {
  const bool negative = detail::TakeSign(text);
  if (!AllDigits(text)) return std::nullopt;
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  const std::int64_t value = static_cast<std::int64_t>(
      DigitsValue(text, 10, static_cast<std::uint64_t>(limit)).value_or(limit));
  return negative ? -value : value;
}

// An optional sign and decimal digits whose value fits in 64 bits; nothing
// for any other text, a larger value included, for rules that keep the
// number itself.
inline std::optional<std::int64_t> WholeNumberIfItFits(std::string_view text) {
  const bool negative = detail::TakeSign(text);
  const std::optional<std::uint64_t> value =
      DigitsValue(text, 10, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  if (!value) return std::nullopt;
  const auto number = static_cast<std::int64_t>(*value);
  return negative ? -number : number;
}

}  // namespace zivazedo
