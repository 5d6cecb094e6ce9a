#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace glyphmender::testing {

// A fresh temporary directory for one test, removed with everything below it
// when the test ends.
class FixtureTree {
 public:
  FixtureTree();
  ~FixtureTree();
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view relative) const;

  // Each creates parents as needed; paths are relative to the root.
  void dir(std::string_view relative) const;
  void file(std::string_view relative, std::string_view content = "") const;
  void link(std::string_view relative, std::string_view target) const;
  void fifo(std::string_view relative) const;
  void chmod(std::string_view relative, mode_t mode) const;

  // Everything below the root (links not followed), relative and sorted.
  std::vector<std::string> list() const;
  bool exists(std::string_view relative) const;
  std::string read(std::string_view relative) const;

  // Hands the whole tree to a user, for runs without root's privileges.
  void give_to(uid_t uid, gid_t gid) const;

 private:
  std::string root_;
};

}  // namespace glyphmender::testing
