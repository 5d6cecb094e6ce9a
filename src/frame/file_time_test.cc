/*
 * Compares stamps just before, at and after one fixed start with changed_since, both with
 * nanoseconds and in whole seconds.
 */
#include "frame/file_time.h"

#include <gtest/gtest.h>

namespace glyphmender {
namespace {

TEST(FileTime, AChangeCountsFromTheVeryInstantOnAndInTheWholeSecondItsStampGives) {
  struct Row {
    const char* name;
    FileTime changed;
    bool since;
  };
  // The nanoseconds must not be zero: {100, 0} is then smaller than the start, yet counts because
  // its second is the same.
  const FileTime start{100, 500};
  const Row rows[] = {
      {"later", {100, 501}, true},
      {"the same instant", {100, 500}, true},
      {"earlier in the second", {100, 499}, false},
      {"a second earlier", {99, 999'999'999}, false},
      {"whole seconds, the same second", {100, 0}, true},
      {"whole seconds, the second before", {99, 0}, false},
      {"whole seconds, later", {101, 0}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(changed_since(row.changed, start), row.since);
  }
}

}  // namespace
}  // namespace glyphmender
