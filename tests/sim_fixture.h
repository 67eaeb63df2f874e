// tests/sim_fixture.h: helpers shared by the tests that drive the library on
// the virtual controller.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "sim/sim.h"

namespace ctlio {

inline bool operator==(const slot_io_arg& a, const slot_io_arg& b) {
  return a.signo == b.signo && a.data == b.data && a.aux2 == b.aux2 && a.aux3 == b.aux3 &&
         a.hi == b.hi && a.lo == b.lo && a.offset == b.offset && a.key == b.key;
}

inline std::ostream& operator<<(std::ostream& o, const slot_io_arg& a) {
  return o << "{signo " << a.signo << ", data 0x" << std::hex << a.data << ", aux2 " << a.aux2
           << ", aux3 " << a.aux3 << ", hi 0x" << a.hi << ", lo 0x" << a.lo << ", offset 0x" << a.offset
           << ", key 0x" << a.key << std::dec << "}";
}

}  // namespace ctlio

namespace ctlio::test {

// A fresh virtual controller for every test.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::world().reset(); }
  void TearDown() override { sim::world().reset(); }

  sim::World& world() { return sim::world(); }
  const std::vector<sim::Request>& log() { return sim::world().log(); }

  // The requests logged since the last clear, with their codes only.
  std::vector<unsigned long> codes() const {
    std::vector<unsigned long> c;
    for (const auto& r : sim::world().log()) c.push_back(r.code);
    return c;
  }
};

// A request record with only the named words set.
struct Record {
  slot_io_arg a{};
  Record& signo(uint32_t v) { a.signo = v; return *this; }
  Record& data(uint32_t v) { a.data = v; return *this; }
  Record& aux3(uint32_t v) { a.aux3 = v; return *this; }
  Record& hi(uint32_t v) { a.hi = v; return *this; }
  Record& lo(uint32_t v) { a.lo = v; return *this; }
  Record& offset(uint32_t v) { a.offset = v; return *this; }
  Record& key(uint32_t v) { a.key = v; return *this; }
  operator slot_io_arg() const { return a; }
};

}  // namespace ctlio::test
