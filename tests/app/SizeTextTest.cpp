#include <gtest/gtest.h>

#include <QLocale>

#include "TestFiles.h"
#include "upload.h"

namespace {

struct SizeCase {
  const char* name;
  std::int64_t bytes;
  const char* german;
};

class SizeTextTable : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextTable, RoundsToHundredthsOfAMebibyte) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(SizeText(GetParam().bytes).toStdString(), GetParam().german);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(SizeText(GetParam().bytes), QString::fromUtf8(GetParam().german).replace(',', '.'));
  QLocale::setDefault(QLocale::system());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeTextTable,
                         ::testing::Values(SizeCase{"OneAndAHalfMillion", 1500000, "1,43 MByte"},
                                           SizeCase{"OneMebibyte", 1048576, "1 MByte"},
                                           SizeCase{"Hundredth", 157286, "0,15 MByte"},
                                           SizeCase{"ExactHalfRoundsDown", 393216, "0,37 MByte"},
                                           SizeCase{"AnotherExactHalf", 917504, "0,87 MByte"},
                                           SizeCase{"PdfLimit", 5000000, "4,77 MByte"},
                                           SizeCase{"PhotoLimit", 2000000, "1,91 MByte"},
                                           SizeCase{"Missing", -1, "0 MByte"},
                                           SizeCase{"Empty", 0, "0 MByte"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QueryFileSize, IsSixtyFourBitAndMinusOneWithoutEntry) {
  TestFiles dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.sized(QStringLiteral("sparse.bin"), 3LL << 30);
  EXPECT_EQ(QueryFileSize(path), 3LL << 30);
  EXPECT_EQ(QueryFileSize(dir.path(QStringLiteral("nothing.jpg"))), -1);
  EXPECT_EQ(QueryFileSize(QString()), -1);
}

}  // namespace
