// The simulated slot-serial, 42000-series and counter modules on their own:
// what they refuse, when they stay silent, and their state.
#include <gtest/gtest.h>

#include "sim/serial/serial_counter.h"
#include "sim/serial/series42k.h"
#include "sim/serial/slot_serial.h"
#include "sim/sim.h"

namespace {

namespace sim = ctlio::sim;

class SlotSerialModels : public ::testing::Test {
 protected:
  void SetUp() override { sim::world().reset(); }
};

TEST_F(SlotSerialModels, SlotModuleAnswersOnlyItsSlot) {
  sim::SlotSerialModule m(0x5086, 2);
  EXPECT_FALSE(m.answer("#01S3C0+01.000"));  // another slot's module answers that
  EXPECT_FALSE(m.answer("#01"));
  EXPECT_EQ(m.answer("#01S2C0+01.000"), ">");
  EXPECT_EQ(m.answer("$01S2C06"), "!01+01.000");
  EXPECT_EQ(m.answer("#01S2C4+01.000"), "?01");  // no channel 4
  EXPECT_EQ(m.answer("#01S2C0+1.0"), "?01");     // not a 7-character value
  EXPECT_EQ(m.answer("$01S2C0Z"), "?01");
  EXPECT_TRUE(sim::SlotSerialModule::plays(0x5058));
  EXPECT_FALSE(sim::SlotSerialModule::plays(0x5033));
}

TEST_F(SlotSerialModels, DigitalModuleCountsAndLatchesEdges) {
  sim::SlotSerialModule m(0x5057, 1);
  m.set_inputs(0x0003);
  m.set_inputs(0x0001);
  m.set_inputs(0x0003);
  EXPECT_EQ(m.counter(1), 2u);
  EXPECT_EQ(m.counter(0), 1u);
  EXPECT_EQ(m.answer("$01S1L0"), "!000200");  // bit 1 fell once
  EXPECT_EQ(m.answer("$01S1C"), "!01");
  EXPECT_EQ(m.answer("$01S1L1"), "!000000");
  EXPECT_EQ(m.answer("#01S100FF"), "?01");  // an input module has no outputs
}

TEST_F(SlotSerialModels, Series42kRefusesAndKeepsOutputs) {
  sim::Series42kModule m(0x42090);
  EXPECT_EQ(m.answer("#057+09.000"), ">");
  EXPECT_EQ(m.output_text(7), "+09.000");
  EXPECT_EQ(m.answer("$0567"), "!05+09.000");
  EXPECT_EQ(m.answer("#058+09.000"), "?05");  // no channel 8
  EXPECT_EQ(m.answer("$0547"), "!05");
  EXPECT_DOUBLE_EQ(m.start_up(7), 9.0);
  sim::Series42kModule d(0x42048);
  EXPECT_EQ(d.answer("$056"), "?05");  // no read-back on this one
  EXPECT_EQ(d.answer("@05FFFF"), ">");
  EXPECT_EQ(d.outputs(), 0xFFFFu);
  EXPECT_EQ(d.answer("@05FFFFF"), "?05");
}

TEST_F(SlotSerialModels, CounterForms) {
  sim::SerialCounterModule slot(0x5033, 4), remote(0x3033);
  slot.set_count(3, 42);
  EXPECT_EQ(slot.answer("#01S4C3"), ">00000042");
  EXPECT_FALSE(slot.answer("#01S5C3"));
  EXPECT_EQ(slot.answer("#013"), "?01");
  slot.set_wide(true);
  EXPECT_EQ(slot.answer("#01S4C3"), ">00000000042");
  remote.set_count(1, 7);
  EXPECT_EQ(remote.answer("#011"), ">00000007");
  EXPECT_EQ(remote.answer("#012"), "?01");  // two channels
  EXPECT_EQ(remote.answer("$0161"), "!01");
  EXPECT_EQ(remote.count(1), 0);
}

}  // namespace
