// The Windows set end to end: one run leaves nothing a Windows file system
// refuses, nested entries and twins included, and the report names only
// what no rename can mend.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

#include <fstream>
#include <string>

#include "support/fixture_tree.h"
#include "support/run_binary.h"

namespace glyphmender::testing {
namespace {

std::string refused(const std::string& path, const std::string& reason) {
  return "Still refused by Windows: " + quoted(path) + " (" + reason + ")\n";
}

RunResult run_windows(const FixtureTree& tree, const std::string& answer,
                      std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"-w"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("p");
  return run_glyphmender(run_options(tree.root(), args, answer));
}

TEST(Windows, OneRunMendsWhatTheRulesMendTwinsAndLengthsAndReportsTheRest) {
  FixtureTree tree;
  const std::string long_name = std::string(248, 'x') + "::.jpg";  // 256 bytes once mended
  tree.file("p/C.jpg", "C");
  tree.file("p/b.jpg", "taken");
  tree.file("p/b.jpg:large", "b");
  tree.file("p/c.jpg", "c");
  tree.file("p/con.png", "con");
  tree.file("p/dot.", "dot");
  tree.file("p/" + long_name, "long");
  tree.file("p/tab\tname", "tab");
  tree.file("p/\xFF.jpg", "not utf-8");
  const RunResult r = run_windows(tree, "y\n");
  // The tab shows escaped in the listing.
  const std::string pairs =
      listed("p/b.jpg:large", "p/b (2).jpg") + listed("p/c.jpg", "p/c (2).jpg") +
      listed("p/con.png", "p/co\uFF4E.png") + listed("p/dot.", "p/dot\uFE52") + "\"p/tab\\tname\"" +
      kPairArrow + "\"p/tab\u2409name\"\n\n" +
      listed("p/" + long_name, "p/" + std::string(248, 'x') + "\u2026.jpg");
  const std::string report = "Still refused by Windows: \"p/\\xFF.jpg\" (not valid UTF-8)\n";
  std::string progress_reports;
  for (int done = 1; done <= 6; ++done) progress_reports += progress(done, 6);
  EXPECT_EQ(r.out, kBanner + pairs + report + prompt(6) + progress_reports + kDone);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree.read("p/b (2).jpg"), "b");
  EXPECT_EQ(tree.read("p/b.jpg"), "taken");
  EXPECT_EQ(tree.read("p/c (2).jpg"), "c");
  EXPECT_EQ(tree.read("p/C.jpg"), "C");
  EXPECT_EQ(tree.read("p/co\uFF4E.png"), "con");
  EXPECT_EQ(tree.read("p/tab\u2409name"), "tab");
  EXPECT_EQ(tree.read("p/" + std::string(248, 'x') + "\u2026.jpg"), "long");
  // A second run lists nothing, and only the report remains.
  EXPECT_EQ(run_windows(tree, "y\n").out, kBanner + report + kNothingToDo);
}

// Entries inside a renamed directory are renamed in the same run, before
// it; the listing keeps walk order and the paths the walk built.
TEST(Windows, EntriesInsideARenamedDirectoryAreRenamedFirst) {
  FixtureTree tree;
  tree.file("p/f1/d:x/a:b", "ab");
  tree.file("p/f1/d:x/CON", "con");
  tree.file("p/f1/d:x/e:f/g?h", "gh");
  tree.file("p/z:", "z");
  if (const std::string why = strace_unusable(); !why.empty()) GTEST_SKIP() << why;
  const std::string trace = tree.path("trace");
  RunOptions options = run_options(tree.root(), {"-w", "p"}, "y\n");
  options.under = {kStrace, "-qq", "-o", trace, "-e", "trace=renameat2"};
  const RunResult r = run_glyphmender(options);
  EXPECT_EQ(r.out, kBanner + listed("p/f1/d:x", "p/f1/d\u02D0x") +
                       listed("p/f1/d:x/CON", "p/f1/d:x/CO\uFF2E") +
                       listed("p/f1/d:x/a:b", "p/f1/d:x/a\u02D0b") +
                       listed("p/f1/d:x/e:f", "p/f1/d:x/e\u02D0f") +
                       listed("p/f1/d:x/e:f/g?h", "p/f1/d:x/e:f/g\uFE56h") +
                       listed("p/z:", "p/z\u02D0") + prompt(6) + progress(1, 6) + progress(2, 6) +
                       progress(3, 6) + progress(4, 6) + progress(5, 6) + progress(6, 6) + kDone);
  EXPECT_EQ(tree.read("p/f1/d\u02D0x/a\u02D0b"), "ab");
  EXPECT_EQ(tree.read("p/f1/d\u02D0x/CO\uFF2E"), "con");
  EXPECT_EQ(tree.read("p/f1/d\u02D0x/e\u02D0f/g\uFE56h"), "gh");
  EXPECT_EQ(tree.read("p/z\u02D0"), "z");
  // Each directory's own rename after those inside it.
  std::ifstream in(trace);
  std::string renamed;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find('"');
    renamed += line.substr(first + 1, line.find('"', first + 1) - first - 1) + " ";
  }
  EXPECT_EQ(renamed, "CON a:b g?h e:f d:x z: ");
}

TEST(Windows, AReportWithNothingToRename) {
  FixtureTree tree;
  tree.file("p/A.png");
  tree.file("p/sub/a.png");  // another directory: no clash
  tree.link("p/to-a", "A.png");
  // exFAT keeps a FIFO or a socket as an empty file, and no device at all.
  tree.fifo("p/fifo");
  const int unix_socket = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = tree.path("p/socket");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(bind(unix_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(unix_socket);
  const bool device = mknod(tree.path("p/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  const RunResult r = run_windows(tree, "y\n");
  EXPECT_EQ(r.out, kBanner + refused("p/fifo", "a FIFO, which exFAT cannot hold") +
                       (device ? refused("p/null", "a device file, which exFAT cannot hold") : "") +
                       refused("p/socket", "a socket, which exFAT cannot hold") +
                       refused("p/to-a", "a symbolic link, which exFAT cannot hold") +
                       kNothingToDo);
  EXPECT_EQ(r.status, 0);
}

TEST(Windows, CaseTwinsOfEveryLengthAreRenamedApart) {
  // Around the eight- and sixteen-byte steps the names are hashed in, some
  // one letter apart at the very end; a name outside ASCII that Unicode's
  // uppercase folds onto an ASCII one is no twin on either volume.
  FixtureTree tree;
  for (const char* name :
       {"A", "a", "ABCDEFGH", "abcdefgh", "abcdefghI", "abcdefghi", "abcdefghijklmnoP",
        "abcdefghijklmnop", "ABCDEFGHIJKLMNOPQ", "abcdefghijklmnopq", "I.jpg", "\u0131.jpg",
        "zzzzzzzzzzzzzzzzI.jpg", "zzzzzzzzzzzzzzzz\u0131.jpg", "abcdefgh0"}) {
    tree.file(std::string("p/") + name);
  }
  const RunResult r = run_windows(tree, "y\n");
  EXPECT_EQ(r.out, kBanner + listed("p/a", "p/a (2)") + listed("p/abcdefgh", "p/abcdefgh (2)") +
                       listed("p/abcdefghi", "p/abcdefghi (2)") +
                       listed("p/abcdefghijklmnop", "p/abcdefghijklmnop (2)") +
                       listed("p/abcdefghijklmnopq", "p/abcdefghijklmnopq (2)") + prompt(5) +
                       progress(1, 5) + progress(2, 5) + progress(3, 5) + progress(4, 5) +
                       progress(5, 5) + kDone);
  EXPECT_EQ(r.status, 0);
}

TEST(Windows, OtherSetsPrintNoReport) {
  FixtureTree tree;
  tree.file("p/A.png");
  tree.file("p/a.png");
  const RunResult r = run_glyphmender(run_options(tree.root(), {"-f", "-e", "p"}, "y\n"));
  EXPECT_EQ(r.out, kBanner + kNothingToDo);
}

}  // namespace
}  // namespace glyphmender::testing
