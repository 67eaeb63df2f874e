// The kept wait set: reports by key, turns through the ready descriptors,
// forgets removed ones and follows a descriptor number used again.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>
#include <unistd.h>

#include "serial/transport/wait_set.h"

using namespace std::chrono;
using namespace std::chrono_literals;
namespace transport = ctlio::serial::transport;
using transport::WaitSet;

namespace {

// Owns both ends of a pipe and closes them when it goes; -1 marks an end that is not open and is
// skipped.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int p[2];
    if (::pipe(p) == 0) {
      r = p[0];
      w = p[1];
    }
  }
  ~Pipe() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
  // One unread byte keeps the read end readable until a test reads it.
  void fill() const { ASSERT_EQ(::write(w, "x", 1), 1); }
};

class WaitSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = WaitSet::create(16);
    ASSERT_TRUE(made.ok());
    set = std::make_unique<WaitSet>(std::move(*made));
  }
  // Keys handed out until the set times out (at most `limit`).
  std::multiset<uint64_t> drain(size_t limit, milliseconds wait = 0ms) {
    std::multiset<uint64_t> keys;
    // The limit is needed because a descriptor with an unread byte stays ready, so the set would
    // never time out. Each call gets a fresh deadline.
    while (keys.size() < limit) {
      auto k = set->next(transport::deadline_after(wait));
      if (!k) break;
      keys.insert(*k);
    }
    return keys;
  }
  std::unique_ptr<WaitSet> set;
};

TEST_F(WaitSetTest, ReportsReadyKeysAndTimesOut) {
  Pipe a, b, c;
  ASSERT_TRUE(set->add(a.r, 10).ok());
  ASSERT_TRUE(set->add(b.r, 20).ok());
  ASSERT_TRUE(set->add(c.r, 30).ok());
  const auto t0 = steady_clock::now();
  auto none = set->next(transport::deadline_after(60ms));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.fault(), ctlio::Fault::Timeout);
  EXPECT_GE(steady_clock::now() - t0, 60ms);
  a.fill();
  c.fill();
  EXPECT_EQ(drain(10, 0ms).size(), 10u);  // level-triggered: still ready
  EXPECT_EQ(drain(2), (std::multiset<uint64_t>{10, 30}));
  ::close(c.w);  // a hang-up is reported as ready too
  // Keeps the destructor from closing the number a second time.
  c.w = -1;
  char x;
  // With the byte gone, the hang-up alone has to keep key 30 ready.
  ASSERT_EQ(::read(c.r, &x, 1), 1);
  EXPECT_EQ(drain(2), (std::multiset<uint64_t>{10, 30}));
}

TEST_F(WaitSetTest, EveryReadyOneIsHandedOutBeforeAnyAgain) {
  Pipe p[5];
  for (uint64_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(set->add(p[i].r, i).ok());
    p[i].fill();
  }
  for (int turn = 0; turn < 3; ++turn) {
    SCOPED_TRACE(turn);
    // Five calls must give five different keys; one handed out twice would push another out of the
    // multiset.
    EXPECT_EQ(drain(5), (std::multiset<uint64_t>{0, 1, 2, 3, 4}));
  }
}

TEST_F(WaitSetTest, ARoundStartsAtTheGivenKeyAndWraps) {
  Pipe p[5];
  for (uint64_t i = 0; i < 5; ++i) {
    // Key 0 belongs to the last pipe and key 4 to the first, so the order by key differs from the
    // order of the pipes.
    ASSERT_TRUE(set->add(p[4 - i].r, i).ok());
    p[4 - i].fill();
  }
  for (uint64_t from : {0, 2, 4, 5}) {
    SCOPED_TRACE(from);
    std::vector<uint64_t> order;
    for (int i = 0; i < 5; ++i) order.push_back(*set->next(transport::deadline_after(100ms), from));
    std::vector<uint64_t> expected;
    // From 4 the order is 4, 0, 1, 2, 3; 5 lies past the last key and wraps to 0.
    for (uint64_t i = 0; i < 5; ++i) expected.push_back((from + i) % 5);
    EXPECT_EQ(order, expected);
  }
}

TEST_F(WaitSetTest, RemovedAndPausedDescriptorsAreNotReported) {
  Pipe a, b;
  ASSERT_TRUE(set->add(a.r, 1).ok());
  ASSERT_TRUE(set->add(b.r, 2).ok());
  a.fill();
  b.fill();
  auto first = set->next(transport::deadline_after(100ms));
  ASSERT_TRUE(first.ok());
  const uint64_t other = *first == 1 ? 2 : 1;
  set->remove(other == 1 ? a.r : b.r, other);  // its report is already held: it is dropped
  EXPECT_EQ(drain(4), (std::multiset<uint64_t>{*first, *first, *first, *first}));
  ASSERT_TRUE(set->watch(*first == 1 ? a.r : b.r, *first, false).ok());
  EXPECT_TRUE(drain(4).empty());
  // The byte was never read, so the descriptor is ready as soon as it is watched again.
  ASSERT_TRUE(set->watch(*first == 1 ? a.r : b.r, *first, true).ok());
  EXPECT_EQ(drain(1).size(), 1u);
}

// The same descriptor number for a new pipe, after an orderly remove and
// after a close the set was not told of.
TEST_F(WaitSetTest, DescriptorNumberUsedAgain) {
  for (bool told : {true, false}) {
    SCOPED_TRACE(told ? "removed" : "closed only");
    auto old = std::make_unique<Pipe>();
    // Noted now, since the pipe is gone when the number is compared.
    const int number = old->r;
    ASSERT_TRUE(set->add(number, 1).ok());
    old->fill();
    if (told) set->remove(number, 1);
    old.reset();
    EXPECT_TRUE(drain(4).empty());
    Pipe fresh;
    // POSIX hands out the lowest free descriptor, so the new read end takes the number just
    // closed.
    ASSERT_EQ(fresh.r, number);
    ASSERT_TRUE(set->add(fresh.r, 2).ok());
    // The new pipe is still empty: a key here would be a report left over from the old one.
    EXPECT_TRUE(drain(1).empty());
    fresh.fill();
    EXPECT_EQ(drain(1), (std::multiset<uint64_t>{2}));
  }
}

}  // namespace
