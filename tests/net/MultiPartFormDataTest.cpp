/*
 * These tests check TMultiPartFormDataStream and BuildUploadBody. They cover the boundary taken
 * from a clock's local time, the exact bytes of written bodies, what an append that fails leaves
 * in the body, and a round trip through cpp-httplib's multipart parser over loopback. Most bodies
 * use FixedClock, so the boundary is always B and FieldPart, FilePart and kClose can rebuild the
 * expected bytes by hand. Counts of /proc/self/fd before and after an append show that no file is
 * left open. The tests rely on Linux: /proc, mkfifo and truncate.
 */
#include "LoopbackServer.h"
#include "MultiPartFormData.h"
#include "TempDir.h"
#include "VisibleBytes.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

using namespace zivazedo;
namespace fs = std::filesystem;

namespace {

// Its boundary digits are month 12, day 06, hour 16, minute 20, second 51 and millisecond 042,
// which gives the tail of B. The year does not appear in the boundary.
const LocalTime kFixedTime{2026, 12, 6, 16, 20, 51, 42};
LocalTime FixedClock() { return kFixedTime; }
// This is 27 hyphens and 15 digits, 42 characters in all, the same as what the writer derives from
// kFixedTime.
const std::string B = "---------------------------120626162051042";

using zivazedo::test::TempDir;
using zivazedo::test::Visible;

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  // On a mismatch the message gives the first differing byte and both bodies passed through
  // Visible, so unprintable bytes can be read.
  if (actual == expected) return ::testing::AssertionSuccess();
  // The loop stops at the first mismatch or at the end of the shorter string. For "abc" against
  // "abd" it stops at 2. For "ab" against "abc" it also stops at 2, and the two sizes show which
  // string is longer.
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "bodies differ from byte " << at << " (sizes " << actual.size() << " and "
         << expected.size() << ")\n--- actual ---\n"
         << Visible(actual) << "\n--- expected ---\n"
         << Visible(expected);
}

// Copies Size() bytes from the start of the memory, whatever the stream's position is.
std::string Content(const TMemoryStream& stream) {
  return std::string(stream.Memory(), static_cast<std::size_t>(stream.Size()));
}

TMemoryStream MemoryWith(const std::string& bytes) {
  // After the write the position sits at the end of the bytes, so a reader has to go back to the
  // start itself.
  TMemoryStream stream;
  stream.Write(bytes.data(), bytes.size());
  return stream;
}

std::string FieldPart(const std::string& name, const std::string& value) {
  // Has no leading CRLF and ends right after the value, so the caller adds whatever separator
  // comes next.
  return "--" + B + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value;
}

std::string FilePart(const std::string& name, const std::string& fileName,
                     const std::string& contentType, const std::string& data) {
  // Unlike FieldPart, this opens with CRLF before its delimiter. The expected bodies keep that
  // CRLF even when the file part comes first.
  return "\r\n--" + B + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
         fileName + "\"\r\nContent-Type: " + contentType + "\r\n\r\n" + data;
}

// The CRLF that ends the last part's data, then the closing delimiter with its trailing "--", then
// a final CRLF.
const std::string kClose = "\r\n--" + B + "--\r\n";

int OpenDescriptorCount() {
  int count = 0;
  // Each call lists the directory the same way, so whatever descriptor the listing itself uses
  // shows up in both counts and cancels out.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Bytes that could trip a careless writer or parser: NUL, CR/LF, hyphens.
std::string AwkwardBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Because 7 and 256 share no factor, each run of 256 indexes hits every byte value once. NUL,
  // CR, LF and '-' therefore all appear in the data once size reaches 256.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  const std::string trap = "\r\n--\r\n\0--";
  return trap + bytes + trap;
}

// --- Boundary --------------------------------------------------------------

struct BoundaryCase {
  // Used both for printing a case and as the generated test name, so it has to be a valid test
  // name.
  const char* name;
  LocalTime time;
  std::string boundary;
};

// gtest calls this when it prints a parameter, so failure output shows the case name rather than
// raw bytes.
void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

class BoundaryTable : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(BoundaryTable, FormatsTheLocalTime) {
  // The clock is called while the body is constructed. The tests below show that construction
  // fixes the boundary but writes nothing, so Size is 0 and AtStart holds.
  TMultiPartFormDataStream body([&] { return GetParam().time; });
  EXPECT_EQ(body.Boundary(), GetParam().boundary);
  EXPECT_EQ(body.Boundary().size(), 42u);
  EXPECT_EQ(body.ContentTypeValue(), "multipart/form-data; boundary=" + GetParam().boundary);
  EXPECT_TRUE(body.AtStart());
  EXPECT_EQ(body.Size(), 0);
}

// The digits are month, day, hour, minute and second as two digits each, then the millisecond as
// three. For example, {2001,1,2,3,4,5,6} gives 01 02 03 04 05 006. Second 60 is accepted, and the
// year is dropped.
INSTANTIATE_TEST_SUITE_P(Clock, BoundaryTable,
                         ::testing::Values(BoundaryCase{"Example", kFixedTime, B},
                                           BoundaryCase{"LeadingZeros",
                                                        {2001, 1, 2, 3, 4, 5, 6},
                                                        std::string(27, '-') + "010201030405006"},
                                           BoundaryCase{"LastMillisecondOfCentury",
                                                        {1999, 12, 31, 23, 59, 59, 999},
                                                        std::string(27, '-') + "123199235959999"},
                                           BoundaryCase{"YearOfNewCentury",
                                                        {2100, 7, 15, 0, 0, 0, 0},
                                                        std::string(27, '-') + "071500000000000"},
                                           BoundaryCase{"LeapSecond",
                                                        {2016, 12, 31, 23, 59, 60, 500},
                                                        std::string(27, '-') + "123116235960500"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Boundary, RefusesTimesOutOfRange) {
  // Each time breaks a single range on its own: month 13, day 0, hour 24, millisecond 1000 and
  // year -1.
  for (const LocalTime& time :
       {LocalTime{2026, 13, 1, 0, 0, 0, 0}, LocalTime{2026, 1, 0, 0, 0, 0, 0},
        LocalTime{2026, 1, 1, 24, 0, 0, 0}, LocalTime{2026, 1, 1, 0, 0, 0, 1000},
        LocalTime{-1, 1, 1, 0, 0, 0, 0}}) {
    EXPECT_THROW(TMultiPartFormDataStream::NewBoundary(time), std::invalid_argument)
        << time.year << "-" << time.month << "-" << time.day << " " << time.hour << " ms "
        << time.millisecond;
  }
}

TEST(Boundary, DefaultClockGivesDigitsOfTheCurrentTime) {
  // Built with the default clock, so the exact digits are unknown. The test checks only the shape
  // and that the first two digits form a month.
  const TMultiPartFormDataStream body;
  const std::string& boundary = body.Boundary();
  ASSERT_EQ(boundary.size(), 42u) << boundary;
  EXPECT_EQ(boundary.substr(0, 27), std::string(27, '-'));
  EXPECT_EQ(boundary.find_first_not_of("0123456789", 27), std::string::npos) << boundary;
  // Characters 27 and 28 are the month in the digit layout shown in the table above.
  const int month = std::stoi(boundary.substr(27, 2));
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
}

// --- Golden bodies ---------------------------------------------------------

struct GoldenCase {
  const char* name;
  // Runs against a body whose clock is FixedClock, so the expected bytes can use B.
  std::function<void(TMultiPartFormDataStream&)> build;
  std::string expected;
};

// A body of one file part, from a memory stream holding data.
std::function<void(TMultiPartFormDataStream&)> FileOnly(const std::string& name,
                                                        const std::string& fileName,
                                                        const std::string& data) {
  return [=](TMultiPartFormDataStream& body) {
    // The source dies when the lambda returns. The expected body still holds its data, so
    // AppendFileData copies the bytes into the body.
    TMemoryStream source = MemoryWith(data);
    body.AppendFileData(name, fileName, "", source);
    body.Finish();
  };
}

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenBodies : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenBodies, AreWrittenByteForByte) {
  // The fixed clock makes the boundary B, which the expected strings already contain.
  TMultiPartFormDataStream body(FixedClock);
  GetParam().build(body);
  EXPECT_TRUE(SameBytes(Content(body), GetParam().expected));
}

// The escaping cases show that '"', CR and LF in a file name become %22, %0D and %0A. UTF-8 bytes
// and '%' are left as they stand.
INSTANTIATE_TEST_SUITE_P(
    Writer, GoldenBodies,
    ::testing::Values(
        GoldenCase{"FieldOnly",
                   [](auto& body) {
                     // Spelled out in full, this equals FieldPart("a", "1") + kClose.
                     body.AppendField("a", "1");
                     body.Finish();
                   },
                   "--" + B + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + B +
                       "--\r\n"},
        GoldenCase{"TwoFields",
                   [](auto& body) {
                     // The second field is joined by a bare CRLF, because FieldPart has none of
                     // its own.
                     body.AppendField("a", "1");
                     body.AppendField("b", "2");
                     body.Finish();
                   },
                   FieldPart("a", "1") + "\r\n" + FieldPart("b", "2") + kClose},
        // After Finish the position is 0 and the next field is a first part
        // again: it overwrites the start of the old body.
        GoldenCase{"FieldAfterFinishOverwritesStart",
                   [](auto& body) {
                     body.AppendField("a", "1");
                     body.Finish();
                     body.AppendField("b", "2");
                   },
                   FieldPart("b", "2") + kClose},
        GoldenCase{"ValueWithPercentAsItStands",
                   [](auto& body) {
                     // The percent signs appear unchanged in the body, so the value is not used as
                     // a format string.
                     body.AppendField("_session", "100%s%d%%n");
                     body.Finish();
                   },
                   FieldPart("_session", "100%s%d%%n") + kClose},
        GoldenCase{"EmptyFile",
                   [](auto& body) {
                     body.AppendField("a", "1");
                     TMemoryStream empty;
                     // An empty file still gets its full headers and blank line, with no data
                     // after them.
                     body.AppendFileData("f", "leer.txt", "text/plain", empty);
                     body.Finish();
                   },
                   FieldPart("a", "1") + FilePart("f", "leer.txt", "text/plain", "") + kClose},
        GoldenCase{"StartsWithFilePart",
                   [](auto& body) {
                     // In the expected bytes the field that follows starts directly after "PDF",
                     // since FilePart brings the CRLF and FieldPart does not.
                     TMemoryStream source = MemoryWith("PDF");
                     body.AppendFileData("u1", "/d/a.pdf", "", source);
                     body.AppendField("a", "1");
                     body.Finish();
                   },
                   FilePart("u1", "/d/a.pdf", "", "PDF") + FieldPart("a", "1") + kClose},
        // MemoryWith leaves the source at its end.
        GoldenCase{"SourceAtItsEndCopiedWhole", FileOnly("f", "x", "xyz"),
                   FilePart("f", "x", "", "xyz") + kClose},
        GoldenCase{"QuoteCrLfInFileNameEscaped", FileOnly("f", "/d/a\"b\r\nc.pdf", "1"),
                   FilePart("f", "/d/a%22b%0D%0Ac.pdf", "", "1") + kClose},
        GoldenCase{"Utf8AndPercentInFileNameUnchanged",
                   FileOnly("f", "/home/jörg/Größe 100%.pdf", "1"),
                   FilePart("f", "/home/jörg/Größe 100%.pdf", "", "1") + kClose}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Writer, FinishRewindsAndRestartsTheFirstPart) {
  TMultiPartFormDataStream body(FixedClock);
  // Any append moves the body away from its start. Only Finish brings it back there, with the
  // position at 0.
  body.AppendField("a", "1");
  EXPECT_FALSE(body.AtStart());
  TMemoryStream source = MemoryWith("data");
  body.AppendFileData("f", "x", "", source);
  EXPECT_FALSE(body.AtStart());
  body.Finish();
  EXPECT_TRUE(body.AtStart());
  EXPECT_EQ(body.Position(), 0);
}

// --- The upload's body from a real file ------------------------------------

struct UploadCase {
  const char* name;
  std::string field;
  std::string fileName;
  std::string data;
};

void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

class UploadBody : public ::testing::TestWithParam<UploadCase> {
 protected:
  // Each test gets a fresh temporary directory to hold its file.
  TempDir dir_;
};

TEST_P(UploadBody, HoldsSessionFieldAndFile) {
  const UploadCase& c = GetParam();
  const std::string path = dir_.Write(c.fileName, c.data);
  // Counted after the file is written, so only descriptors opened by BuildUploadBody could change
  // the count.
  const int descriptorsBefore = OpenDescriptorCount();

  // Returns a finished body that is already rewound, with a "_session" field placed ahead of the
  // file part.
  const auto body = BuildUploadBody(c.field, path, FixedClock);

  EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore) << "file left open";
  EXPECT_EQ(body->Position(), 0);
  EXPECT_TRUE(body->AtStart());
  EXPECT_EQ(body->ContentTypeValue(), "multipart/form-data; boundary=" + B);
  // The file name parameter is the whole path after escaping, not just its last component.
  const std::string expected = FieldPart("_session", "fnnkr") +
                               FilePart(c.field, EscapeFileNameParameter(path), "", c.data) +
                               kClose;
  EXPECT_TRUE(SameBytes(Content(*body), expected));
  // Escaping lengthens a path that holds '"', CR or LF, so the size formula holds only for the
  // other paths.
  if (path.find_first_of("\"\r\n") == std::string::npos) {
    // 274 breaks down as 102 for the session field part, 122 for the file part's framing with a
    // two-letter field name and an empty type, and 50 for kClose.
    EXPECT_EQ(body->Size(), static_cast<std::int64_t>(274 + path.size() + c.data.size()));
  }
}

// The QuoteCrLfInPath case writes a real file whose name holds a quote, CR and LF, which exercises
// the escaping of the path.
INSTANTIATE_TEST_SUITE_P(
    Upload, UploadBody,
    ::testing::Values(UploadCase{"PdfWithAwkwardBytes", "u1", "Lebenslauf.pdf", AwkwardBytes(5000)},
                      UploadCase{"EmptyPhoto", "u2", "foto.jpg", ""},
                      UploadCase{"UmlautPath", "u2", "Passbild Jörg.jpg", "JFIF"},
                      UploadCase{"QuoteCrLfInPath", "u1", "a\"b\r\nc.pdf", "%PDF-1.4"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Failures keep what came before ----------------------------------------

// Claims 10 bytes and delivers 4, like a file that shrank after its size was
// taken.
class ShortStream : public TStream {
 public:
  std::int64_t Size() const override { return 10; }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override { position_ = position; }
  std::size_t Read(void* buffer, std::size_t count) override {
    // Gives at most 4 bytes, and only when the position is 0. After that every read returns 0
    // bytes, as at end of file.
    const std::size_t n = position_ == 0 ? std::min<std::size_t>(count, 4) : 0;
    std::memcpy(buffer, "abcd", n);
    position_ += static_cast<std::int64_t>(n);
    return n;
  }
  // A source is only ever read, so any write to it fails the test.
  void Write(const void*, std::size_t) override { ADD_FAILURE() << "source written to"; }

 private:
  std::int64_t position_ = 0;
};

// Claims 10 bytes and yields as many as asked for, like a file that grew
// after its size was taken; counts what was read from it.
class GrowingStream : public TStream {
 public:
  std::int64_t Size() const override { return 10; }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override { position_ = position; }
  std::size_t Read(void* buffer, std::size_t count) override {
    // Fills every request in full and never reports an end. Only the writer's own limit stops the
    // reads.
    std::memset(buffer, 'g', count);
    position_ += static_cast<std::int64_t>(count);
    return count;
  }
  void Write(const void*, std::size_t) override { ADD_FAILURE() << "source written to"; }

 private:
  std::int64_t position_ = 0;
};

TEST(UploadBodyLimit, FileExactlyAtItsLimitGoesOut) {
  TempDir dir;
  const std::string data = AwkwardBytes(1000);
  const std::string path = dir.Write("foto.jpg", data);
  // The fourth argument is a byte limit. A limit equal to the file's size is still accepted.
  const auto body = BuildUploadBody("u2", path, FixedClock, static_cast<std::int64_t>(data.size()));
  EXPECT_TRUE(SameBytes(Content(*body),
                        FieldPart("_session", "fnnkr") + FilePart("u2", path, "", data) + kClose));
}

struct FailureCase {
  const char* name;
  // Should throw a std::runtime_error whose message contains messagePart.
  std::function<void(TMultiPartFormDataStream&, const TempDir&)> append;
  std::string messagePart;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public ::testing::TestWithParam<FailureCase> {
 protected:
  TempDir dir_;
};

TEST_P(Failures, ReportAndKeepEarlierParts) {
  TMultiPartFormDataStream body(FixedClock);
  // The field is written first so the test can check that a later failure leaves it intact.
  body.AppendField("a", "1");
  // Taken after the field, so only descriptors left by the failing append would change the count.
  const int descriptorsBefore = OpenDescriptorCount();

  try {
    GetParam().append(body, dir_);
    // Any other exception type escapes the catch, and gtest reports it as a failure. A failed
    // ASSERT inside the append returns only from the lambda, so this failure is added as well.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().messagePart), std::string::npos)
        << error.what();
  }

  EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore) << "file left open";
  EXPECT_TRUE(SameBytes(Content(body), FieldPart("a", "1")));
  // The position stays at the end of the intact bytes, so Finish can still append the close right
  // after them.
  EXPECT_EQ(body.Position(), body.Size());
  EXPECT_FALSE(body.AtStart());
  body.Finish();
  EXPECT_TRUE(SameBytes(Content(body), FieldPart("a", "1") + kClose));
}

INSTANTIATE_TEST_SUITE_P(
    Writer, Failures,
    ::testing::Values(FailureCase{"MissingFile",
                                  [](auto& body, const TempDir& dir) {
                                    // The message is expected to hold the path and its closing
                                    // quote, then the system's text for a missing file.
                                    body.AppendFile("u1", dir.Path("fehlt.pdf"), "");
                                  },
                                  "fehlt.pdf\": No such file or directory"},
                      FailureCase{"Directory",
                                  [](auto& body, const TempDir& dir) {
                                    // An empty name gives the temporary directory itself.
                                    body.AppendFile("u1", dir.Path(""), "");
                                  },
                                  "not a regular file"},
                      // Opening a FIFO without a writer must not wait for one.
                      FailureCase{"Fifo",
                                  [](auto& body, const TempDir& dir) {
                                    const std::string path = dir.Path("fifo");
                                    // A FIFO with no writer. Opening it for reading in blocking
                                    // mode would wait.
                                    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                                    body.AppendFile("u1", path, "");
                                  },
                                  "not a regular file"},
                      // The part header would name another file than the one opened.
                      FailureCase{"NulInPath",
                                  [](auto& body, const TempDir& dir) {
                                    const std::string path = dir.Write("a.pdf", "x");
                                    // The std::string keeps the embedded NUL, while the C path
                                    // ends at it and would open a.pdf.
                                    body.AppendFile("u1", path + std::string(1, '\0') + ".exe", "");
                                  },
                                  "NUL"},
                      FailureCase{"SourceShorterThanItsSize",
                                  [](auto& body, const TempDir&) {
                                    ShortStream source;
                                    // Reports 10 bytes but delivers 4, and the message is expected
                                    // to give both counts.
                                    body.AppendFileData("u1", "x", "", source);
                                  },
                                  "ended after 4 of 10 bytes"},
                      FailureCase{"FileOneByteOverItsLimit",
                                  [](auto& body, const TempDir& dir) {
                                    const std::string path =
                                        dir.Write("b.jpg", std::string(11, 'x'));
                                    // An 11-byte file against a limit of 10, one byte over the
                                    // limit.
                                    body.AppendFile("u2", path, "", 10);
                                  },
                                  "b.jpg\": holds more than 10 bytes"},
                      // Refused by its size alone: nothing of it is read or held.
                      FailureCase{"SparseFileOf3GB",
                                  [](auto& body, const TempDir& dir) {
                                    const std::string path = dir.Write("gross.pdf", "");
                                    // 3LL << 30 is 3221225472 bytes. The file takes almost no disk
                                    // space, but its reported size is far above the limit.
                                    ASSERT_EQ(truncate(path.c_str(), 3LL << 30), 0);
                                    body.AppendFile("u1", path, "", 5000000);
                                  },
                                  "holds more than 5000000 bytes"},
                      FailureCase{"SourceGrownPastTheLimitWhileRead",
                                  [](auto& body, const TempDir&) {
                                    GrowingStream source;
                                    body.AppendFileData("u1", "x", "", source, 10);
                                    // Reading up to one byte past the limit is enough to see that
                                    // the limit is exceeded, so the position must not go above 11.
                                    EXPECT_LE(source.Position(), 11) << "read beyond the limit";
                                  },
                                  "holds more than 10 bytes"},
                      // Within its limit all the same: its part would hold a piece of it.
                      FailureCase{"SourceGrownWithinItsLimit",
                                  [](auto& body, const TempDir&) {
                                    GrowingStream source;
                                    // The limit of 11 allows more than the size of 10 that the
                                    // source reports. The error then comes from going past that
                                    // reported size instead.
                                    body.AppendFileData("u1", "x", "", source, 11);
                                    EXPECT_LE(source.Position(), 11) << "read beyond one byte more";
                                  },
                                  "holds more than its size of 10 bytes"},
                      // Files of /proc report a size of 0 and have bytes all the same.
                      FailureCase{"ProcFileOfSizeZero",
                                  [](auto& body, const TempDir&) {
                                    // The limit is not reached. The error comes from data beyond
                                    // the reported size of 0.
                                    body.AppendFile("u1", "/proc/self/status", "", 5000000);
                                  },
                                  "holds more than its size of 0 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Round trip through an independent multipart parser --------------------

// cpp-httplib's server on a loopback port parses the multipart body of each
// request; the last one it saw is kept.
class ParsingServer {
 public:
  ParsingServer() {
    // The handler runs on the server's thread, so files_ is written under the mutex that Files
    // also takes.
    http_.server().Post("/upload",
                        [this](const httplib::Request& request, httplib::Response& response) {
                          const std::lock_guard<std::mutex> lock(mutex_);
                          // A multimap from part name to the parsed part, holding each part's
                          // content and file name.
                          files_ = request.files;
                          response.set_content("ok", "text/plain");
                        });
    http_.Start();
  }
  // Stopping happens in the destructor body, before the members are destroyed, so the handler is
  // halted before mutex_ and files_ go away.
  ~ParsingServer() { http_.Stop(); }
  int Port() const { return http_.Port(); }
  httplib::MultipartFormDataMap Files() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so the caller never reads files_ while the handler
    // writes it.
    return files_;
  }

 private:
  zivazedo::test::LoopbackServer<> http_;
  std::mutex mutex_;
  httplib::MultipartFormDataMap files_;
};

class RoundTrip : public ::testing::TestWithParam<const char*> {
 protected:
  TempDir dir_;
};

TEST_P(RoundTrip, ParserGetsFieldAndExactFileBytes) {
  // About 300 KB, large enough that the body is unlikely to go over the socket in a single read.
  const std::string data = AwkwardBytes(300000);
  const std::string path = dir_.Write(GetParam(), data);
  // No clock is passed, so the boundary comes from the current time. The request therefore takes
  // its content type from the body instead of using B.
  const auto body = BuildUploadBody("u1", path);

  ParsingServer server;
  httplib::Client client("127.0.0.1", server.Port());
  // With these timeouts, a stuck server makes the request fail instead of hanging the test.
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  client.set_write_timeout(5);
  // Sends the body's memory exactly as written, Size() bytes from the start.
  const auto result = client.Post("/upload", body->Memory(), static_cast<std::size_t>(body->Size()),
                                  body->ContentTypeValue());
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  ASSERT_EQ(result->status, 200) << result->body;

  const httplib::MultipartFormDataMap files = server.Files();
  // Exactly two parts, so the parser found no extra part boundary inside the awkward file bytes.
  ASSERT_EQ(files.size(), 2u);
  ASSERT_EQ(files.count("_session"), 1u);
  EXPECT_EQ(files.find("_session")->second.content, "fnnkr");
  // A plain field part has no filename parameter, so the parser must not report one.
  EXPECT_TRUE(files.find("_session")->second.filename.empty());
  ASSERT_EQ(files.count("u1"), 1u);
  const httplib::MultipartFormData& file = files.find("u1")->second;
  // The parser returns the escaped name as sent. It does not decode %22, %0D or %0A back into the
  // path.
  EXPECT_EQ(file.filename, EscapeFileNameParameter(path));
  // Uses EXPECT_TRUE rather than EXPECT_EQ so that a mismatch does not print both 300 KB strings,
  // only their sizes.
  EXPECT_TRUE(file.content == data)
      << "file bytes differ; sizes " << file.content.size() << " and " << data.size();
}

INSTANTIATE_TEST_SUITE_P(Parser, RoundTrip, ::testing::Values("Lebenslauf.pdf", "a\"b\r\nc.pdf"),
                         [](const auto& info) {
                           // Named by index, because the second file name holds a quote and CR/LF,
                           // which cannot appear in a test name.
                           return std::string(info.index == 0 ? "PlainPath" : "QuoteCrLfPath");
                         });

}  // namespace
