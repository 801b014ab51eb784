#include "Stream.h"

#include <gtest/gtest.h>

#include <string>

using namespace zivazedo;

namespace {

std::string Content(const TMemoryStream& stream) {
  return std::string(stream.Memory(), static_cast<std::size_t>(stream.Size()));
}

TEST(MemoryStream, WritingOverwritesExtendsAndAdvances) {
  TMemoryStream stream;
  stream.Write("abcdef", 6);
  stream.SetPosition(4);
  stream.Write("XYZ", 3);
  EXPECT_EQ(Content(stream), "abcdXYZ");
  EXPECT_EQ(stream.Position(), 7);
  stream.SetPosition(1);
  stream.Write("-", 1);
  EXPECT_EQ(Content(stream), "a-cdXYZ");
  EXPECT_EQ(stream.Position(), 2);

  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(buffer, 5), "cdXYZ");
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
}

// Room handed out by WriteInPlace is left for the caller to fill, but a gap
// before it (a position beyond the end) must never show old heap bytes.
TEST(MemoryStream, GapBeyondTheEndReadsAsZeros) {
  TMemoryStream stream;
  const std::string old(4000, 'x');
  stream.Write(old.data(), old.size());
  stream.Truncate(0);  // keeps the buffer and its old bytes
  stream.SetPosition(0);
  stream.Write("ab", 2);
  stream.SetPosition(2000);
  stream.Write("z", 1);
  ASSERT_EQ(stream.Size(), 2001);
  const std::string content = Content(stream);
  EXPECT_EQ(content.substr(0, 2), "ab");
  EXPECT_EQ(content.substr(2, 1998), std::string(1998, '\0'));
  EXPECT_EQ(content.back(), 'z');
}

TEST(MemoryStream, TruncateDropsTheTailAndPullsThePositionBack) {
  TMemoryStream stream;
  stream.Write("abcdef", 6);
  stream.Truncate(3);
  EXPECT_EQ(Content(stream), "abc");
  EXPECT_EQ(stream.Position(), 3);
  stream.Truncate(10);
  EXPECT_EQ(Content(stream), "abc");
  EXPECT_THROW(stream.SetPosition(-1), std::out_of_range);
}

}  // namespace
