/*
 * Checks how a planned set of renames is put to the user and how the answer decides the run. Each
 * case builds a small plan, hands confirm_plan a descriptor with the answer already waiting, then
 * compares the text sent to the sink and the end, if there is one. A null end means the renames go
 * ahead. Silence agrees when the question was seen, but declines when it was not.
 */
#include "apply/confirm_plan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/expected_text.h"
#include "support/fake_sink.h"

namespace glyphmender {
namespace {

using testing::FakeSink;

RenamePlan plan_of(int pairs) {
  RenamePlan plan;
  for (int i = 0; i < pairs; ++i) plan.add("", {}, "a:" + std::to_string(i), "b");
  return plan;
}

// The descriptor a run reads its answer from: `input` through a pipe, then
// end of input.
int answer_pipe(const std::string& input) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // Written before anyone reads, which works because these few bytes fit in the pipe's buffer. For
  // an empty input the write returns 0, which equals its size.
  EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // With the only write end closed, a reader gets end of input after the bytes; an answer without
  // a newline, such as "x", could otherwise leave it waiting. The caller closes the returned end.
  close(fds[1]);
  return fds[0];
}

TEST(ConfirmPlan, AsksOnceAndOnlyNDeclines) {
  struct Row {
    int pairs;
    std::string input;
    std::string out;
    std::optional<ExitStatus> end;  // nothing: the renames go ahead
  };
  const std::string ask2 = testing::prompt(2);
  // An empty plan ends in Success without a question, although a "y" is waiting. With two pairs,
  // even "x" or no input goes ahead.
  const Row rows[] = {
      {0, "y\n", testing::kNothingToDo, ExitStatus::Success},
      {2, "y\n", ask2, std::nullopt},
      {2, "\n", ask2, std::nullopt},
      {2, "", ask2, std::nullopt},
      {2, "Yes\n", ask2, std::nullopt},
      {2, "x", ask2, std::nullopt},
      {2, "n", ask2, ExitStatus::Failure},
      {2, "No\n", ask2, ExitStatus::Failure},
      {2, "N", ask2, ExitStatus::Failure},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input + " / " + std::to_string(row.pairs));
    FakeSink sink;
    OutputChannel out(sink);
    const int input = answer_pipe(row.input);
    const auto confirmed = confirm_plan(plan_of(row.pairs), out, {input, -1}, no_stop());
    const RunEnd* end = end_of(confirmed);
    close(input);
    EXPECT_EQ(sink.received, row.out);
    // Stops here on a mismatch, so that a non-null end below guarantees that row.end holds a
    // value.
    ASSERT_EQ(end != nullptr, row.end.has_value());
    if (end) {
      EXPECT_EQ(end->status, *row.end);
    }
  }
}

// The question went where nobody sees it: it is asked again where the
// answer is typed, and only a yes goes ahead.
TEST(ConfirmPlan, UnseenQuestionIsAskedWhereTheAnswerIsTypedAndOnlyYesGoesAhead) {
  struct Row {
    std::string input;
    bool declines;
  };
  // The whole word counts, not its start: "yess" and "yes please" decline, while case and a
  // carriage return before the newline do not matter.
  const Row rows[] = {{"yes\n", false}, {"YES\n", false},   {"y\n", false},
                      {"Y", false},     {"yes\r\n", false}, {"\n", true},
                      {" ", true},      {"", true},         {"n\n", true},
                      {"x", true},      {"yess\n", true},   {"yes please\n", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE("answer \"" + row.input + "\"");
    FakeSink sink;
    OutputChannel out(sink);
    int question[2];
    ASSERT_EQ(pipe(question), 0);
    const int input = answer_pipe(row.input);
    const auto confirmed = confirm_plan(plan_of(2), out, {input, question[1]}, no_stop());
    const RunEnd* end = end_of(confirmed);
    close(input);
    // Closed before the read, so that a question never written shows up as an empty string instead
    // of blocking the test.
    close(question[1]);
    char asked[128];
    const ssize_t n = read(question[0], asked, sizeof asked);
    close(question[0]);
    EXPECT_EQ(std::string(asked, n > 0 ? static_cast<std::size_t>(n) : 0),
              "Clean 2 files? Type yes to go ahead: ");
    EXPECT_EQ(sink.received, testing::prompt(2));
    EXPECT_EQ(end != nullptr, row.declines);
    if (end) {
      EXPECT_EQ(end->status, ExitStatus::Failure);
    }
  }
}

TEST(ConfirmPlan, NoInputAgreesAndAFailedReadIsAFatalStop) {
  FakeSink sink;
  OutputChannel out(sink);
  EXPECT_FALSE(end_of(confirm_plan(plan_of(1), out, {-1, -1}, no_stop())));  // not open: EBADF
  // A directory opens read-only without trouble, but read() on it fails with EISDIR, 21 on Linux:
  // a real read error, unlike the closed input above, which agrees.
  const int directory = open("/", O_RDONLY | O_DIRECTORY);
  const auto confirmed = confirm_plan(plan_of(1), out, {directory, -1}, no_stop());
  const RunEnd* end = end_of(confirmed);
  close(directory);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->status, ExitStatus::Fatal);
  EXPECT_EQ(end->message, "i/o error");
  EXPECT_EQ(end->detail, "Os { code: 21, kind: Other, message: \"Is a directory\" }");
}

}  // namespace
}  // namespace glyphmender
