#include "record/record_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "record/record_reader.h"
#include "support/fixture_tree.h"
#include "support/scripted_calls.h"

namespace glyphmender {
namespace {

using testing::FixtureTree;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RecordWriter, LinesNameThePathsQuotedTheTimeInUtcAndTheDirectory) {
  EXPECT_EQ(record_header("/home/u/a \"b\"", {2049, 131074}, {1797776591, 120000000}),
            "# glyphmender run in \"/home/u/a \\\"b\\\"\" at 2026-12-20T14:23:11.120000000Z "
            "(directory 2049:131074)\n");
  std::string line;
  append_record_line(line, "d/a:b", "d/a\u02D0b", 0);
  append_record_line(line, "new\nline", "x\xff", EEXIST);
  EXPECT_EQ(line,
            "renamed \"d/a:b\" \u2192 \"d/a\u02D0b\"\n"
            "failed \"new\\nline\" \u2192 \"x\\xFF\": "
            "Os { code: 17, kind: AlreadyExists, message: \"File exists\" }\n");
}

TEST(RecordWriter, AppendsToTheFileAndMakesItPrivate) {
  FixtureTree tree;
  tree.file("log", "earlier run\n");
  {
    RecordWriter log;
    ASSERT_EQ(log.open(tree.path("log")), 0);
    EXPECT_EQ(log.record("a:", "a\u02D0", 0), 0);
    EXPECT_EQ(log.finish(), 0);
  }
  EXPECT_EQ(read_file(tree.path("log")), "earlier run\nrenamed \"a:\" \u2192 \"a\u02D0\"\n");
  RecordWriter fresh;
  ASSERT_EQ(fresh.open(tree.path("new log")), 0);
  struct stat st;
  ASSERT_EQ(stat(tree.path("new log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  RecordWriter nowhere;
  EXPECT_EQ(nowhere.open(tree.path("missing/log")), ENOENT);
  EXPECT_FALSE(nowhere.is_open());
}

// One run at a time: a second one on the same record is refused while the
// first holds it, so their lines never mix.
TEST(RecordWriter, ARecordIsHeldForOneRunAtATime) {
  FixtureTree tree;
  RecordWriter first;
  ASSERT_EQ(first.open(tree.path("log")), 0);
  RecordWriter second;
  EXPECT_EQ(second.open(tree.path("log")), EWOULDBLOCK);
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(second.open(tree.path("log")), 0);
}

// A header after a line an earlier run could not end starts a line of its
// own.
TEST(RecordWriter, AHeaderNeverJoinsAnUnfinishedLine) {
  FixtureTree tree;
  tree.file("log", "renamed \"a:\" \u2192 \"a\u02D0");
  RecordWriter log;
  ASSERT_EQ(log.open(tree.path("log")), 0);
  ASSERT_EQ(log.start(), 0);
  const std::string text = read_file(tree.path("log"));
  EXPECT_TRUE(text.starts_with("renamed \"a:\" \u2192 \"a\u02D0\n# glyphmender run in ")) << text;
}

// The header's time is the kernel's stamp on the record as it was written:
// a link made after it, even in the same second, bears a stamp no earlier.
TEST(RecordWriter, AChangeMadeAfterTheHeaderIsStampedNoEarlier) {
  FixtureTree tree;
  RecordWriter log;
  ASSERT_EQ(log.open(tree.path("log")), 0);
  ASSERT_EQ(log.start(), 0);
  tree.link("made-after", tree.root());
  struct stat link;
  ASSERT_EQ(lstat(tree.path("made-after").c_str(), &link), 0);
  ASSERT_EQ(log.finish(), 0);
  const auto record = read_record(read_file(tree.path("log")));
  ASSERT_TRUE(std::holds_alternative<Record>(record));
  const FileTime start = std::get<Record>(record).runs.at(0).start;
  EXPECT_TRUE(
      changed_since({link.st_ctim.tv_sec, static_cast<std::uint32_t>(link.st_ctim.tv_nsec)}, start))
      << link.st_ctim.tv_sec << "." << link.st_ctim.tv_nsec << " before " << start.seconds << "."
      << start.nanoseconds;
}

// A line the file system takes only in part (the file size limit stands in
// for a full disk here) is cut off again, and the error that stopped the
// rest is the one reported.
TEST(RecordWriter, ALineCutShortIsTakenBackAndItsErrorReported) {
  FixtureTree tree;
  tree.file("log", "earlier run\n");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    RecordWriter log;
    if (log.open(tree.path("log")) != 0) _exit(1);
    const rlimit limit{30, 30};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int error = log.record("a:", "a\u02D0", 0);  // 12 + 24 bytes: past the limit
    _exit(error == EFBIG ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  EXPECT_EQ(read_file(tree.path("log")), "earlier run\n");
}

TEST(RecordWriter, AFullDiskIsTheRecordsError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  RecordWriter log;
  ASSERT_EQ(log.open("/dev/full"), 0);
  EXPECT_EQ(log.record("a:", "a\u02D0", 0), ENOSPC);
  EXPECT_EQ(log.finish(), 0);  // a device keeps nothing for fsync to send
}

// Each call on the record that fails is the error of the step that made
// it, and leaves the record as the last whole line left it.
TEST(RecordWriter, EachFailedCallIsItsStepsError) {
  struct Row {
    const char* call;
    int error;
    const char* step;  // "open", "record" or "finish"
  };
  const Row rows[] = {
      {"open_at", EACCES, "open"}, {"fstat", EIO, "open"},  {"lock", EWOULDBLOCK, "open"},
      {"write", ENOSPC, "record"}, {"sync", EIO, "finish"}, {"close", EIO, "finish"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    FixtureTree tree;
    tree.file("log", "earlier run\n");
    testing::ScriptedCalls calls;
    calls.fail(row.call, 1, row.error);
    RecordWriter log(no_stop(), calls);
    const int opened = log.open(tree.path("log"));
    EXPECT_EQ(opened, std::string(row.step) == "open" ? row.error : 0);
    if (opened != 0) {
      EXPECT_FALSE(log.is_open());
      continue;
    }
    const int recorded = log.record("a:", "a\u02D0", 0);
    EXPECT_EQ(recorded, std::string(row.step) == "record" ? row.error : 0);
    EXPECT_EQ(log.finish(), std::string(row.step) == "finish" ? row.error : 0);
    EXPECT_EQ(read_file(tree.path("log")),
              recorded == 0 ? "earlier run\nrenamed \"a:\" \u2192 \"a\u02D0\"\n" : "earlier run\n");
  }
}

}  // namespace
}  // namespace glyphmender
