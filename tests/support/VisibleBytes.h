// Shows wire bytes readably in a failure message: CR as "\r", LF as "\n"
// followed by a real line break, other control bytes as "\xNN".
#pragma once

#include <cstdio>
#include <string>

namespace zivazedo::test {

inline std::string Visible(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace zivazedo::test

// Compares wire bytes whole, showing both sides with CR and LF visible.
#define EXPECT_WIRE_EQ(actual, expected)                                            \
  EXPECT_EQ(::zivazedo::test::Visible(actual), ::zivazedo::test::Visible(expected)) \
      << "(bytes differ; CR shown as \\r)"
