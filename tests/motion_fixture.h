// tests/motion_fixture.h: the motion card tests' fixture: a virtual
// controller with the motion driver model loaded.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "ctlio.h"
#include "sim/motion/driver.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {

class MotionTest : public SimTest {
 protected:
  sim::motion::Driver& driver() { return sim::motion::driver(); }
  // Card `n` plugged in (not opened).
  sim::motion::Card& plug(int n = 0, uint16_t type = sim::motion::kTypePlain) { return driver().add_card(n, type); }
  // Card `n` opened, with every axis at range `range`, and the log cleared.
  sim::motion::Card& opened(int n = 0, uint32_t range = 800000, uint16_t type = sim::motion::kTypePlain) {
    sim::motion::Card& c = plug(n, type);
    EXPECT_EQ(q5012_open(n), 0);
    for (uint16_t a : {1, 2, 4, 8}) {
      if (range != sim::motion::kPowerUpRange) {
        EXPECT_EQ(q5012_set_range(n, a, range), 0);
      }
    }
    driver().clear_log();
    return c;
  }
  const std::vector<sim::motion::Logged>& requests() { return driver().log(); }
  std::vector<unsigned> commands() { return driver().commands(); }
  // The words of the last request, as sent.
  const sim::motion::Record& sent() {
    EXPECT_FALSE(requests().empty());
    return requests().back().in;
  }
  void advance(double seconds) {
    world().clock().advance(std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6)));
  }
};

}  // namespace ctlio::test
