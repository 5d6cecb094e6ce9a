// Per-test fixture trees in a temporary directory.

#include "support/fixture_tree.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace glyphmender::testing {

namespace fs = std::filesystem;

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

uid_t chown_uid;
gid_t chown_gid;

int chown_one(const char* path, const struct stat*, int, struct FTW*) {
  return lchown(path, chown_uid, chown_gid) == 0 ? 0 : -1;  // -1 stops the walk
}

}  // namespace

FixtureTree::FixtureTree() {
  // Always below /tmp: runs as another user must be able to reach the tree,
  // which a TMPDIR below root's home would not allow.
  std::string pattern = "/tmp/glyphmender-test-XXXXXX";
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  root_ = pattern;
}

FixtureTree::~FixtureTree() {
  // chmod and rm cope with any depth and with directories a test made
  // unreadable; the root is a mkdtemp name, safe to quote.
  const std::string command = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
  if (std::system(command.c_str()) != 0) {
    // Nothing more to do in a destructor; a leftover temp directory is harmless.
  }
}

std::string FixtureTree::path(std::string_view relative) const {
  return root_ + "/" + std::string(relative);
}

static void make_parents(const std::string& path) {
  std::error_code ignored;
  fs::create_directories(fs::path(path).parent_path(), ignored);
}

void FixtureTree::dir(std::string_view relative) const {
  std::error_code error;
  fs::create_directories(path(relative), error);
  if (error) throw std::runtime_error("mkdir " + path(relative) + ": " + error.message());
}

void FixtureTree::file(std::string_view relative, std::string_view content) const {
  const std::string p = path(relative);
  make_parents(p);
  std::ofstream out(p, std::ios::binary);
  out << content;
  check(static_cast<bool>(out), "write " + p);
}

void FixtureTree::link(std::string_view relative, std::string_view target) const {
  const std::string p = path(relative);
  make_parents(p);
  check(symlink(std::string(target).c_str(), p.c_str()) == 0, "symlink " + p);
}

void FixtureTree::fifo(std::string_view relative) const {
  const std::string p = path(relative);
  make_parents(p);
  check(mkfifo(p.c_str(), 0644) == 0, "mkfifo " + p);
}

void FixtureTree::chmod(std::string_view relative, mode_t mode) const {
  check(::chmod(path(relative).c_str(), mode) == 0, "chmod " + path(relative));
}

std::vector<std::string> FixtureTree::list() const {
  std::vector<std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(
           root_, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    out.push_back(it->path().string().substr(root_.size() + 1));
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool FixtureTree::exists(std::string_view relative) const {
  struct stat st;
  return lstat(path(relative).c_str(), &st) == 0;
}

std::string FixtureTree::read(std::string_view relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void FixtureTree::give_to(uid_t uid, gid_t gid) const {
  chown_uid = uid;
  chown_gid = gid;
  check(nftw(root_.c_str(), chown_one, 16, FTW_PHYS) == 0, "chown " + root_);
}

}  // namespace glyphmender::testing
