/*
 * Wraps a SystemCalls object so that a test can step in at a chosen call. Each override hands its
 * name and a lambda making the real call to run(), which counts the call, performs any action
 * scripted for that count, then returns a scripted error or makes the call. A test registers
 * actions and failures before the calls they aim at, runs the code under test on this object, and
 * afterwards can read count() and looked_at. The counts are never reset, so one object's script
 * covers its whole life.
 */
#pragma once

#include <fcntl.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "system/system_calls.h"

namespace glyphmender::testing {

// The real system calls with a script around them: what another program
// (or another run) does right before the nth call of a name, so that an
// interleaving that timing would make rare is a line of a test. Calls are
// counted by their names in SystemCalls, from 1.
class ScriptedCalls final : public SystemCalls {
 public:
  // Only a reference is kept, so an object passed in must outlive this one.
  explicit ScriptedCalls(SystemCalls& real = real_system_calls()) : real_(real) {}

  using Action = std::function<void()>;
  // A second action for the same call and number replaces the first. Numbers count from the
  // object's creation, not from this registration: after three calls of "rename", the next one is
  // reached with nth 4, and an action for 3 would never run. A name that matches no override is
  // accepted and never fires.
  void before(const std::string& call, int nth, Action action) {
    script_[{call, nth}] = std::move(action);
  }
  // The nth call of a name fails with `error` and is not made (for the
  // calls that return an error number).
  void fail(const std::string& call, int nth, int error) { failures_[{call, nth}] = error; }
  // The paths whose status was asked by path (not inside a directory the
  // caller holds open).
  std::vector<std::string> looked_at;
  // Includes calls that were made to fail, and a call whose action is still running. It uses find
  // because operator[] would insert an entry and is not available in a const method.
  int count(const std::string& call) const {
    const auto it = counts_.find(call);
    return it == counts_.end() ? 0 : it->second;
  }

  // On a scripted failure the lambda is skipped, so `fd` keeps whatever the caller had in it. The
  // same holds for the output parameters of the other forwarding calls.
  int open_directory(int at, std::string_view path, int flags, int& fd) override {
    return run("open_directory", [&] { return real_.open_directory(at, path, flags, fd); });
  }
  CheckedOpen open_checked(std::string_view path, const FileTime& since) override {
    CheckedOpen opened;
    // run() carries only an int, so the full result travels through the captured `opened`.
    const int error = run("open_checked", [&] {
      opened = real_.open_checked(path, since);
      return opened.error;
    });
    // After a real call the two errors are equal by construction. They differ only when a scripted
    // failure kept the lambda from running, and the result is then built from that error.
    if (error != opened.error) opened = {-1, error, {}};
    return opened;
  }
  int fstat(int fd, NameStatus& status) override {
    return run("fstat", [&] { return real_.fstat(fd, status); });
  }
  int rename_no_replace(int dir, const char* from, const char* to) override {
    return run("rename_no_replace", [&] { return real_.rename_no_replace(dir, from, to); });
  }
  int rename(int dir, const char* from, const char* to) override {
    return run("rename", [&] { return real_.rename(dir, from, to); });
  }
  int link(int dir, const char* from, const char* to) override {
    return run("link", [&] { return real_.link(dir, from, to); });
  }
  int unlink(int dir, const char* name, bool directory) override {
    return run("unlink", [&] { return real_.unlink(dir, name, directory); });
  }
  int open_at(int dir, const char* name, int flags, int& fd) override {
    return run("open_at", [&] { return real_.open_at(dir, name, flags, fd); });
  }
  int close(int fd) override {
    return run("close", [&] { return real_.close(fd); });
  }
  int take_write_lease(int fd) override {
    return run("take_write_lease", [&] { return real_.take_write_lease(fd); });
  }
  // The answer passes through run() as 1 or 0. A scripted value therefore acts as an answer here:
  // fail("lease_broken", 2, 1) makes the second call return true, and any value but 1 makes it
  // return false.
  bool lease_broken(int fd) override {
    return run("lease_broken", [&] { return real_.lease_broken(fd) ? 1 : 0; }) == 1;
  }
  int watch(int fd) override {
    return run("watch", [&] { return real_.watch(fd); });
  }
  bool used_elsewhere(int watch) override {
    return run("used_elsewhere", [&] { return real_.used_elsewhere(watch) ? 1 : 0; }) == 1;
  }
  // There is no error to return, so a scripted failure shows only in that the real unwatch is not
  // made.
  void unwatch(int watch) override {
    run("unwatch", [&] {
      real_.unwatch(watch);
      return 0;
    });
  }
  int set_times(int fd, std::int64_t seconds) override {
    return run("set_times", [&] { return real_.set_times(fd, seconds); });
  }
  int settle(int dir, const char* name) override {
    return run("settle", [&] { return real_.settle(dir, name); });
  }
  int status(int dir, const char* name, NameStatus& status) override {
    // Recorded ahead of run(), so a lookup that is scripted to fail is listed too, and repeated
    // lookups appear repeatedly.
    if (dir == AT_FDCWD) looked_at.emplace_back(name);
    return run("status", [&] { return real_.status(dir, name, status); });
  }
  int target_status(int dir, const char* name, NameStatus& status) override {
    return run("target_status", [&] { return real_.target_status(dir, name, status); });
  }
  int identity(int fd, NameStatus& status) override {
    return run("identity", [&] { return real_.identity(fd, status); });
  }
  int read_directory(int fd, char* buffer, std::size_t size, std::size_t& got) override {
    return run("read_directory", [&] { return real_.read_directory(fd, buffer, size, got); });
  }
  int file_system(int fd, FileSystemInfo& info) override {
    return run("file_system", [&] { return real_.file_system(fd, info); });
  }
  int file_system_at(const char* path, FileSystemInfo& info) override {
    return run("file_system_at", [&] { return real_.file_system_at(path, info); });
  }
  int lock(int fd, bool exclusive) override {
    return run("lock", [&] { return real_.lock(fd, exclusive); });
  }
  int write_at(int fd, std::string_view data, std::uint64_t offset) override {
    return run("write_at", [&] { return real_.write_at(fd, data, offset); });
  }
  int write(int fd, std::string_view data, std::size_t& written) override {
    return run("write", [&] { return real_.write(fd, data, written); });
  }
  int read_at(int fd, std::uint64_t offset, std::size_t limit, std::string& data) override {
    return run("read_at", [&] { return real_.read_at(fd, offset, limit, data); });
  }
  int read(int fd, char* buffer, std::size_t size, std::size_t& got) override {
    return run("read", [&] { return real_.read(fd, buffer, size, got); });
  }
  int sync(int fd) override {
    return run("sync", [&] { return real_.sync(fd); });
  }
  int stamp_now(int fd) override {
    return run("stamp_now", [&] { return real_.stamp_now(fd); });
  }
  int truncate(int fd, std::uint64_t size) override {
    return run("truncate", [&] { return real_.truncate(fd, size); });
  }
  int make_directory(int dir, const char* name) override {
    return run("make_directory", [&] { return real_.make_directory(dir, name); });
  }
  int list(int dir, std::vector<std::string>& names) override {
    return run("list", [&] { return real_.list(dir, names); });
  }
  int path_of(int fd, std::string& path) override {
    return run("path_of", [&] { return real_.path_of(fd, path); });
  }
  // The mount points are the real ones, and any added here.
  std::vector<std::string> added_mount_points;
  int mount_points(std::vector<std::string>& points) override {
    // The added points go in after the real ones, even when the real call reports an error. A
    // scripted failure skips the whole lambda, so nothing is added then.
    return run("mount_points", [&] {
      const int error = real_.mount_points(points);
      points.insert(points.end(), added_mount_points.begin(), added_mount_points.end());
      return error;
    });
  }

 private:
  template <class Call>
  int run(const std::string& name, Call call) {
    // Counted before the action runs: if the action for the first "rename" itself calls rename on
    // this object, that inner call is number 2 and does not set off the same action again.
    const int nth = ++counts_[name];
    if (const auto it = script_.find({name, nth}); it != script_.end()) {
      // Moved out and erased before it is called, so the action may itself register or replace
      // script entries without touching the function being executed.
      const Action action = std::move(it->second);
      script_.erase(it);
      action();
    }
    // Looked up after the action, so both can apply to one call, and an action can even script the
    // failure of the call it precedes. A scripted error of 0 also skips the real call, and the
    // caller sees success.
    if (const auto it = failures_.find({name, nth}); it != failures_.end()) return it->second;
    return call();
  }

  SystemCalls& real_;
  std::map<std::pair<std::string, int>, Action> script_;
  // Entries stay after use, but each matches at most once because the count for a name only grows.
  std::map<std::pair<std::string, int>, int> failures_;
  std::map<std::string, int> counts_;
};

}  // namespace glyphmender::testing
