// The backplane EEPROM behind the slot driver.
#include <gtest/gtest.h>

#include "ctlio.h"
#include "sim/backplane.h"
#include "sim/sim.h"

namespace sim = ctlio::sim;
using ctlio::slot_io_arg;

namespace {

// Checks that the backplane EEPROM calls send the right requests to slot 0 and keep failures
// distinct from data. SetUp resets the world, opens slot 0 and clears the log, so the log holds
// only the test's own requests. Writes succeed only between Enable_EEP and Disable_EEP; reads need
// just an open slot.
class BackplaneEepromTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::world().reset();
    ASSERT_EQ(Open_Slot(0), 0);
    sim::world().clear_log();
  }
  sim::Backplane& backplane() { return *sim::world().slot(0).model<sim::Backplane>(); }
};

// Fields are compared one by one because padding bytes in the structure could differ between equal
// requests.
bool same(const slot_io_arg& a, const slot_io_arg& b) {
  return a.signo == b.signo && a.data == b.data && a.aux2 == b.aux2 && a.aux3 == b.aux3 && a.hi == b.hi &&
         a.lo == b.lo && a.offset == b.offset && a.key == b.key;
}

TEST_F(BackplaneEepromTest, RequestsCarryExactlyTheirWords) {
  EXPECT_EQ(Enable_EEP(), 0);
  // The first argument appears nowhere in the expected request, so it has no effect on what is
  // sent.
  EXPECT_EQ(Write_EEP(0xDEADBEEF, 0x1234, 0xAB), 0);
  EXPECT_EQ(Read_EEP(0xDEADBEEF, 0x1234), 0xAB);
  EXPECT_EQ(Disable_EEP(), 0);
  EXPECT_EQ(backplane().eeprom[0x1234], 0xAB);

  const auto& log = sim::world().log();
  ASSERT_EQ(log.size(), 4u);
  slot_io_arg none{};
  slot_io_arg write{};
  write.data = 0xAB;
  // The address travels twice, split into 0x12 and 0x34 and whole in offset, and both forms must
  // agree.
  write.hi = 0x12;
  write.lo = 0x34;
  write.offset = 0x1234;
  slot_io_arg read = write;
  read.data = 0;
  struct Expect {
    unsigned long code;
    slot_io_arg in;
  } expect[] = {{ctlio::SLOT_IOC_EEP_WRITE_ENABLE, none},
                {ctlio::SLOT_IOC_EEP_WRITE, write},
                {ctlio::SLOT_IOC_EEP_READ, read},
                {ctlio::SLOT_IOC_EEP_WRITE_DISABLE, none}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].slot, 0);
    EXPECT_EQ(log[i].code, expect[i].code);
    EXPECT_TRUE(same(log[i].in, expect[i].in));
  }
}

TEST_F(BackplaneEepromTest, WritesNeedTheWriteEnable) {
  backplane().eeprom[0x10] = 0x55;
  EXPECT_EQ(Write_EEP(0, 0x10, 0x99), -1);
  EXPECT_EQ(backplane().eeprom[0x10], 0x55);
  ASSERT_EQ(Enable_EEP(), 0);
  EXPECT_EQ(Write_EEP(0, 0x10, 0x99), 0);
  ASSERT_EQ(Disable_EEP(), 0);
  EXPECT_EQ(Write_EEP(0, 0x10, 0x11), -1);
  EXPECT_EQ(backplane().eeprom[0x10], 0x99);
  EXPECT_EQ(Read_EEP(0, 0x10), 0x99);
}

TEST_F(BackplaneEepromTest, FailuresAreNotBytes) {
  backplane().eeprom[0x20] = 0xFF;
  // A stored 0xFF comes back as 255, not -1, so the result must stay an int until it has been
  // checked for failure.
  EXPECT_EQ(Read_EEP(0, 0x20), 0xFF);
  sim::world().slot(0).fail_requests(ctlio::SLOT_IOC_EEP_READ, 1);
  EXPECT_EQ(Read_EEP(0, 0x20), -1);

  ASSERT_EQ(Close_Slot(0), 0);
  sim::world().clear_log();
  EXPECT_EQ(Read_EEP(0, 0x20), -1);
  EXPECT_EQ(Write_EEP(0, 0x20, 1), -1);
  EXPECT_EQ(Enable_EEP(), -1);
  // With the slot closed the calls fail before any request is issued.
  EXPECT_TRUE(sim::world().log().empty());
}

}  // namespace
