// Slot devices, register access and module identification.
#include <gtest/gtest.h>

#include "ctlio.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;

namespace {

class SlotTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::world().reset(); }
};

TEST_F(SlotTest, OpenAllOpensEverySlot) {
  EXPECT_EQ(Open_SlotAll(), 0);
  EXPECT_EQ(Close_SlotAll(), 0);
}

}  // namespace
