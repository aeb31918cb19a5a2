/*
 * Tests CSendPacketPool's bookkeeping and sending. Packets come from a free list that is refilled
 * in batches, and each packet's storage grows in 256-byte steps. QueuePacket returns empty packets
 * to the free list, and SendPending sends queued bytes in order and resumes partial sends.
 * TrimPool frees the free list once its storage passes a limit. FedSocket's SetSendRoom decides
 * how many bytes each send accepts.
 */
#include "zklib/inet/socket/send_packet_pool.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/zklib/fed_socket.h"

namespace {

using sockettest::FedSocket;
using zklib::container::CBaseList;
using zklib::inet::socket::CDataPacket;
using zklib::inet::socket::CSendPacketPool;

// Returns a pool packet holding the bytes; the caller decides whether to queue it.
CDataPacket* PacketWith(CSendPacketPool& pool, const std::string& bytes) {
  CDataPacket* packet = pool.GetPacket();
  packet->Write(bytes.data(), bytes.size());
  return packet;
}

TEST(SendPacketPoolTest, RecordsComeInBatchesOfThirtyTwo) {
  CSendPacketPool pool;
  CDataPacket* first = pool.GetPacket();
  EXPECT_EQ(pool.AllocatedPacketCount(), 64);  // (32 + 1 + 32) rounded down
  // One of the 64 is handed out, so 63 stay on the free list.
  EXPECT_EQ(pool.FreePacketCount(), 63);
  EXPECT_EQ(first->Pool(), &pool);

  CBaseList<CDataPacket*> list;
  pool.AllocPackets(&list, 63, nullptr);  // served from the free list
  EXPECT_EQ(list.Count(), 63);
  EXPECT_EQ(pool.AllocatedPacketCount(), 64);

  pool.AllocPackets(&list, 100, nullptr);  // (100 + 32) rounded down: 128 more
  EXPECT_EQ(list.Count(), 163);
  EXPECT_EQ(pool.AllocatedPacketCount(), 192);
  // 64 + 128 = 192 allocated, minus the 164 handed out (first plus 163 in the list), leaves 28
  // free.
  EXPECT_EQ(pool.FreePacketCount(), 28);
}

TEST(SendPacketPoolTest, StorageGrowsInStepsOf256) {
  struct Case {
    std::vector<size_t> writes;
    size_t capacity;
  };
  const Case cases[] = {
      {{1}, 256},              // (0 + 1 + 256) & ~255
      {{255}, 256},            //
      {{256}, 512},            // (0 + 256 + 256)
      {{300}, 512},            // 556 -> 512
      {{200, 56}, 256},        // the second write still fits
      {{200, 57}, 512},        // (256 + 57 + 256) -> 512
      {{1, 1, 1, 1000}, 1280}  // (256 + 1000 + 256) -> 1280
  };
  for (const Case& c : cases) {
    CSendPacketPool pool;
    CDataPacket* packet = pool.GetPacket();
    size_t total = 0;
    // Storage grows only when a write would pass the capacity, to (capacity + write + 256) rounded
    // down to 256; for example, 200 then 57 bytes: 257 > 256, so (256 + 57 + 256) = 569 becomes
    // 512.
    for (size_t n : c.writes) {
      packet->Write(std::string(n, 'x').data(), n);
      total += n;
    }
    EXPECT_EQ(packet->Capacity(), c.capacity) << "after " << c.writes.size() << " writes";
    EXPECT_EQ(packet->Size(), total);
    // Bytes from earlier writes survive each regrowth.
    EXPECT_EQ(std::string(packet->Data(), packet->Size()), std::string(total, 'x'));
  }
}

TEST(SendPacketPoolTest, EmptyPacketGoesBackToTheFreeList) {
  CSendPacketPool pool;
  CDataPacket* packet = pool.GetPacket();
  const int32_t free_before = pool.FreePacketCount();
  // A packet with no bytes is not queued.
  pool.QueuePacket(packet);
  EXPECT_EQ(pool.FreePacketCount(), free_before + 1);
  EXPECT_FALSE(pool.HasQueuedPackets());
}

// A socket whose sends are limited, to see partial sends resume.
TEST(SendPacketPoolTest, PartialSendResumesInOrderNextCall) {
  CSendPacketPool pool;
  FedSocket socket;
  pool.QueuePacket(PacketWith(pool, "aaa"));
  pool.QueuePacket(PacketWith(pool, "bbbb"));
  pool.QueuePacket(PacketWith(pool, "cc"));
  // Three packets are out of the free list while they wait to be sent.
  const int32_t free_while_queued = pool.FreePacketCount();

  socket.SetSendRoom(5);
  // Five bytes of room take all of "aaa" and two bytes of "bbbb"; the return value is the number
  // of bytes sent.
  EXPECT_EQ(pool.SendPending(socket), 5);
  EXPECT_EQ(socket.Sent(), "aaabb");
  EXPECT_TRUE(pool.HasQueuedPackets());

  EXPECT_EQ(pool.SendPending(socket), 0);  // would block: nothing sent, order kept

  pool.QueuePacket(PacketWith(pool, "d"));
  socket.SetSendRoom(100);
  // The send resumes with the rest of "bb", then "cc" and "d": 2 + 2 + 1 = 5 bytes.
  EXPECT_EQ(pool.SendPending(socket), 5);
  EXPECT_EQ(socket.Sent(), "aaabbbbccd");
  EXPECT_FALSE(pool.HasQueuedPackets());
  EXPECT_EQ(pool.FreePacketCount(), free_while_queued + 3);  // d came from the free list too
}

TEST(SendPacketPoolTest, TrimReleasesFreeStorageAboveFourMiB) {
  // Four free packets of (n + 256) & ~255 bytes each.
  const struct {
    size_t each;
    bool trimmed;
  } cases[] = {{(size_t{1} << 20) - 512, false}, {size_t{1} << 20, true}};
  // A write of n bytes to an empty packet gives (n + 256) & ~255 bytes of storage: 1 MiB - 512
  // gives 1 MiB - 256 each, 4 MiB - 1 KiB for all four, which is kept; 1 MiB gives 1 MiB + 256
  // each, 4 MiB + 1 KiB, which is trimmed.
  for (const auto& c : cases) {
    CSendPacketPool pool;
    CBaseList<CDataPacket*> list;
    pool.AllocPackets(&list, 4, nullptr);
    const std::string body(c.each, 'z');
    for (int32_t i = 0; i < list.Count(); ++i) {
      list[i]->Write(body.data(), body.size());
      // Empty drops the bytes so that QueuePacket treats the packet as empty.
      list[i]->Empty();
      pool.QueuePacket(list[i]);  // empty: back to the free list, storage kept
    }
    const int32_t free_count = pool.FreePacketCount();
    pool.TrimPool();
    if (c.trimmed) {
      EXPECT_EQ(pool.FreePacketCount(), 0);
      // Zero capacity shows that trimming freed the packet's storage, not just its place on the
      // free list.
      EXPECT_EQ(list[0]->Capacity(), 0u);
    } else {
      EXPECT_EQ(pool.FreePacketCount(), free_count);
      EXPECT_GT(list[0]->Capacity(), 0u);
    }
    // The pool still hands out packets afterwards.
    CDataPacket* packet = PacketWith(pool, "after trim");
    EXPECT_EQ(std::string(packet->Data(), packet->Size()), "after trim");
  }
}

}  // namespace
