// Shared pieces of the slot-serial, 42000-series and counter tests: COM
// port 2 open on a simulated line, the checksum on or off per test, and
// caller arrays with guard words behind them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "ctlio.h"
#include "sim/serial/serial_line.h"
#include "sim/sim.h"

namespace slotserial_test {

namespace sim = ctlio::sim;

inline constexpr uint32_t kGuard = 0xA5A5A5A5;
inline constexpr float kFloatGuard = -12345.0f;
inline constexpr uint8_t kPort = 2;

// Caller arrays: 25 params words and 21 values, each followed by guards.
struct Args {
  std::array<uint32_t, 25 + 8> params;
  std::array<float, 21 + 8> fvalues;
  std::array<char, 100 + 8> send, reply;
  Args() {
    params.fill(kGuard);
    fvalues.fill(kFloatGuard);
    send.fill('#');
    reply.fill('#');
  }
  bool guards_intact() const {
    for (size_t i = 25; i < params.size(); ++i)
      if (params[i] != kGuard) return false;
    for (size_t i = 21; i < fvalues.size(); ++i)
      if (fvalues[i] != kFloatGuard) return false;
    for (size_t i = 100; i < send.size(); ++i)
      if (send[i] != '#' || reply[i] != '#') return false;
    return true;
  }
};

using Member = uint16_t (*)(uint32_t*, float*, char*, char*);

// A member's accepted codes and the largest value of its channel word.
struct Limits {
  const char* name;
  Member fn;
  std::initializer_list<uint32_t> codes;
  uint32_t largest;
  int word = 5;        // the channel (or bit) word
  uint16_t over = 18;  // the status for one above the largest
};

class LineTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    sim::world().reset();
    line = sim::serial_line("/dev/ttyS0");
    line->set_checksum(checksum());
    ASSERT_EQ(Open_Com(kPort, 9600, 8, 0, 0), 0);
  }
  void TearDown() override { sim::world().reset(); }
  bool checksum() const { return GetParam(); }

  // A fresh argument set: port, address, code, checksum, time-out, channel, echo.
  Args args(uint32_t address, uint32_t code, uint32_t channel = 0) {
    Args a;
    a.params[0] = kPort;
    a.params[1] = address;
    a.params[2] = code;
    a.params[3] = checksum() ? 1 : 0;
    a.params[4] = 5;
    a.params[5] = channel;
    a.params[6] = 1;
    return a;
  }
  // The last command the line received, without checksum and CR.
  std::string last_command() const {
    auto c = line->commands();
    if (c.empty()) return {};
    std::string s = c.back();
    s.pop_back();
    if (checksum() && s.size() >= 2) s.resize(s.size() - 2);
    return s;
  }
  size_t sent() const { return line->commands().size(); }

  // Every accepted code with its largest channel reaches the (silent) line
  // at once; one above is refused without sending. `prepare` sets the words
  // a member needs besides the channel.
  template <class Prepare>
  void expect_limits(std::span<const Limits> table, uint32_t address, Prepare prepare) {
    for (const auto& l : table) {
      for (uint32_t code : l.codes) {
        SCOPED_TRACE(std::string(l.name) + " code 0x" + hex_text(code));
        Args a = args(address, code);
        prepare(a);
        a.params[4] = 0;  // no waiting: the line is silent
        a.params[static_cast<size_t>(l.word)] = l.largest;
        size_t before = sent();
        uint16_t st = l.fn(a.params.data(), a.fvalues.data(), a.send.data(), a.reply.data());
        EXPECT_TRUE(st == 15 || st == 100) << st;
        EXPECT_TRUE(line->wait_commands(before + 1));
        Args b = args(address, code);
        prepare(b);
        b.params[static_cast<size_t>(l.word)] = l.largest + 1;
        before = sent();
        EXPECT_EQ(l.fn(b.params.data(), b.fvalues.data(), b.send.data(), b.reply.data()), l.over);
        EXPECT_EQ(sent(), before);
      }
    }
  }
  static std::string hex_text(uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
  }

  std::shared_ptr<sim::SerialLine> line;
};

inline std::string checksum_name(const testing::TestParamInfo<bool>& i) { return i.param ? "Checksum" : "Plain"; }

}  // namespace slotserial_test
