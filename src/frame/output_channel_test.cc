/*
 * Feeds text pieces to an output channel over a fake sink, then compares what the sink received
 * with what the channel still holds. Between them these two show whether a byte was sent, kept for
 * later or dropped. The tests cover line ends, the 1024-byte capacity, short writes and scripted
 * errors. Most call take, which returns the error itself; print and print_within_line record it in
 * the channel and drop later pieces.
 */
#include "frame/output_channel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/fake_sink.h"

namespace glyphmender {
namespace {

using testing::FakeSink;

TEST(OutputChannel, SendsUpToTheLastLineBreakOfEachPiece) {
  FakeSink sink;
  OutputChannel channel(sink);
  EXPECT_EQ(channel.take("Cleaning 1/2 "), 0);
  EXPECT_TRUE(sink.writes.empty());
  // The last break is at index 3, so "a\nb\n" joins the waiting text in one write and "cd" stays
  // buffered.
  EXPECT_EQ(channel.take("a\nb\ncd"), 0);
  EXPECT_EQ(sink.writes, std::vector<std::string>{"Cleaning 1/2 a\nb\n"});
  EXPECT_EQ(channel.buffered(), "cd");
  EXPECT_EQ(channel.take("\n"), 0);
  EXPECT_EQ(sink.received, "Cleaning 1/2 a\nb\ncd\n");
  EXPECT_EQ(channel.buffered(), "");
}

// A piece within a line goes as any piece without a line break does: after
// a line end whose send failed, retried first; buffered, or sent when the
// buffer is full; and nothing is taken once a piece failed.
TEST(OutputChannel, APieceWithinALineIsTakenAsAPieceWithoutALineBreak) {
  for (const bool within : {false, true}) {
    SCOPED_TRACE(within ? "print_within_line" : "print");
    FakeSink sink;
    sink.failures = {{1, EAGAIN}, {4, EIO}};
    OutputChannel channel(sink);
    const auto put = [&](const std::string& piece) {
      if (within) {
        channel.print_within_line(piece);
      } else {
        channel.print(piece);
      }
    };
    channel.print("first\n");  // its send fails, to be retried
    EXPECT_TRUE(channel.retry_pending());
    put("\"a\"");
    EXPECT_EQ(sink.received, "first\n");
    EXPECT_EQ(channel.buffered(), "\"a\"");
    // 3 + 1022 is 1025, one byte over the capacity, so the third sink call sends the 3 held bytes.
    // The piece itself is below 1024 and is buffered.
    put(std::string(1022, 'b'));  // does not fit: the buffer goes first
    EXPECT_EQ(sink.received, "first\n\"a\"");
    EXPECT_EQ(channel.buffered().size(), 1022u);
    put(std::string(1024, 'c'));  // the buffer's send fails
    EXPECT_EQ(channel.failure(), EIO);
    // One more byte would fit behind the 1022 held, so an unchanged size shows that the piece was
    // dropped because of the recorded failure, not for lack of room.
    put("d");
    EXPECT_EQ(channel.buffered().size(), 1022u);
    EXPECT_EQ(sink.calls, 4);
  }
}

// The capacity check is strict: 1000 + 24 fills the buffer without a send, and only the 1025th
// byte forces one.
TEST(OutputChannel, FullBufferIsSentBeforeAPieceThatDoesNotFit) {
  FakeSink sink;
  OutputChannel channel(sink);
  const std::string first(1000, 'a');
  EXPECT_EQ(channel.take(first), 0);
  EXPECT_EQ(channel.take(std::string(24, 'b')), 0);  // exactly 1024: fits
  EXPECT_TRUE(sink.writes.empty());
  EXPECT_EQ(channel.take("c"), 0);
  ASSERT_EQ(sink.writes.size(), 1u);
  EXPECT_EQ(sink.writes[0], first + std::string(24, 'b'));
  EXPECT_EQ(channel.buffered(), "c");
}

// A piece of 1024 bytes or more skips the buffer, but "x" has to go first to keep the order. At
// 1023 bytes a piece is still buffered.
TEST(OutputChannel, LargePiecesAreWrittenDirectly) {
  FakeSink sink;
  OutputChannel channel(sink);
  EXPECT_EQ(channel.take("x"), 0);
  const std::string big(1024, 'a');
  EXPECT_EQ(channel.take(big), 0);
  EXPECT_EQ(sink.writes, (std::vector<std::string>{"x", big}));
  EXPECT_EQ(channel.buffered(), "");
  EXPECT_EQ(channel.take(std::string(1023, 'b')), 0);
  EXPECT_EQ(channel.buffered().size(), 1023u);
}

TEST(OutputChannel, LargeFirstPartOfALineIsWrittenDirectly) {
  FakeSink sink;
  OutputChannel channel(sink);
  const std::string line = std::string(2000, 'a') + "\n";
  EXPECT_EQ(channel.take(line + "tail"), 0);
  EXPECT_EQ(sink.received, line);
  EXPECT_EQ(channel.buffered(), "tail");
}

// EINTR is repeated inside the send loop, so it never reaches the line-end retry and leaves none
// pending.
TEST(OutputChannel, InterruptedWritesAreRepeated) {
  FakeSink sink;
  sink.failures = {{1, EINTR}, {3, EINTR}};
  sink.chunk = 2;
  OutputChannel channel(sink);
  EXPECT_EQ(channel.take("hello\n"), 0);
  EXPECT_EQ(sink.received, "hello\n");
  EXPECT_FALSE(channel.retry_pending());
}

TEST(OutputChannel, PartialWritesArriveWholeAndInOrder) {
  FakeSink sink;
  sink.chunk = 3;
  OutputChannel channel(sink);
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string piece = "piece " + std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
    expected += piece;
    ASSERT_EQ(channel.take(piece), 0);
  }
  // The last line break comes with piece 294, so pieces 295 to 299 are still buffered here and
  // need an explicit send.
  EXPECT_EQ(channel.send_buffered(), 0);
  EXPECT_EQ(sink.received, expected);
}

// EBADF counts the whole send as done, which empties the buffer and leaves no retry. "rest" stays
// only because no line end follows it.
TEST(OutputChannel, ClosedDescriptorSwallowsEverything) {
  FakeSink sink;
  sink.failures = {{0, EBADF}};
  OutputChannel channel(sink);
  EXPECT_EQ(channel.take("line\n"), 0);
  EXPECT_EQ(channel.take(std::string(3000, 'x')), 0);
  EXPECT_EQ(channel.take("more\nrest"), 0);
  EXPECT_EQ(channel.buffered(), "rest");
  EXPECT_FALSE(channel.retry_pending());
}

TEST(OutputChannel, FailedLineEndIsReportedByTheNextPiece) {
  FakeSink sink;
  sink.failures = {{0, EPIPE}};
  OutputChannel channel(sink);
  EXPECT_EQ(channel.take("Scanning\n"), 0);  // taken; the failure waits
  EXPECT_TRUE(channel.retry_pending());
  EXPECT_EQ(channel.buffered(), "Scanning\n");
  // The retry comes before the new piece is copied, so its failure leaves "next" out of the
  // buffer.
  EXPECT_EQ(channel.take("next"), EPIPE);
  EXPECT_EQ(channel.buffered(), "Scanning\n");  // still held for the end
}

TEST(OutputChannel, RetrySucceedsWhenTheSinkRecovers) {
  FakeSink sink;
  sink.failures = {{1, EAGAIN}};
  OutputChannel channel(sink);
  EXPECT_EQ(channel.take("one\n"), 0);
  EXPECT_TRUE(channel.retry_pending());
  EXPECT_EQ(channel.take("two"), 0);
  EXPECT_FALSE(channel.retry_pending());
  EXPECT_EQ(sink.received, "one\n");
  EXPECT_EQ(channel.buffered(), "two");
}

TEST(OutputChannel, TextAfterAFailedLineEndIsKeptForTheRetry) {
  FakeSink sink;
  sink.failures = {{1, EAGAIN}};
  OutputChannel channel(sink);
  EXPECT_EQ(channel.take("\nClean "), 0);
  EXPECT_TRUE(channel.retry_pending());
  EXPECT_EQ(channel.buffered(), "\nClean ");
  // The retry sends "\nClean " as a whole before "3" is buffered.
  EXPECT_EQ(channel.take("3"), 0);
  EXPECT_EQ(channel.take(" files?\n"), 0);
  EXPECT_EQ(sink.received, "\nClean 3 files?\n");
}

TEST(OutputChannel, FailureMidSendKeepsTheUnsentRest) {
  FakeSink sink;
  sink.chunk = 4;
  sink.failures = {{2, EIO}};
  OutputChannel channel(sink);
  EXPECT_EQ(channel.take(std::string(1020, 'a')), 0);
  // 1020 + 9 exceeds 1024. The first write takes 4 bytes and the second fails, so 1016 move to the
  // front of the buffer and none of the new piece is taken.
  EXPECT_EQ(channel.take("bbbbbbbbb"), EIO);  // the full buffer must go first
  EXPECT_EQ(sink.received, "aaaa");
  EXPECT_EQ(channel.buffered().size(), 1016u);
  EXPECT_EQ(channel.send_buffered(), 0);
  EXPECT_EQ(sink.received, std::string(1020, 'a'));
}

TEST(OutputChannel, FailedDirectWriteFailsThePiece) {
  FakeSink sink;
  sink.failures = {{1, ENOSPC}};
  OutputChannel channel(sink);
  // With an empty buffer the first sink call is the direct write. No line end is involved, so the
  // error is returned at once instead of waiting for the next piece.
  EXPECT_EQ(channel.take(std::string(1500, 'a')), ENOSPC);
}

}  // namespace
}  // namespace glyphmender
