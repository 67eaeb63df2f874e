// Shared pieces of the remote-module tests: COM port 2 open on a simulated
// line, each test run with the checksum off and on, params built per call,
// and the commands the line received without their framing.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sim/serial/analog_module.h"
#include "sim/serial/counter_module.h"
#include "sim/serial/digital_module.h"
#include "tests/serial_support.h"

namespace remote_test {

using serial_test::replying;
using serial_test::ScriptedModule;
namespace sim = ctlio::sim;

constexpr uint16_t kTimeout = 2;  // tenths of a second per character

class RemoteTest : public serial_test::SerialTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    serial_test::SerialTest::SetUp();
    line->set_checksum(checksum());
  }
  bool checksum() const { return GetParam(); }

  // params for a module at `address` with the echo flag set.
  std::array<uint16_t, 32> params(uint16_t code, uint16_t channel = 0, uint16_t address = 1) const {
    std::array<uint16_t, 32> p{};
    p[0] = kPort;
    p[1] = address;
    p[2] = code;
    p[3] = checksum() ? 1 : 0;
    p[4] = kTimeout;
    p[5] = channel;
    p[6] = 1;
    return p;
  }
  std::array<uint32_t, 16> params32(uint16_t code, uint32_t channel = 0, uint32_t address = 1) const {
    std::array<uint32_t, 16> p{};
    auto w = params(code, static_cast<uint16_t>(channel), static_cast<uint16_t>(address));
    for (size_t i = 0; i < p.size(); ++i) p[i] = w[i];
    p[5] = channel;
    return p;
  }

  // Every module at address 1 answers `reply` (the line adds the checksum).
  void script(std::string reply) { line->attach(1, replying(std::move(reply))); }
  template <class F>
  void script_fn(F f) { line->attach(1, std::make_shared<ScriptedModule>(f)); }

  template <class T>
  std::shared_ptr<T> model(uint16_t code, int address = 1) {
    auto m = sim::make_remote_module(code, address);
    sim::remote_bus("/dev/ttyS0")->add(m);
    return std::dynamic_pointer_cast<T>(m);
  }

  // The commands received, without checksum digits and CR.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (auto c : line->commands()) {
      if (!c.empty() && c.back() == '\r') c.pop_back();
      if (checksum() && c.size() >= 2) c.resize(c.size() - 2);
      out.push_back(c);
    }
    return out;
  }
  std::string last_sent() const {
    auto s = sent();
    return s.empty() ? std::string() : s.back();
  }

  // `command` was the last one sent; nullptr: nothing was sent.
  void expect_sent(const char* command) const {
    if (command) EXPECT_EQ(last_sent(), command);
    else EXPECT_TRUE(line->commands().empty());
  }

  // A call of a member with params[2], [5] and [7] set, what it returns
  // and what it sends.
  struct CommandCase {
    const char* name;
    uint16_t (*f)(uint16_t*, float*, char*, char*);
    uint16_t code, p5, p7;
    const char* command;  // nullptr: nothing is sent
    uint16_t status;
  };
  template <size_t N>
  void expect_commands(const CommandCase (&cases)[N]) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      line->clear_log();
      auto p = params(c.code, c.p5);
      p[7] = c.p7;
      EXPECT_EQ(c.f(p.data(), nullptr, send_text, reply_text), c.status);
      expect_sent(c.command);
    }
  }

  char send_text[100] = {};
  char reply_text[100] = {};
};

inline std::string checksum_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Checksum" : "Plain";
}

#define REMOTE_SUITE(Suite) \
  INSTANTIATE_TEST_SUITE_P(Framing, Suite, ::testing::Values(false, true), remote_test::checksum_name)

}  // namespace remote_test
