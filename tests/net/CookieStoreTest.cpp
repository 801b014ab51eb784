/*
 * Tests cookie handling in three layers: ParseCookie reads one Set-Cookie or Set-Cookie2 value
 * into a cookie and a verdict, ParseCookieDate reads an expires text into an instant, and
 * TIdCookieManager collects response heads with TakeResponseHead and builds the request's Cookie
 * line with CookieLine. Most checks are gtest value-parameterised tables whose row structs carry a
 * name, which RowName turns into the test name and the PrintTo macro prints on failure. Date rows
 * run in a fixture that sets the process time zone in SetUp and puts it back in TearDown. The
 * store tests also cover eviction bounds, rejected sizes and concurrent use from several threads.
 */
#include "CookieDate.h"
#include "CookieStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zivazedo;
using namespace std::string_literals;

namespace {

// Default host for both responses and requests: a cookie without a domain attribute takes it, and
// every domain check is measured against it.
const std::string kHost = "www.example.com";
// 2021-06-09 10:18:14 GMT.
constexpr std::time_t kNow = 1623233894;

// Renders every field of a cookie into one string, so a whole parse result is compared with a
// single EXPECT_EQ. Optional parts appear only when set, in a fixed order that the expected
// strings must follow.
std::string Describe(const Cookie& c) {
  std::ostringstream out;
  out << "name=[" << c.name << "] value=[" << c.value << "] domain=[" << c.domain << "] path=["
      << c.path << "]";
  // An unset expiry prints nothing; that is how rows express a cookie that never expires, e.g.
  // max-age=-1.
  if (c.expiry) out << " expiry=" << *c.expiry;
  if (c.secure) out << " secure";
  if (!c.version.empty()) out << " version=[" << c.version << "]";
  if (!c.comment.empty()) out << " comment=[" << c.comment << "]";
  if (c.discard) out << " discard";
  // Ports are joined with commas behind one " ports=", so {80, 8080} prints " ports=80,8080".
  for (std::size_t i = 0; i < c.ports.size(); ++i) out << (i == 0 ? " ports=" : ",") << c.ports[i];
  if (!c.commentUrl.empty()) out << " commentUrl=[" << c.commentUrl << "]";
  return out.str();
}

// Turns a verdict into its name so that failing comparisons print readable text rather than an
// enum value.
const char* VerdictName(CookieVerdict verdict) {
  switch (verdict) {
    case CookieVerdict::Accepted:
      return "Accepted";
    case CookieVerdict::Dropped:
      return "Dropped";
    case CookieVerdict::BadPortList:
      return "BadPortList";
  }
  // Reached only for a value outside the three listed enumerators; a function returning a pointer
  // still needs a return on this path.
  return "?";
}

// Name generator for INSTANTIATE_TEST_SUITE_P; gtest requires the names to be unique and made of
// letters, digits and underscores, which every row name here keeps.
template <typename Case>
std::string RowName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Failure messages name the row instead of dumping its bytes.
#define ZIVAZEDO_PRINT_ROW(Case) \
  void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// ---- One header value: items and attributes ----

struct FieldsCase {
  const char* name;
  std::string value;
  // Decides which attributes count: Discard, Port and CommentURL are read only for SetCookie2.
  CookieKind kind;
  // Must match Describe's output character for character.
  std::string expected;  // Describe() of the parsed cookie
};
ZIVAZEDO_PRINT_ROW(FieldsCase)

class CookieFields : public ::testing::TestWithParam<FieldsCase> {};

// Every row in this table must be accepted; refusals are tested in CookieVerdicts.
TEST_P(CookieFields, AreReadFromTheItems) {
  // The host kHost fills the domain when the value has no domain attribute, which is why kPlain
  // holds it.
  const ParsedCookie parsed = ParseCookie(GetParam().value, GetParam().kind, kHost, kNow);
  EXPECT_EQ(VerdictName(parsed.verdict), std::string("Accepted"));
  EXPECT_EQ(Describe(parsed.cookie), GetParam().expected);
}

// What a value with "path=/" and no domain ends up with: the request host as the domain.
const std::string kPlain = "domain=[www.example.com] path=[/]";
// Short names for the two header kinds, so the rows stay on few lines.
constexpr auto kFirst = CookieKind::SetCookie;
constexpr auto kSecond = CookieKind::SetCookie2;

// The rows pin the parse rules: the value is split at the first "=", and the name before it is
// kept untrimmed. A blank before "=" makes an unknown attribute. The first occurrence of an
// attribute wins, expires overrides max-age, and a negative, unreadable or too large max-age
// leaves no expiry.
INSTANTIATE_TEST_SUITE_P(
    Parse, CookieFields,
    ::testing::Values(
        FieldsCase{"NameValuePath", "SID=abc; Path=/", kFirst, "name=[SID] value=[abc] " + kPlain},
        FieldsCase{"ValueKeepsLaterEquals", "a=b=c; path=/", kFirst,
                   "name=[a] value=[b=c] " + kPlain},
        FieldsCase{"FirstItemWithoutEquals", "lonely; path=/", kFirst,
                   "name=[] value=[] " + kPlain},
        FieldsCase{"ItemsTrimmedAtBothEnds", " \t a=1 ;   Path=/x  ; secure ", kFirst,
                   "name=[a] value=[1] domain=[www.example.com] path=[/x] secure"},
        FieldsCase{"NameBeforeEqualsNotTrimmed", "a = 1; path=/", kFirst,
                   "name=[a ] value=[ 1] " + kPlain},
        FieldsCase{"AttributeNamesIgnoreCase", "a=1; PATH=/p; DoMaIn=www.example.com", kFirst,
                   "name=[a] value=[1] domain=[www.example.com] path=[/p]"},
        FieldsCase{"BlankBeforeEqualsNamesNoAttribute", "a=1; path =/p", kFirst,
                   "name=[a] value=[1] domain=[www.example.com] path=[]"},
        FieldsCase{"AttributeValueNotTrimmed", "a=1; path= /p", kFirst,
                   "name=[a] value=[1] domain=[www.example.com] path=[ /p]"},
        FieldsCase{"FirstOccurrenceWins", "a=1; path=/one; path=/two; max-age=5; max-age=9", kFirst,
                   "name=[a] value=[1] domain=[www.example.com] path=[/one] expiry=" +
                       std::to_string(kNow + 5)},
        FieldsCase{"FirstOccurrenceWinsOverManyItems",
                   "a=1; path=/p" +
                       [] {
                         // Adds 100000 more path items, close to 800 KB, to show that later
                         // duplicates are skipped however many there are.
                         std::string more;
                         for (int i = 0; i < 100000; ++i) more += "; path=/q";
                         return more;
                       }(),
                   kFirst, "name=[a] value=[1] domain=[www.example.com] path=[/p]"},
        FieldsCase{"PathQuotesRemoved", "a=1; path=\"/q\"", kFirst,
                   "name=[a] value=[1] domain=[www.example.com] path=[/q]"},
        FieldsCase{"SecureWithValueIsNoFlag", "a=1; path=/; secure=yes", kFirst,
                   "name=[a] value=[1] " + kPlain},
        FieldsCase{"VersionAndComment", "a=1; path=/; Version=1; Comment=for you", kFirst,
                   "name=[a] value=[1] " + kPlain + " version=[1] comment=[for you]"},
        FieldsCase{"MaxAge", "a=1; path=/; max-age=60", kFirst,
                   "name=[a] value=[1] " + kPlain + " expiry=" + std::to_string(kNow + 60)},
        FieldsCase{"MaxAgeZeroExpiresNow", "a=1; path=/; max-age=0", kFirst,
                   "name=[a] value=[1] " + kPlain + " expiry=" + std::to_string(kNow)},
        FieldsCase{"NegativeMaxAgeNeverExpires", "a=1; path=/; max-age=-1", kFirst,
                   "name=[a] value=[1] " + kPlain},
        FieldsCase{"MaxAgeNotANumber", "a=1; path=/; max-age=soon", kFirst,
                   "name=[a] value=[1] " + kPlain},
        FieldsCase{"MaxAgeBeyondTimeNeverExpires", "a=1; path=/; max-age=9223372036854775807",
                   kFirst, "name=[a] value=[1] " + kPlain},
        FieldsCase{"ExpiresWinsOverMaxAge",
                   "a=1; path=/; max-age=60; expires=Thu, 01 Jan 1970 00:01:40 GMT", kFirst,
                   "name=[a] value=[1] " + kPlain + " expiry=100"},
        FieldsCase{"DiscardIgnoredForFirstKind", "a=1; path=/; discard; port=x; commenturl=u",
                   kFirst, "name=[a] value=[1] " + kPlain},
        FieldsCase{"SecondKindAttributes",
                   "a=1; path=/; Discard; Port=\"80, 8080\"; CommentURL=http://c/; secure", kSecond,
                   "name=[a] value=[1] " + kPlain +
                       " secure discard ports=80,8080 commentUrl=[http://c/]"},
        FieldsCase{"EmptyPortList", "a=1; path=/; port=\"\"", kSecond,
                   "name=[a] value=[1] " + kPlain}),
    RowName<FieldsCase>);

// ---- Acceptance of the domain and the Port list ----

struct VerdictCase {
  const char* name;
  std::string value;
  std::string host;
  // Chooses whether the Port list is read at all; only SetCookie2 rows can give BadPortList.
  CookieKind kind;
  // The verdict the row expects; the test compares names via VerdictName.
  CookieVerdict expected;
};
ZIVAZEDO_PRINT_ROW(VerdictCase)

class CookieVerdicts : public ::testing::TestWithParam<VerdictCase> {};

// Only the verdict is checked here; the parsed fields are left to CookieFields.
TEST_P(CookieVerdicts, FollowTheHost) {
  const auto& row = GetParam();
  EXPECT_EQ(VerdictName(ParseCookie(row.value, row.kind, row.host, kNow).verdict),
            std::string(VerdictName(row.expected)));
}

// Short names for the two common verdicts in the rows below.
constexpr auto kAccepted = CookieVerdict::Accepted;
constexpr auto kDropped = CookieVerdict::Dropped;

// A domain is accepted when it equals the host exactly, or starts with a dot and equals the host
// minus its first label, compared with case kept. A dotted IPv4 host accepts only its own address.
// A Port list is checked before the domain, so a bad list wins over a foreign domain.
INSTANTIATE_TEST_SUITE_P(
    Parse, CookieVerdicts,
    ::testing::Values(
        VerdictCase{"NoDomainTakesHost", "a=1", kHost, kFirst, kAccepted},
        VerdictCase{"DomainEqualsHost", "a=1; domain=www.example.com", kHost, kFirst, kAccepted},
        VerdictCase{"DotDomainIsHostWithoutFirstLabel", "a=1; domain=.example.com", kHost, kFirst,
                    kAccepted},
        VerdictCase{"DomainWithoutDotDropped", "a=1; domain=example.com", kHost, kFirst, kDropped},
        VerdictCase{"DotDomainTooShortDropped", "a=1; domain=.com", kHost, kFirst, kDropped},
        VerdictCase{"DomainCaseRespected", "a=1; domain=.Example.com", kHost, kFirst, kDropped},
        VerdictCase{"OtherHostDropped", "a=1; domain=www.other.org", kHost, kFirst, kDropped},
        VerdictCase{"EmptyDomainDropped", "a=1; domain=", kHost, kFirst, kDropped},
        VerdictCase{"DotDomainOnSingleLabelHostDropped", "a=1; domain=.localhost", "localhost",
                    kFirst, kDropped},
        VerdictCase{"IPv4NoDomain", "a=1", "192.168.1.20", kFirst, kAccepted},
        VerdictCase{"IPv4SameDomain", "a=1; domain=192.168.1.20", "192.168.1.20", kFirst,
                    kAccepted},
        VerdictCase{"IPv4DotDomainDropped", "a=1; domain=.168.1.20", "192.168.1.20", kFirst,
                    kDropped},
        VerdictCase{"IPv4OtherAddressDropped", "a=1; domain=192.168.1.2", "192.168.1.20", kFirst,
                    kDropped},
        VerdictCase{"NumericNameThatIsNoAddress", "a=1; domain=.2.3.4.example", "1.2.3.4.example",
                    kFirst, kAccepted},
        VerdictCase{"PortEntryNotANumber", "a=1; port=\"80,http\"", kHost, kSecond,
                    CookieVerdict::BadPortList},
        VerdictCase{"PortEntryEmpty", "a=1; port=80,,81", kHost, kSecond,
                    CookieVerdict::BadPortList},
        VerdictCase{"PortCheckedBeforeDomain", "a=1; domain=elsewhere; port=x", kHost, kSecond,
                    CookieVerdict::BadPortList}),
    RowName<VerdictCase>);

struct AddressCase {
  const char* name;
  std::string host;
  // True when the host must be read as a dotted IPv4 address.
  bool expected;
};
ZIVAZEDO_PRINT_ROW(AddressCase)

class DottedIPv4 : public ::testing::TestWithParam<AddressCase> {};

// Checks the address test on its own, apart from cookie parsing.
TEST_P(DottedIPv4, IsRecognised) { EXPECT_EQ(IsDottedIPv4(GetParam().host), GetParam().expected); }

// An address has exactly four non-empty decimal parts of at most 255 each, with leading zeros
// allowed and no trailing dot.
INSTANTIATE_TEST_SUITE_P(Parse, DottedIPv4,
                         ::testing::Values(AddressCase{"Loopback", "127.0.0.1", true},
                                           AddressCase{"Extremes", "0.0.0.255", true},
                                           AddressCase{"LeadingZeros", "010.001.0.1", true},
                                           AddressCase{"PartOver255", "256.1.1.1", false},
                                           AddressCase{"ThreeParts", "1.2.3", false},
                                           AddressCase{"FiveParts", "1.2.3.4.5", false},
                                           AddressCase{"TrailingDot", "1.2.3.4.", false},
                                           AddressCase{"EmptyPart", "1..3.4", false},
                                           AddressCase{"Name", "www.example.com", false},
                                           AddressCase{"Empty", "", false}),
                         RowName<AddressCase>);

// ---- Expires dates, in a fixed time zone ----

// Central European time with its summer time, so an instant read as local
// time shows an offset of one or two hours.
class FixedZone : public ::testing::Test {
 protected:
  // Saves the old zone first so TearDown can restore it; tzset makes mktime and the parser see the
  // new TZ at once.
  void SetUp() override {
    // The text getenv returns may change with the next setenv, so it is copied into a string.
    if (const char* old = std::getenv("TZ")) savedZone_ = old;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  // Restores TZ, or unsets it when it was unset before, so later tests in the process see the zone
  // they started with.
  void TearDown() override {
    if (savedZone_) {
      setenv("TZ", savedZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // The instant of a wall-clock time in the fixed zone.
  static std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
    // tm is zeroed first; tm_year counts from 1900 and tm_mon from 0, hence the offsets below.
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // -1 lets mktime decide whether summer time applies, so June dates get two hours and January
    // dates one.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
  }

 private:
  // Empty when TZ was not set before the test.
  std::optional<std::string> savedZone_;
};

struct DateCase {
  const char* name;
  std::string text;
  // Year, month, day, hour, minute, second, in that order, as Local takes them.
  int local[6];  // the expected wall-clock time in the fixed zone
};
ZIVAZEDO_PRINT_ROW(DateCase)

class ExpiresDates : public FixedZone, public ::testing::WithParamInterface<DateCase> {};

// The expected instant is built from local wall-clock parts, so a GMT time shows up shifted:
// 10:18:14 GMT on 9 June is 12:18:14 here.
TEST_P(ExpiresDates, AreReadAsTheRightInstant) {
  // Points into the row's array; the row outlives this test body.
  const int* l = GetParam().local;
  const auto instant = ParseCookieDate(GetParam().text);
  ASSERT_TRUE(instant.has_value()) << GetParam().text;
  EXPECT_EQ(*instant, Local(l[0], l[1], l[2], l[3], l[4], l[5])) << GetParam().text;
}

// Offsets are subtracted to reach GMT: 10:18:14 -0130 is 11:48:14 GMT, which is 13:48:14 local
// time in summer. Zone words other than an offset count as GMT. Two-digit years below 80 go to
// 2000 and above, as 79 and 80 show. A missing time means midnight GMT, 02:00 local time in June.
INSTANTIATE_TEST_SUITE_P(
    Date, ExpiresDates,
    ::testing::Values(
        DateCase{"DayNameWithComma", "Wed, 09 Jun 2021 10:18:14 GMT", {2021, 6, 9, 12, 18, 14}},
        DateCase{"DayNameWithBlank", "Wed 09 Jun 2021 10:18:14 GMT", {2021, 6, 9, 12, 18, 14}},
        DateCase{"NoDayName", "09 Jun 2021 10:18:14 GMT", {2021, 6, 9, 12, 18, 14}},
        DateCase{"LowerCaseNames", "wed, 09 jun 2021 10:18:14 gmt", {2021, 6, 9, 12, 18, 14}},
        DateCase{"Dashes", "Wed, 09-Jun-2021 10:18:14 GMT", {2021, 6, 9, 12, 18, 14}},
        DateCase{"DashesTwoDigitYear", "Wed, 09-Jun-21 10:18:14 GMT", {2021, 6, 9, 12, 18, 14}},
        DateCase{"TwoDigitYear79Is2079", "09 Jun 79 10:18:14 GMT", {2079, 6, 9, 12, 18, 14}},
        DateCase{"TwoDigitYear80Is1980", "Sun, 09-Nov-80 10:00:00 GMT", {1980, 11, 9, 11, 0, 0}},
        DateCase{"SingleDigitDay", "9 Jun 2021 10:18:14 GMT", {2021, 6, 9, 12, 18, 14}},
        DateCase{"MonthFirst", "Jun 09 2021 10:18:14 GMT", {2021, 6, 9, 12, 18, 14}},
        DateCase{"MonthFirstDashes", "Jun-09-2021 10:18:14 GMT", {2021, 6, 9, 12, 18, 14}},
        DateCase{"RepeatedBlanks", "Wed,  9  Jun  2021  10:18:14  GMT", {2021, 6, 9, 12, 18, 14}},
        DateCase{"NoTime", "09 Jun 2021 GMT", {2021, 6, 9, 2, 0, 0}},
        DateCase{"NoZoneIsGmt", "09 Jun 2021 10:18:14", {2021, 6, 9, 12, 18, 14}},
        DateCase{"ShortZoneIsGmt", "09 Jun 2021 10:18:14 EST", {2021, 6, 9, 12, 18, 14}},
        DateCase{"PositiveOffset", "09 Jun 2021 10:18:14 +0200", {2021, 6, 9, 10, 18, 14}},
        DateCase{"NegativeOffset", "09 Jun 2021 10:18:14 -0130", {2021, 6, 9, 13, 48, 14}},
        DateCase{"OffsetCrossesMidnight", "01 Jan 2021 23:30:00 -0100", {2021, 1, 2, 1, 30, 0}},
        DateCase{"WinterTime", "01 Jan 2021 00:00:00 GMT", {2021, 1, 1, 1, 0, 0}},
        DateCase{"LeapDay", "Thu, 29 Feb 2024 12:00:00 GMT", {2024, 2, 29, 13, 0, 0}},
        DateCase{"EpochStart", "Thu, 01 Jan 1970 00:00:00 GMT", {1970, 1, 1, 1, 0, 0}},
        DateCase{"SurroundingBlanks", "  09 Jun 2021 10:18:14 GMT ", {2021, 6, 9, 12, 18, 14}}),
    RowName<DateCase>);

struct UnreadableCase {
  const char* name;
  std::string text;
};
// Rows of this table are all expected to give no instant.
ZIVAZEDO_PRINT_ROW(UnreadableCase)

class UnreadableDates : public ::testing::TestWithParam<UnreadableCase> {};

// A refusal is an empty optional, not an exception.
TEST_P(UnreadableDates, AreRefused) {
  EXPECT_FALSE(ParseCookieDate(GetParam().text).has_value()) << GetParam().text;
}

// The ControlBytes text uses the s suffix so the embedded NUL stays in the string; without it the
// text would end after "09".
INSTANTIATE_TEST_SUITE_P(
    Date, UnreadableDates,
    ::testing::Values(
        UnreadableCase{"Empty", ""}, UnreadableCase{"Words", "next tuesday"},
        UnreadableCase{"SecondsSinceEpoch", "1623233894"}, UnreadableCase{"NoYear", "Wed, 09 Jun"},
        UnreadableCase{"UnknownMonth", "09 Jux 2021 10:18:14 GMT"},
        UnreadableCase{"FullMonthName", "09 June 2021 10:18:14 GMT"},
        UnreadableCase{"TwoMonths", "Jun Jun 2021"},
        UnreadableCase{"NoDayNumber", "Wed, Jun 2021 10:18:14 GMT"},
        UnreadableCase{"MixedSeparators", "09-Jun 2021 10:18:14 GMT"},
        UnreadableCase{"DayZero", "00 Jun 2021"}, UnreadableCase{"DayPastMonthEnd", "31 Jun 2021"},
        UnreadableCase{"NoLeapDay", "29 Feb 2021"}, UnreadableCase{"ThreeDigitDay", "009 Jun 2021"},
        UnreadableCase{"HugeYear", "09 Jun 99999999999 10:18:14 GMT"},
        UnreadableCase{"MegabyteYear", "09 Jun " + std::string(1 << 20, '9')},
        UnreadableCase{"HourPastDay", "09 Jun 2021 24:00:00 GMT"},
        UnreadableCase{"MinutesOnly", "09 Jun 2021 10:18 GMT"},
        UnreadableCase{"TimeWithFraction", "09 Jun 2021 10:18:14.5 GMT"},
        UnreadableCase{"OffsetWithColon", "09 Jun 2021 10:18:14 +02:00"},
        UnreadableCase{"LongZoneName", "09 Jun 2021 10:18:14 CEST1"},
        UnreadableCase{"OffsetMinutesOver59", "09 Jun 2021 10:18:14 +0160"},
        UnreadableCase{"TrailingWord", "09 Jun 2021 10:18:14 GMT extra"},
        UnreadableCase{"ControlBytes", "09\0Jun\r2021"s}),
    RowName<UnreadableCase>);

// ---- The store: what a later request carries ----

struct Response {
  // The header fields of one response, taken in one TakeResponseHead call.
  std::vector<HeaderField> head;
  // Host and time of the response default to kHost and kNow; a row overrides them by spelling out
  // a Response.
  std::string host = kHost;
  std::time_t at = kNow;
};

struct LineCase {
  const char* name;
  std::vector<Response> responses;
  // An empty optional means the request carries no Cookie line at all, which differs from an empty
  // line.
  std::optional<std::string> expected;
  std::time_t requestAt = kNow;
  std::string requestHost = kHost;
  // The default request path lies under "/upload/", so cookies with path "/" and "/upload/" both
  // fit.
  std::string requestPath = "/upload/";
};
ZIVAZEDO_PRINT_ROW(LineCase)

HeaderField SetCookie(std::string value) { return {"Set-cookie", std::move(value)}; }
// Header names are spelled with a lower-case "c" here; the HeaderNamesIgnoreCase row shows that
// case does not matter.
HeaderField SetCookie2(std::string value) { return {"Set-cookie2", std::move(value)}; }
// Aggregate initialisation fills only the head, leaving host and time at their defaults.
Response Sets(std::vector<HeaderField> head) { return Response{std::move(head)}; }

class CookieLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(CookieLines, CarryTheFittingCookies) {
  const auto& row = GetParam();
  // A fresh store for each row, so rows cannot see one another's cookies.
  TIdCookieManager store;
  for (const Response& response : row.responses)
    store.TakeResponseHead(response.head, response.host, response.at);
  EXPECT_EQ(store.CookieLine(row.requestHost, row.requestPath, row.requestAt), row.expected);
}

// The value CookieLine returns when nothing fits the request.
const std::optional<std::string> kNothing;
// 365 days in seconds; ExpiresReached uses it to be well past the cookie's expires time.
constexpr std::time_t kYear = 365 * 86400;

// A cookie is sent only with a non-empty path that prefixes the request path with case kept, a
// non-empty value without control bytes, and no secure flag. Within a domain, longer paths come
// first and then the newest-stored name, while domains follow the order in which they were first
// stored. A replacement keeps its place but takes the new expiry, and an unreadable expires hides
// the cookie.
INSTANTIATE_TEST_SUITE_P(
    Store, CookieLines,
    ::testing::Values(
        // Selection and order.
        LineCase{"EmptyStoreSendsNothing", {}, kNothing},
        LineCase{"PathSlashSent", {Sets({SetCookie("a=1; path=/")})}, "a=1"},
        LineCase{"WithoutPathNeverSent",
                 {Sets({SetCookie("a=1"), SetCookie("b=2; path=/"), SetCookie("c=3; path=")})},
                 "b=2"},
        LineCase{"NameStoredLastFirst",
                 {Sets({SetCookie("A=1; path=/"), SetCookie("B=2; path=/")})},
                 "B=2; A=1"},
        LineCase{"ReplacementKeepsItsPlace",
                 {Sets({SetCookie("A=1; path=/"), SetCookie("B=2; path=/")}),
                  Sets({SetCookie("A=3; path=/")})},
                 "B=2; A=3"},
        LineCase{"ReplacementMatchesNameWithoutCase",
                 {Sets({SetCookie("sid=1; path=/")}), Sets({SetCookie("SID=2; path=/")})},
                 "sid=2"},
        LineCase{"SetCookie2WinsOverSetCookie",
                 {Sets({SetCookie2("a=two; path=/"), SetCookie("a=one; path=/")})},
                 "a=two"},
        LineCase{"HeaderNamesIgnoreCase",
                 {Sets({{"SET-COOKIE", "a=1; path=/"}, {"set-cookie2", "b=2; path=/"}})},
                 "b=2; a=1"},
        LineCase{"OtherHeadersIgnored",
                 {Sets({{"Set-cookie ", "a=1; path=/"},
                        {"X-Set-cookie", "b=2; path=/"},
                        {"Cookie", "c=3; path=/"}})},
                 kNothing},
        LineCase{"LongerPathsFirst",
                 {Sets({SetCookie("a=1; path=/"), SetCookie("b=2; path=/upload/"),
                        SetCookie("c=3; path=/up")})},
                 "b=2; c=3; a=1"},
        LineCase{"PathMustPrefixRequestPath",
                 {Sets({SetCookie("a=1; path=/Upload/"), SetCookie("b=2; path=/upload/x"),
                        SetCookie("c=3; path=/other/")})},
                 kNothing},
        LineCase{"DomainsInOrderFirstStored",
                 {Sets({SetCookie("x=1; path=/")}),
                  Sets({SetCookie("y=2; path=/; domain=.example.com")}),
                  Sets({SetCookie("z=3; path=/")})},
                 "z=3; x=1; y=2"},
        LineCase{"DomainMatchIgnoresCase",
                 {Sets({SetCookie("a=1; path=/")})},
                 "a=1",
                 kNow,
                 "WWW.Example.COM"},
        LineCase{"OtherHostGetsNothing",
                 {Sets({SetCookie("a=1; path=/")})},
                 kNothing,
                 kNow,
                 "portal.example.org"},
        LineCase{"DotDomainSentToItsHost",
                 {Sets({SetCookie("a=1; path=/; domain=.example.com")})},
                 "a=1"},
        LineCase{"DomainWithoutDotNeverStored",
                 {Sets({SetCookie("a=1; path=/; domain=example.com")})},
                 kNothing},
        LineCase{"SecureNeverSent", {Sets({SetCookie("a=1; path=/; secure")})}, kNothing},
        LineCase{"EmptyValueNeverSent", {Sets({SetCookie("a=; path=/")})}, kNothing},
        LineCase{"ReplacingWithEmptyValueHides",
                 {Sets({SetCookie("a=1; path=/")}), Sets({SetCookie("a=; path=/")})},
                 kNothing},
        LineCase{"ControlBytesNeverSent",
                 {Sets({SetCookie("a=x\ry; path=/"), SetCookie("b\x01=2; path=/"),
                        SetCookie("c=\x7f; path=/"), SetCookie("d=x\ty; path=/"),
                        SetCookie("e=x\0y; path=/"s), SetCookie("f=6; path=/")})},
                 "f=6"},
        LineCase{"HighBytesSent", {Sets({SetCookie("a=\xc3\xa4; path=/")})}, "a=\xc3\xa4"},
        LineCase{"IPv4HostAccepted",
                 {Response{{SetCookie("a=1; path=/")}, "127.0.0.1"}},
                 "a=1",
                 kNow,
                 "127.0.0.1"},
        LineCase{"IPv4DotDomainDropped",
                 {Response{{SetCookie("a=1; path=/; domain=.0.0.1")}, "127.0.0.1"}},
                 kNothing,
                 kNow,
                 "127.0.0.1"},
        // Expiry: deleted before the next request.
        LineCase{"MaxAgeZeroDeleted", {Sets({SetCookie("a=1; path=/; max-age=0")})}, kNothing},
        LineCase{
            "MaxAgeStillRunning", {Sets({SetCookie("a=1; path=/; max-age=10")})}, "a=1", kNow + 9},
        LineCase{
            "MaxAgeRunOut", {Sets({SetCookie("a=1; path=/; max-age=10")})}, kNothing, kNow + 10},
        LineCase{"PastExpiresDeleted",
                 {Sets({SetCookie("a=1; path=/; expires=Mon, 01-Jan-1990 00:00:00 GMT")})},
                 kNothing},
        LineCase{"FutureExpiresSent",
                 {Sets({SetCookie("a=1; path=/; expires=Fri, 01 Jan 2100 00:00:00 GMT")})},
                 "a=1"},
        LineCase{"UnreadableExpiresNeverSent",
                 {Sets({SetCookie("a=1; path=/; expires=next tuesday")})},
                 kNothing},
        LineCase{"UnreadableExpiresBeatsMaxAge",
                 {Sets({SetCookie("a=1; path=/; max-age=1000; expires=2021-06-09")})},
                 kNothing},
        LineCase{"ExpiresReached",
                 {Sets({SetCookie("a=1; path=/; expires=Wed, 09 Jun 2021 10:20:00 GMT")})},
                 kNothing,
                 kNow + kYear},
        // Replacement and expiry.
        LineCase{"ReplacedExpiresCookieNoLongerExpires",
                 {Sets({SetCookie("a=1; path=/; expires=Wed, 09 Jun 2021 10:20:00 GMT")}),
                  Sets({SetCookie("a=2; path=/")})},
                 "a=2",
                 kNow + kYear},
        LineCase{"ReplacementTakesMaxAge",
                 {Sets({SetCookie("a=1; path=/; expires=Fri, 01 Jan 2100 00:00:00 GMT")}),
                  Sets({SetCookie("a=2; path=/; max-age=5")})},
                 kNothing,
                 kNow + 5},
        LineCase{"ReplacementWithPastExpiresDeletes",
                 {Sets({SetCookie("a=1; path=/"), SetCookie("b=2; path=/")}),
                  Sets({SetCookie("a=deleted; path=/; expires=Thu, 01 Jan 1970 00:00:00 GMT")})},
                 "b=2"},
        LineCase{"ReplacementWithUnreadableExpiresDeletes",
                 {Sets({SetCookie("a=1; path=/")}), Sets({SetCookie("a=2; path=/; expires=x")})},
                 kNothing},
        LineCase{"ReplacementBeforeDeletionSurvives",
                 {Sets({SetCookie("a=1; path=/; max-age=0"), SetCookie("b=2; path=/")}),
                  Response{{SetCookie("a=3; path=/")}, kHost, kNow + 1}},
                 "b=2; a=3",
                 kNow + 1}),
    RowName<LineCase>);

// Deleting happens before the request: a cookie that ran out is gone for
// good, also for a later request at an earlier clock reading.
TEST(CookieStore, ExpiredCookiesAreDeletedNotHidden) {
  // One cookie of ten seconds, asked for exactly at its end and then again at the time it was set.
  TIdCookieManager store;
  store.TakeResponseHead({SetCookie("a=1; path=/; max-age=10")}, kHost, kNow);
  // At kNow + 10 the cookie has run out and is removed from the store.
  EXPECT_EQ(store.CookieLine(kHost, "/", kNow + 10), kNothing);
  // Going back in time does not bring it back, because it was deleted, not merely skipped.
  EXPECT_EQ(store.CookieLine(kHost, "/", kNow), kNothing);
}

// The heads mix both kinds; a=1 is kept while c=3, after the failing Set-Cookie2 value, is not
// stored.
TEST(CookieStore, BadPortListFailsAndKeepsTheCookiesBeforeIt) {
  TIdCookieManager store;
  const std::vector<HeaderField> head = {SetCookie2("b=2; path=/; port=\"80,http\""),
                                         SetCookie("a=1; path=/"), SetCookie2("c=3; path=/")};
  // A bad Port list makes the whole call throw runtime_error rather than merely dropping that one
  // cookie.
  EXPECT_THROW(store.TakeResponseHead(head, kHost, kNow), std::runtime_error);
  EXPECT_EQ(store.CookieLine(kHost, "/upload/", kNow), std::optional<std::string>("a=1"));
  // The store goes on working after the failure.
  store.TakeResponseHead({SetCookie2("d=4; path=/; port=\"80\"")}, kHost, kNow);
  // d=4 is newer than a=1 and shares its path, so it comes first.
  EXPECT_EQ(store.CookieLine(kHost, "/upload/", kNow), std::optional<std::string>("d=4; a=1"));
}

// Counts the cookies in a line by their "=v" value; the writers' names hold no "=", so each match
// is one cookie.
std::size_t CountCookies(const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = line.find("=v"); at != std::string::npos; at = line.find("=v", at + 1)) {
    ++count;
  }
  return count;
}

// Every host from which the concurrency test sets cookies lies inside this
// one, so its Cookie line carries them all; each is a domain of its own, and
// none is given more cookies than a domain keeps.
const std::string kDeepHost = "l1.l2.l3.l4.l5.l6.l7.l8.l9.l10.l11.l12.example.com";

// Drops the given number of leading labels, e.g. 2 gives "l3.l4....example.com"; 12 leaves
// "example.com".
std::string DeepHostSuffix(int labelsDropped) {
  std::size_t at = 0;
  // Each step jumps past the next dot; a count above 12 would run past the last dot.
  for (int i = 0; i < labelsDropped; ++i) at = kDeepHost.find('.', at) + 1;
  return kDeepHost.substr(at);
}

// Threads take heads while another asks for lines: cookies are only ever
// added, so no line may hold fewer than the one before, and in the end every
// cookie is there. The tsan preset shows any unguarded access.
TEST(CookieStore, GuardsItselfAgainstConcurrentUse) {
  TIdCookieManager store;
  constexpr int kWriters = 3;
  constexpr int kCookiesEach = 200;
  // Spreading 600 cookies over 13 domains gives 46 to eleven of them and 47 to the other two,
  // below the 50 a domain keeps.
  constexpr int kDomains = 13;  // 600 cookies, at most 47 in a domain
  std::atomic<bool> shrank{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&store, w] {
      for (int i = 0; i < kCookiesEach; ++i) {
        const std::string name = "w" + std::to_string(w) + "n" + std::to_string(i);
        // The running index modulo 13 picks the domain, so the three writers fill all 13 domains
        // in turn.
        const std::string host = DeepHostSuffix((w * kCookiesEach + i) % kDomains);
        // Each name is unique across writers, so no cookie replaces another and the total only
        // grows.
        store.TakeResponseHead({SetCookie(name + "=v; path=/")}, host, kNow);
      }
    });
  }
  // The reader asks as many times as there are cookies, overlapping the writers for most of the
  // run.
  threads.emplace_back([&store, &shrank] {
    std::size_t last = 0;
    for (int i = 0; i < kWriters * kCookiesEach; ++i) {
      const std::size_t count = CountCookies(store.CookieLine(kDeepHost, "/", kNow).value_or(""));
      // The flag is atomic because it is written by the reader thread and read by the main thread.
      if (count < last) shrank = true;
      last = count;
    }
  });
  // Joining every thread first makes all writes visible before the final checks.
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(shrank);
  // The deep host lies inside all 13 domains, so its line must carry all 600 cookies.
  EXPECT_EQ(CountCookies(store.CookieLine(kDeepHost, "/", kNow).value_or("")),
            static_cast<std::size_t>(kWriters * kCookiesEach));
}

// ---- The store's bounds ----

// "c<first>=v; ...; c<last>=v" of one domain as its line carries them: the
// name stored last first.
std::string NamesFromNewest(int first, int last) {
  // Counts down so that the newest name comes first, as in the store's own lines.
  std::string line;
  for (int i = last; i >= first; --i) {
    if (!line.empty()) line += "; ";
    line += "c" + std::to_string(i) + "=v";
  }
  return line;
}

std::vector<HeaderField> NumberedCookies(int first, int last) {
  // One Set-Cookie field per number, all with path "/", in ascending order.
  std::vector<HeaderField> head;
  for (int i = first; i <= last; ++i)
    head.push_back(SetCookie("c" + std::to_string(i) + "=v; path=/"));
  return head;
}

// Each domain keeps 50 cookies: of c0 to c59, the ten oldest are evicted.
TEST(CookieBounds, APortalSettingSixtyKeepsTheNewestFifty) {
  TIdCookieManager store;
  store.TakeResponseHead(NumberedCookies(0, 59), kHost, kNow);
  EXPECT_EQ(store.CookieLine(kHost, "/", kNow), NamesFromNewest(10, 59));
  // One more, in a later response, pushes out the next oldest.
  store.TakeResponseHead(NumberedCookies(60, 60), kHost, kNow);
  EXPECT_EQ(store.CookieLine(kHost, "/", kNow), NamesFromNewest(11, 60));
}

// Age is judged by when a name was first stored, not by when its value last changed.
TEST(CookieBounds, AReplacedCookieKeepsItsCreation) {
  TIdCookieManager store;
  store.TakeResponseHead(NumberedCookies(0, 49), kHost, kNow);
  // A new value for the oldest leaves it the oldest: the next cookie pushes it out.
  store.TakeResponseHead({SetCookie("c0=new; path=/")}, kHost, kNow + 1);
  store.TakeResponseHead(NumberedCookies(50, 50), kHost, kNow + 2);
  // c0 is gone although it was written last, which shows the replacement kept its old creation.
  EXPECT_EQ(store.CookieLine(kHost, "/", kNow + 2), NamesFromNewest(1, 50));
}

// Evicting ten cookies of kHost must not touch the single cookie of another host.
TEST(CookieBounds, ADomainsBoundLeavesOtherDomainsAlone) {
  TIdCookieManager store;
  store.TakeResponseHead({SetCookie("other=1; path=/")}, "portal.example.org", kNow);
  store.TakeResponseHead(NumberedCookies(0, 59), kHost, kNow);
  EXPECT_EQ(store.CookieLine("portal.example.org", "/", kNow),
            std::optional<std::string>("other=1"));
}

// 61 domains of 50 make 3050 cookies; the store-wide bound of 3000 evicts exactly the first
// domain's 50.
TEST(CookieBounds, TheStoreKeepsTheNewestThreeThousandOverAllDomains) {
  TIdCookieManager store;
  // 61 domains of 50 cookies each: the first domain's are the oldest 50.
  auto host = [](int d) { return "d" + std::to_string(d) + "x.example.com"; };
  for (int d = 0; d <= 60; ++d) store.TakeResponseHead(NumberedCookies(0, 49), host(d), kNow);
  // The first domain has lost every cookie, so its request gets no line.
  EXPECT_EQ(store.CookieLine(host(0), "/", kNow), kNothing);
  // The second and the last domain still hold all 50, showing only the oldest domain was cut.
  for (const int d : {1, 60}) {
    EXPECT_EQ(store.CookieLine(host(d), "/", kNow), NamesFromNewest(0, 49)) << host(d);
  }
}

struct SizeCase {
  const char* name;
  // Measured on the whole header value, so a 4096-byte value carries 4084 bytes of cookie value.
  std::size_t valueBytes;  // the header value's length, name and attributes included
  std::optional<std::string> expected;
};
ZIVAZEDO_PRINT_ROW(SizeCase)

class CookieSizes : public ::testing::TestWithParam<SizeCase> {};

// A header value of the given length: "big=xxx...; path=/".
std::string ValueOfLength(std::size_t bytes) {
  // The fixed part is 12 characters long; callers must ask for at least that many bytes.
  const std::string fixed = "big=; path=/";
  return "big=" + std::string(bytes - fixed.size(), 'x') + "; path=/";
}

// big=old is stored first so that a rejected oversized big leaves it in place and visible.
TEST_P(CookieSizes, OversizedCookiesAreNotStored) {
  TIdCookieManager store;
  store.TakeResponseHead({SetCookie("big=old; path=/")}, kHost, kNow);
  const std::string value = ValueOfLength(GetParam().valueBytes);
  // Guards the helper: the tested length must be exactly the one asked for.
  ASSERT_EQ(value.size(), GetParam().valueBytes);
  // small=1 in the same head is stored either way, so a refusal drops only the oversized cookie.
  store.TakeResponseHead({SetCookie(value), SetCookie("small=1; path=/")}, kHost, kNow);
  const std::optional<std::string> line = store.CookieLine(kHost, "/", kNow);
  // A failure names the line's length and start instead of printing 4 KiB.
  EXPECT_TRUE(line == GetParam().expected)
      << "line of " << line.value_or("").size() << " bytes: " << line.value_or("").substr(0, 24);
}

// 4096 bytes is the largest value kept; one byte more or a megabyte both leave the old cookie
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Store, CookieSizes,
    ::testing::Values(SizeCase{"AtTheBoundStored", 4096,
                               "small=1; big=" +
                                   std::string(4096 - std::string("big=; path=/").size(), 'x')},
                      SizeCase{"OneByteOverIgnored", 4097, "small=1; big=old"},
                      SizeCase{"FarOverIgnored", 1 << 20, "small=1; big=old"}),
    RowName<SizeCase>);

}  // namespace
