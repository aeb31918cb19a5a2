/*
 * Drives a work socket through CFedSocket, which feeds it input, closes the connection and grants
 * send room by hand, and runs single passes with Run. The tests pin the order a pass keeps: bytes
 * read in one pass reach ProcessRecvBuffer in the next, and bytes it leaves unread stay ahead of
 * new ones. Reading stops per pass at kRecvBudgetPerPass, and also while queued replies exceed the
 * bound. Posted messages arrive on the following pass, and a close releases packets and ends
 * parsing.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zklib/inet/socket/custom_work_socket.h"
#include "zklib/inet/socket/fed_socket.h"

namespace {

using zklib::inet::socket::CCustomWorkSocket;
using zklib::inet::socket::CFedSocket;
using zklib::inet::socket::tagRecvBuffer;

// Consumes complete lines of the pending data and remembers what each pass
// was shown.
class LineSocket : public CCustomWorkSocket {
 public:
  void ProcessRecvBuffer(tagRecvBuffer& pending) override {
    shown.emplace_back(pending.Unread(), pending.UnreadLength());
    // Records whether the byte just past the stored data is a NUL; once any pass sees otherwise,
    // it stays false.
    if (pending.length > 0) terminated = terminated && pending.storage[pending.length] == '\0';
    const std::string_view data(pending.Unread(), pending.UnreadLength());
    const size_t end = data.rfind('\n');
    if (end != std::string_view::npos) {
      lines.append(data.substr(0, end + 1));
      // Consumes only through the last newline; a trailing partial line stays unread and is shown
      // again with the next bytes, as the second test checks with "ab" then "c\nde".
      pending.read_pos += static_cast<int32_t>(end + 1);
    }
    SwapRecvBuffers();
  }
  void OnDisconnected() override { ++disconnects; }
  void OnInternalMessage(uint32_t number, uint32_t p1, uint32_t, uint32_t, uint32_t, uint32_t,
                         uint32_t, uint32_t, uint32_t p8) override {
    messages.push_back({number, p1, p8});
  }

  std::vector<std::string> shown;
  std::string lines;
  bool terminated = true;
  int disconnects = 0;
  std::vector<std::vector<uint32_t>> messages;
};

TEST(WorkSocketTest, DataReadInOnePassAreParsedInTheNext) {
  CFedSocket<LineSocket> socket;
  socket.Feed("hello\n");
  socket.Run();
  // The first pass only reads, so the parser sees nothing yet.
  EXPECT_EQ(socket.shown.back(), "");
  EXPECT_TRUE(socket.ReceivedInLastPass());
  socket.Run();
  EXPECT_EQ(socket.shown.back(), "hello\n");
  EXPECT_FALSE(socket.ReceivedInLastPass());
  EXPECT_EQ(socket.lines, "hello\n");
}

TEST(WorkSocketTest, UnconsumedBytesStayAheadOfNewOnes) {
  CFedSocket<LineSocket> socket;
  socket.Feed("ab");
  socket.Run();
  socket.Run();
  EXPECT_EQ(socket.shown.back(), "ab");  // no line yet: kept
  socket.Feed("c\nde");
  socket.Run();
  EXPECT_EQ(socket.shown.back(), "ab");  // read in this pass, parsed in the next
  socket.Run();
  EXPECT_EQ(socket.shown.back(), "abc\nde");
  socket.Feed("f\n");
  socket.Run();
  socket.Run();
  EXPECT_EQ(socket.lines, "abc\ndef\n");
  EXPECT_TRUE(socket.terminated);
}

TEST(WorkSocketTest, PeerCloseDisconnectsOnceAndStopsParsing) {
  CFedSocket<LineSocket> socket;
  socket.Feed("partial");
  socket.Run();
  socket.Run();
  EXPECT_EQ(socket.shown.back(), "partial");
  socket.FeedClose();
  socket.Run();
  EXPECT_FALSE(socket.IsConnected());
  EXPECT_EQ(socket.disconnects, 1);
  const size_t passes_shown = socket.shown.size();
  socket.Run();
  socket.Run();
  EXPECT_EQ(socket.shown.size(), passes_shown);  // nothing is parsed once closed
  EXPECT_EQ(socket.disconnects, 1);
}

TEST(WorkSocketTest, ReadsAtMostTheBudgetPerPass) {
  CFedSocket<LineSocket> socket;
  // Three full budgets plus 10 bytes: one pass takes exactly one budget and leaves the rest in the
  // feed.
  const size_t total = 3 * CCustomWorkSocket::kRecvBudgetPerPass + 10;
  socket.Feed(std::string(total, 'x'));
  socket.Run();
  EXPECT_EQ(socket.UnreadInput(), total - CCustomWorkSocket::kRecvBudgetPerPass);
  socket.Run();
  EXPECT_EQ(socket.shown.back().size(), static_cast<size_t>(CCustomWorkSocket::kRecvBudgetPerPass));
}

TEST(WorkSocketTest, PostedMessagesArriveInOrderOnTheNextPass) {
  CFedSocket<LineSocket> socket;
  std::thread poster([&] {
    // Posted from another thread; the join below makes all three wait for the next Run.
    for (uint32_t i = 1; i <= 3; ++i) socket.PostInternalMessage(i, {i * 10, 0, 0, 0, 0, 0, 0, 9});
  });
  poster.join();
  socket.Run();
  ASSERT_EQ(socket.messages.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(socket.messages[i], (std::vector<uint32_t>{i + 1, (i + 1) * 10, 9}));
  socket.Run();
  // A second pass delivers nothing again: each message is handed over once.
  EXPECT_EQ(socket.messages.size(), 3u);
}

// Answers each line with a reply of `reply_size` bytes.
class ReplySocket : public LineSocket {
 public:
  void ProcessRecvBuffer(tagRecvBuffer& pending) override {
    const size_t before = lines.size();
    LineSocket::ProcessRecvBuffer(pending);
    // Scans only what this pass appended, queuing one reply per newline consumed.
    for (size_t i = before; i < lines.size(); ++i) {
      if (lines[i] != '\n') continue;
      auto* packet = GetPacket();
      packet->Write(std::string(reply_size, 'r').data(), reply_size);
      QueuePacket(packet);
    }
  }
  size_t reply_size = 1000;
};

TEST(WorkSocketTest, InputWaitsInTheKernelWhileRepliesAreBacklogged) {
  CFedSocket<ReplySocket> socket;
  socket.SetMaxQueuedBytes(2500);
  socket.SetSendRoom(0);  // the peer reads nothing
  socket.Feed("1\n2\n3\n");
  socket.Run();  // reads
  socket.Run();  // parses: three replies, over the bound
  // Three replies of 1000 bytes make 3000, above the 2500 bound, and none leave while there is no
  // send room.
  EXPECT_EQ(socket.QueuedBytes(), 3000);
  EXPECT_TRUE(socket.IsSendBacklogged());

  socket.Feed("4\n5\n");
  for (int i = 0; i < 3; ++i) socket.Run();
  // Both lines, four bytes, are still in the feed.
  EXPECT_EQ(socket.UnreadInput(), 4u);  // not read while backlogged
  EXPECT_TRUE(socket.HasHeldInput());
  EXPECT_EQ(socket.QueuedBytes(), 3000);

  // The peer takes one reply: still at the bound's edge it reads on.
  socket.SetSendRoom(1000);
  socket.Run();
  // 3000 minus the 1000 taken leaves 2000, which is at most 2500, so the next passes read again.
  EXPECT_EQ(socket.QueuedBytes(), 2000);
  socket.Run();  // reads the rest
  socket.Run();  // and parses it
  EXPECT_EQ(socket.lines, "1\n2\n3\n4\n5\n");
  // The two new replies add 2000 to the 2000 still queued.
  EXPECT_EQ(socket.QueuedBytes(), 4000);
  socket.SetSendRoom(SIZE_MAX);
  socket.Run();
  EXPECT_EQ(socket.QueuedBytes(), 0);
  // Five replies of 1000 bytes each.
  EXPECT_EQ(socket.Sent().size(), 5000u);
}

TEST(WorkSocketTest, ClosedConnectionReleasesItsPacketsAndBuffersAtOnce) {
  CFedSocket<ReplySocket> socket;
  socket.reply_size = 100000;
  socket.SetSendRoom(0);
  socket.Feed("a\nb\npartial");
  socket.Run();
  socket.Run();
  // Two complete lines give two 100000-byte replies; "partial" has no newline and stays unread.
  EXPECT_EQ(socket.QueuedBytes(), 200000);
  EXPECT_GT(socket.AllocatedPacketCount(), 0);

  socket.FeedClose();
  socket.Run();  // sees the close
  EXPECT_FALSE(socket.IsConnected());
  // The close drops the queued replies at once, though none were sent.
  EXPECT_EQ(socket.QueuedBytes(), 0);
  EXPECT_FALSE(socket.HasQueuedPackets());
  EXPECT_EQ(socket.AllocatedPacketCount(), 0);
  // Passes of a closed connection cost nothing and stay empty.
  socket.Run();
  EXPECT_EQ(socket.AllocatedPacketCount(), 0);
}

}  // namespace
