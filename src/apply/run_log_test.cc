/*
 * Checks the text of the log's lines and then RunLog on real files. The line functions are called
 * directly with fixed input, while the file tests read back what was appended, look at the mode of
 * a new file and force a failing write through /dev/full.
 */
#include "apply/run_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "support/fixture_tree.h"

namespace glyphmender {
namespace {

using testing::FixtureTree;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RunLog, LinesNameThePathsQuotedAndTheTimeInUtc) {
  EXPECT_EQ(log_header("/home/u/a \"b\"", 1797776591),
            "# glyphmender run in \"/home/u/a \\\"b\\\"\" at 2026-12-20T14:23:11Z\n");
  std::string line;
  append_log_record(line, "d/a:b", "d/a\u02D0b", 0);
  // A line break and a byte that is not valid UTF-8 are both escaped, so a record stays on one
  // line whatever the names hold.
  append_log_record(line, "new\nline", "x\xff", EEXIST);
  EXPECT_EQ(line,
            "renamed \"d/a:b\" \u2192 \"d/a\u02D0b\"\n"
            "failed \"new\\nline\" \u2192 \"x\\xFF\": "
            "Os { code: 17, kind: AlreadyExists, message: \"File exists\" }\n");
}

TEST(RunLog, AppendsToTheFileAndMakesItPrivate) {
  FixtureTree tree;
  tree.file("log", "earlier run\n");
  {
    // The inner scope destroys the log, and so syncs and closes it, before the file is read back.
    RunLog log;
    ASSERT_EQ(log.open(tree.path("log")), 0);
    EXPECT_EQ(log.record("a:", "a\u02D0", 0), 0);
  }
  EXPECT_EQ(read_file(tree.path("log")), "earlier run\nrenamed \"a:\" \u2192 \"a\u02D0\"\n");
  RunLog fresh;
  ASSERT_EQ(fresh.open(tree.path("new log")), 0);
  struct stat st;
  ASSERT_EQ(stat(tree.path("new log").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  RunLog nowhere;
  // Opening creates a missing file but no missing parent directory.
  EXPECT_EQ(nowhere.open(tree.path("missing/log")), ENOENT);
  EXPECT_FALSE(nowhere.is_open());
}

TEST(RunLog, AFullDiskIsTheRecordsError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  RunLog log;
  // The device opens normally and fails only on writing, so the error has to come from record.
  ASSERT_EQ(log.open("/dev/full"), 0);
  EXPECT_EQ(log.record("a:", "a\u02D0", 0), ENOSPC);
}

}  // namespace
}  // namespace glyphmender
