/*
 * Checks how the text of a record becomes a list of renames, with no file or directory involved.
 * One test follows good lines through header, path resolution and the skipping of failures; the
 * other feeds one broken line at a time and expects its number back. Both rely on read_record
 * returning a variant: the renames, or the number of the first bad line.
 */
#include "scan/undo_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glyphmender {
namespace {

TEST(ReadRecord, ResolvesEachRunsPathsAgainstItsDirectoryAndSkipsFailures) {
  // The doubled backslashes put escapes in the record, which reading turns into a real newline and
  // the byte 0xFF. The second header replaces the first run's directory; joined to "/", "tmp/..."
  // gains no second slash, and the path that is already absolute stays as it is.
  const std::string text =
      "# glyphmender run in \"/home/u\" at 2026-12-20T14:03:11Z\n"
      "renamed \"pics/a:b\" \u2192 \"pics/a\u02D0b\"\n"
      "failed \"pics/c:d\" \u2192 \"pics/c\u02D0d\": Os { code: 17, kind: AlreadyExists, "
      "message: \"File exists\" }\n"
      "# glyphmender run in \"/\" at 2026-12-20T14:04:00Z\n"
      "renamed \"tmp/x\\ny\\xFF:\" \u2192 \"/abs/x\\ny\\xFF\u02D0\"\n";
  const auto record = read_record(text);
  ASSERT_TRUE(std::holds_alternative<std::vector<RecordedRename>>(record));
  const auto& renames = std::get<std::vector<RecordedRename>>(record);
  ASSERT_EQ(renames.size(), 2u);
  EXPECT_EQ(renames[0].old_path, "/home/u/pics/a:b");
  EXPECT_EQ(renames[0].new_path, "/home/u/pics/a\u02D0b");
  EXPECT_EQ(renames[1].old_path, "/tmp/x\ny\xFF:");
  EXPECT_EQ(renames[1].new_path, "/abs/x\ny\xFF\u02D0");
}

TEST(ReadRecord, NamesTheFirstLineThatIsNotARecords) {
  const std::string header = "# glyphmender run in \"/h\" at 2026-12-20T14:03:11Z\n";
  const std::string good = "renamed \"a:\" \u2192 \"a\u02D0\"\n";
  struct Row {
    std::string text;
    std::size_t line;
  };
  const Row rows[] = {
      {good, 1},                                                           // before any header
      {header + good + "\n" + good, 3},                                    // an empty line
      {header + "renamed \"a:\" -> \"b\"\n", 2},                           // another arrow
      {header + "renamed \"a:\" \u2192 \"a\u02D0\": Os\n", 2},             // made, yet an error
      {header + "failed \"a:\" \u2192 \"a\u02D0\"\n", 2},                  // failed, no error
      {header + "renamed \"a: \u2192 \"a\u02D0\"\n", 2},                   // an open quotation
      {"# glyphmender run in \"relative\" at 2026-12-20T14:03:11Z\n", 1},  // not absolute
      {header + "renamed \"d/\" \u2192 \"d/a\"\n", 2},                     // no name
      {header + "renamed \"d/a\" \u2192 \"..\"\n", 2},                     // not a name
      {header + good + "renamed \"a:\" \u2192 \"a\u02D0\"", 0},            // a last line unbroken
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto record = read_record(row.text);
    if (row.line == 0) {
      EXPECT_TRUE(std::holds_alternative<std::vector<RecordedRename>>(record));
    } else {
      // One bad line discards the renames read before it: the variant then holds the number alone.
      ASSERT_TRUE(std::holds_alternative<std::size_t>(record));
      EXPECT_EQ(std::get<std::size_t>(record), row.line);
    }
  }
}

}  // namespace
}  // namespace glyphmender
