/*
 * Checks how CBaseList grows, reserves, removes and clears, using only its public counts and item
 * pointers. It then checks the two-stage CQueueList: Append fills an intake, and only Flush moves
 * that intake into the visible list, under the lock given to SetLock. In the producer test, four
 * threads append while the main thread flushes and truncates, so any lost append would leave the
 * count short and the loop spinning. The last test checks that CCSLock can be taken again by its
 * holder but not by another thread until every Lock and TryLock is undone.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "zklib/container/lists.h"
#include "zklib/sync/lock.h"

namespace {

using zklib::container::CBaseList;
using zklib::container::CQueueList;

// Gives the lists distinct, stable addresses to store; its 200 entries cover every index used
// here, including i % 200 in the producer test.
int g_items[200];

TEST(BaseList, AddGrowsSixteenThenDoubles) {
  CBaseList<int*> list;
  EXPECT_EQ(list.Capacity(), 0);
  // Each pair is (items added, expected capacity): the first Add allocates 16, a full list of 16
  // stays at 16, and the 17th, 33rd and 65th adds double it to 32, 64 and 128.
  std::vector<std::pair<int, int>> expected = {{1, 16}, {16, 16}, {17, 32}, {33, 64}, {65, 128}};
  int added = 0;
  for (auto [count, capacity] : expected) {
    while (added < count) list.Add(&g_items[added++]);
    EXPECT_EQ(list.Count(), count);
    EXPECT_EQ(list.Capacity(), capacity) << "after " << count << " items";
  }
  // After four reallocations the items are still in insertion order, so growth copies every
  // element across.
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list[i], &g_items[i]);
}

TEST(BaseList, AddRangeReservesExactly) {
  CBaseList<int*> list;
  int* items[5] = {&g_items[0], &g_items[1], &g_items[2], &g_items[3], &g_items[4]};
  // On an empty list AddRange reserves exactly the 5 items, with no minimum of 16.
  list.AddRange(items, 5);
  EXPECT_EQ(list.Capacity(), 5);
  list.AddRange(items, 3);
  // 5 + 3 = 8 exactly fills the list, so the second range grows it to 8 rather than doubling.
  EXPECT_EQ(list.Capacity(), 8);
  EXPECT_EQ(list.Count(), 8);
  list.Add(items[0]);  // doubling after an exact reserve
  EXPECT_EQ(list.Capacity(), 16);
}

TEST(BaseList, ReserveLeavesListAloneWhenTooSmallOrSame) {
  CBaseList<int*> list;
  for (int i = 0; i < 10; ++i) list.Add(&g_items[i]);
  ASSERT_EQ(list.Capacity(), 16);
  // Recorded so that Reserve(16) can be shown not to reallocate.
  int* const* before = list.Items();
  list.Reserve(10);  // n <= count
  EXPECT_EQ(list.Capacity(), 16);
  list.Reserve(4);
  EXPECT_EQ(list.Capacity(), 16);
  list.Reserve(16);  // n == capacity
  EXPECT_EQ(list.Items(), before);
  list.Reserve(12);  // shrinking above count is allowed
  EXPECT_EQ(list.Capacity(), 12);
  EXPECT_EQ(list.Count(), 10);
  // Reserve(12) reallocated, yet the ten items kept their positions.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list[i], &g_items[i]);
}

TEST(BaseList, RemoveAtKeepsOrderAndClearFrees) {
  CBaseList<int*> list;
  for (int i = 0; i < 5; ++i) list.Add(&g_items[i]);
  list.RemoveAt(1);
  list.RemoveAt(99);  // out of range: nothing
  // RemoveAt(1) shifted the later items down, so index 1 now holds g_items[2] and four items
  // remain.
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0], &g_items[0]);
  EXPECT_EQ(list[1], &g_items[2]);
  EXPECT_EQ(list[3], &g_items[4]);
  // Clear releases the storage as well as the items, which the zero capacity and null Items()
  // show.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(list.Items(), nullptr);
}

TEST(QueueList, FlushMovesIntakeInOrder) {
  zklib::sync::lock::CCSLock lock;
  CQueueList<int*> queue;
  queue.SetLock(&lock);

  queue.Flush();  // empty intake: nothing changes
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.Capacity(), 0);

  queue.Add(&g_items[0]);  // consumer's own item
  queue.Append(&g_items[1]);
  queue.Append(&g_items[2]);
  // Appended items wait in the intake, so Count still shows only the item added with Add.
  EXPECT_EQ(queue.Count(), 1);
  queue.Flush();
  // Flush puts the intake after the existing items, giving item 0, then 1, then 2, and leaves the
  // intake empty.
  ASSERT_EQ(queue.Count(), 3);
  EXPECT_EQ(queue[1], &g_items[1]);
  EXPECT_EQ(queue[2], &g_items[2]);
  EXPECT_EQ(queue.IntakeCount(), 0);

  queue.Append(&g_items[3]);  // visible only after the next flush
  EXPECT_EQ(queue.Count(), 3);
  queue.Flush();
  EXPECT_EQ(queue.Count(), 4);
  EXPECT_EQ(queue[3], &g_items[3]);
}

TEST(QueueList, ProducersOnOtherThreadsLoseNothing) {
  zklib::sync::lock::CCSLock lock;
  CQueueList<int*> queue;
  queue.SetLock(&lock);
  // Four threads each append 1000 items, 4000 in all.
  constexpr int kPerThread = 1000;
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([&queue] {
      for (int i = 0; i < kPerThread; ++i) queue.Append(&g_items[i % 200]);
    });
  int seen = 0;
  while (seen < 4 * kPerThread) {
    queue.Flush();
    // After each Flush, Count is what arrived since the last Truncate; Truncate empties the
    // visible list so no item is counted twice.
    seen += queue.Count();
    queue.Truncate();
  }
  // The threads are joined only once all 4000 items have been seen.
  for (auto& t : producers) t.join();
  EXPECT_EQ(seen, 4 * kPerThread);
}

TEST(CSLock, IsRecursive) {
  zklib::sync::lock::CCSLock lock;
  lock.Lock();
  // TryLock by the holder succeeds; the following Unlock leaves the lock still held once.
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
  bool other_got_it = true;
  // Another thread fails to take the lock while one level is still held.
  std::thread([&] { other_got_it = lock.TryLock(); }).join();
  EXPECT_FALSE(other_got_it);
  lock.Unlock();
  // After the second Unlock the lock is free, so the other thread takes it and releases it.
  std::thread([&] {
    other_got_it = lock.TryLock();
    if (other_got_it) lock.Unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

}  // namespace
