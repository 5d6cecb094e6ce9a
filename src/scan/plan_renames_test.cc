#include "scan/plan_renames.h"

#include <gtest/gtest.h>

#include <string>

namespace glyphmender {
namespace {

TEST(PlanRenames, NewPathKeepsTheDirectoryPart) {
  struct Row {
    const char* path;
    const char* new_name;
    const char* expected;
  };
  const Row rows[] = {
      {"a:b", "a\u02D0b", "a\u02D0b"},
      {"pics/a:b", "x", "pics/x"},
      {"pics/./a:b", "x", "pics/x"},
      {"pics/././a:b", "x", "pics/x"},
      {"pics/./sub/a:b", "x", "pics/./sub/x"},
      {"x/../a:b", "x", "x/../x"},
      {"s:d/x?.png", "x\uFE56.png", "s:d/x\uFE56.png"},
      {"/a:b", "x", "/x"},
      {"/./a:b", "x", "/x"},
      {"/home/u/a:b", "x", "/home/u/x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(renamed_path(row.path, row.new_name), row.expected);
  }
}

}  // namespace
}  // namespace glyphmender
