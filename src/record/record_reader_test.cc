#include "record/record_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <tuple>
#include <vector>

#include "support/fixture_tree.h"
#include "support/scripted_calls.h"

namespace glyphmender {
namespace {

using namespace std::string_literals;

Record record_of(std::variant<Record, std::size_t> read) {
  EXPECT_TRUE(std::holds_alternative<Record>(read));
  return std::holds_alternative<Record>(read) ? std::get<Record>(std::move(read)) : Record{};
}

TEST(ReadRecord, ResolvesEachRunsPathsAgainstItsDirectoryAndSkipsFailures) {
  const std::string text =
      "# glyphmender run in \"/home/u\" at 2026-12-20T14:03:11Z\n"
      "renamed \"pics/a:b\" \u2192 \"pics/a\u02D0b\"\n"
      "failed \"pics/c:d\" \u2192 \"pics/c\u02D0d\": Os { code: 17, kind: AlreadyExists, "
      "message: \"File exists\" }\n"
      "# glyphmender run in \"/\" at 2026-12-20T14:04:00.250000000Z (directory 2049:2)\n"
      "renamed \"tmp/x\\ny\\xFF:\" \u2192 \"/abs/x\\ny\\xFF\u02D0\"\n";
  const Record record = record_of(read_record(text));
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].old_path(), "/home/u/pics/a:b");
  EXPECT_EQ(record[0].new_path(), "/home/u/pics/a\u02D0b");
  EXPECT_EQ(record[1].old_path(), "/tmp/x\ny\xFF:");
  EXPECT_EQ(record[1].new_path(), "/abs/x\ny\xFF\u02D0");
  ASSERT_EQ(record.runs.size(), 2u);
  EXPECT_EQ(record.runs[0].start, (FileTime{1797775391, 0}));  // an earlier version's
  EXPECT_EQ(record.runs[1].start, (FileTime{1797775440, 250000000}));
}

// A run whose base began with ".." may have renamed its own working
// directory: its paths step out of it by name, as it was named then.
TEST(ReadRecord, LeadingParentStepsAreTakenByName) {
  const std::string text =
      "# glyphmender run in \"/x/top/work:dir\" at 2026-12-20T14:03:11Z\n"
      "renamed \"../work:dir/a:b\" \u2192 \"../work:dir/a\u02D0b\"\n"
      "renamed \"../work:dir\" \u2192 \"../work\u02D0dir\"\n"
      "renamed \"./../../up:x\" \u2192 \"./../../up\u02D0x\"\n";
  const Record record = record_of(read_record(text));
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[0].old_path(), "/x/top/work:dir/a:b");
  EXPECT_EQ(record[1].new_path(), "/x/top/work\u02D0dir");
  EXPECT_EQ(record[2].old_path(), "/x/up:x");
}

TEST(ReadRecord, NamesTheFirstLineThatIsNotARecords) {
  const std::string header = "# glyphmender run in \"/h\" at 2026-12-20T14:03:11Z\n";
  const std::string good = "renamed \"a:\" \u2192 \"a\u02D0\"\n";
  struct Row {
    std::string text;
    std::size_t line;
  };
  const Row rows[] = {
      {good, 1},                                                            // before any header
      {header + good + "\n" + good, 3},                                     // an empty line
      {header + "renamed \"a:\" -> \"b\"\n", 2},                            // another arrow
      {header + "renamed \"a:\" \u2192 \"a\u02D0\": Os\n", 2},              // made, yet an error
      {header + "failed \"a:\" \u2192 \"a\u02D0\"\n" + good, 2},            // failed, no error
      {header + "renamed \"a: \u2192 \"a\u02D0\"\n" + good, 2},             // an open quotation
      {"# glyphmender run in \"relative\" at 2026-12-20T14:03:11Z\n", 1},   // not absolute
      {header + "renamed \"d/\" \u2192 \"d/a\"\n", 2},                      // no name
      {header + "renamed \"d/a\" \u2192 \"..\"\n", 2},                      // not a name
      {header + "renamed \"d\\u{0}/a:\" \u2192 \"d\\u{0}/a\u02D0\"\n", 2},  // a NUL in a directory
      {header + "renamed \"a\\x00:\" \u2192 \"a\u02D0\"\n", 2},             // a NUL in a name
      {header + "renamed \"a:\" \u2192 \"a\\u{d800}\"\n", 2},               // a surrogate
      {"# glyphmender run in \"/h\" at 2026-12-20T14:03:11Z (directory x)\n", 1},
      {header + good + "renamed \"a:\" \u2192 \"a\u02D0\"", 0},  // a last line unbroken
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto read = read_record(row.text);
    if (row.line == 0) {
      EXPECT_TRUE(std::holds_alternative<Record>(read));
    } else {
      ASSERT_TRUE(std::holds_alternative<std::size_t>(read));
      EXPECT_EQ(std::get<std::size_t>(read), row.line);
    }
  }
}

// A run stopped in the middle of a line (a full disk, a kill) leaves half
// of it: that line ends its run's part, where the record ends or the next
// run's header follows, and the lines before it still count.
TEST(ReadRecord, ALineCutShortEndsItsRunsPart) {
  const std::string header = "# glyphmender run in \"/h\" at 2026-12-20T14:03:11Z\n";
  const std::string good = "renamed \"a:\" \u2192 \"a\u02D0\"\n";
  const std::string line = "failed \"b:\" \u2192 \"b\u02D0\": Os { code: 28 }";
  // Once the ": " before the error is there, the line is whole: the
  // error's own text is not read.
  const std::size_t whole = line.find(": Os") + 2;
  for (std::size_t cut = 1; cut < line.size() - 1; ++cut) {
    const std::string torn = line.substr(0, cut);
    SCOPED_TRACE(torn);
    for (const std::string& text : {header + good + torn, header + good + torn + "\n" + header}) {
      auto read = read_record(text);
      if (cut >= whole) {
        EXPECT_TRUE(std::holds_alternative<Record>(read));
        continue;
      }
      const Record record = record_of(std::move(read));
      EXPECT_EQ(record.size(), 1u);
      EXPECT_EQ(record.cut_lines, std::vector<std::size_t>{3});
    }
    // Followed by another pair, it is no end: the record is refused there.
    const auto inside = read_record(header + torn + "\n" + good);
    if (cut < whole) {
      EXPECT_EQ(std::get<std::size_t>(inside), 2u);
    }
  }
  // So does a header cut anywhere, its time too, which is never whole
  // before its last byte: what follows is the next run's.
  const std::string next = "# glyphmender run in \"/h\" at 2026-12-20T14:03:11.123456789Z";
  for (std::size_t cut = 1; cut < next.size(); ++cut) {
    const std::string torn = next.substr(0, cut);
    SCOPED_TRACE(torn);
    const Record record = record_of(read_record(header + good + torn + "\n" + header + good));
    EXPECT_EQ(record.size(), 2u);
    EXPECT_EQ(record.cut_lines, std::vector<std::size_t>{3});
    EXPECT_EQ(record.runs.size(), 2u);
    EXPECT_EQ(std::get<std::size_t>(read_record(header + good + torn + "\n" + good)), 3u);
  }
}

TEST(ReadRecordFile, RefusesWhatNoRecordIsBeforeItFillsMemory) {
  std::variant<Record, std::size_t> read;
  EXPECT_EQ(read_record_file("/dev/zero", no_stop(), read), EFBIG);
  testing::FixtureTree tree;
  tree.file("long", std::string(70 * 1024, 'x'));
  EXPECT_EQ(read_record_file(tree.path("long"), no_stop(), read), EFBIG);
  const std::string header = "# glyphmender run in \"/h\" at 2026-12-20T14:03:11Z\n";
  tree.file("record", header + "renamed \"a:\" \u2192 \"a\u02D0\"\n");
  EXPECT_EQ(read_record_file(tree.path("record"), no_stop(), read), 0);
  EXPECT_EQ(record_of(std::move(read)).size(), 1u);
}

// What is no record is refused at its first line that is no record's,
// without reading on: random bytes are not read up to the size limit.
TEST(ReadRecordFile, StopsAtTheFirstLineThatIsNoRecords) {
  if (access("/dev/urandom", R_OK) != 0) GTEST_SKIP() << "no /dev/urandom";
  std::variant<Record, std::size_t> read;
  EXPECT_EQ(read_record_file("/dev/urandom", no_stop(), read), 0);
  EXPECT_EQ(std::get<std::size_t>(read), 1u);
  testing::FixtureTree tree;
  const std::string header = "# glyphmender run in \"/h\" at 2026-12-20T14:03:11Z\n";
  tree.file("record", header + "renamed \"a:\" \u2192 \"a\u02D0\"\nnot a record\n" +
                          std::string(70 * 1024, 'x'));
  EXPECT_EQ(read_record_file(tree.path("record"), no_stop(), read), 0);
  EXPECT_EQ(std::get<std::size_t>(read), 3u);
}

// A call on the record that fails, at its open or in the middle of its
// reading, is the reading's error: no part of the record is taken.
TEST(ReadRecordFile, AFailedCallIsTheReadingsError) {
  testing::FixtureTree tree;
  std::string text = "# glyphmender run in \"/h\" at 2026-12-20T14:03:11Z\n";
  while (text.size() < 200 * 1024) text += "renamed \"a:\" \u2192 \"a\u02D0\"\n";
  tree.file("record", text);
  for (const auto& [call, nth, error] :
       {std::tuple{"open_at", 1, ENOENT}, {"fstat", 1, EIO}, {"read", 2, EIO}}) {
    SCOPED_TRACE(call);
    testing::ScriptedCalls calls;
    calls.fail(call, nth, error);
    std::variant<Record, std::size_t> read = std::size_t{0};
    EXPECT_EQ(read_record_file(tree.path("record"), no_stop(), read, calls), error);
    EXPECT_TRUE(std::holds_alternative<std::size_t>(read));
  }
}

}  // namespace
}  // namespace glyphmender
