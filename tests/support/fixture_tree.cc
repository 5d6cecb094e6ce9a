// Per-test fixture trees in a temporary directory.

#include "support/fixture_tree.h"

#include <dirent.h>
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
#include <vector>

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

// Opens `name` below `dir` for listing, not following a link; a directory
// a test made unreadable is made readable first.
int open_to_clear(int dir, const char* name) {
  int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES && fchmodat(dir, name, 0700, 0) == 0) {
    fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return fd;
}

// Removes every entry of the directory open on `fd` but its directories,
// and returns their names: one pass over the listing.
std::vector<std::string> clear_files(int fd) {
  std::vector<std::string> directories;
  const int copy = dup(fd);
  DIR* dir = copy < 0 ? nullptr : fdopendir(copy);
  if (!dir) return directories;
  rewinddir(dir);  // the copy shares its offset with `fd`
  while (const dirent* d = readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    if (unlinkat(fd, d->d_name, 0) != 0) directories.emplace_back(name);
  }
  closedir(dir);
  return directories;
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
  // Depth first with one descriptor at a time and relative calls, so that
  // trees deeper than a path may be long, and directories a test made
  // unreadable, go too. A leftover temporary directory is harmless.
  struct Level {
    std::string name;                  // of the directory, in its parent
    std::vector<std::string> pending;  // its directories still to clear
  };
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<Level> levels;
  if (fd >= 0) levels.push_back({"", clear_files(fd)});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (!level.pending.empty()) {
      const std::string name = std::move(level.pending.back());
      level.pending.pop_back();
      const int below = open_to_clear(fd, name.c_str());
      if (below < 0) continue;
      close(fd);
      fd = below;
      levels.push_back({name, clear_files(fd)});
      continue;
    }
    if (levels.size() == 1) break;
    const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = parent;
    if (fd < 0) break;
    unlinkat(fd, level.name.c_str(), AT_REMOVEDIR);
    levels.pop_back();
  }
  if (fd >= 0) close(fd);
  rmdir(root_.c_str());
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
