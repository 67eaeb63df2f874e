// Shared pieces of the serial tests: a module with a scripted answer and a
// fixture with COM port 2 ("/dev/ttyS0") open on a simulated line.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ctlio.h"
#include "sim/serial/serial_line.h"
#include "sim/sim.h"

namespace serial_test {

namespace sim = ctlio::sim;

class ScriptedModule : public sim::LineModule {
 public:
  using Script = std::function<std::optional<std::string>(std::string_view)>;
  explicit ScriptedModule(Script s) : script_(std::move(s)) {}
  std::optional<std::string> answer(std::string_view command) override { return script_(command); }

 private:
  Script script_;
};

inline std::shared_ptr<sim::LineModule> replying(std::string reply) {
  return std::make_shared<ScriptedModule>([reply](std::string_view) { return reply; });
}

// Two upper-case hex digits of the byte sum, written out for the tests.
inline std::string sum_of(std::string_view text) {
  unsigned s = 0;
  for (unsigned char c : text) s += c;
  char out[3];
  std::snprintf(out, sizeof out, "%02X", s & 0xFF);
  return out;
}

// Runs `f` with the checksum trace lines kept off the test's output.
template <class F>
auto quietly(F f) {
  testing::internal::CaptureStdout();
  auto r = f();
  testing::internal::GetCapturedStdout();
  return r;
}

class SerialTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kPort = 2;
  void SetUp() override {
    sim::world().reset();
    line = sim::serial_line("/dev/ttyS0");
    ASSERT_EQ(Open_Com(kPort, 9600, 8, 0, 0), 0);
    fd = _fd[kPort - 1];
    ASSERT_GT(fd, 0);
  }
  void TearDown() override { sim::world().reset(); }

  std::shared_ptr<sim::SerialLine> line;
  int fd = -1;
};

}  // namespace serial_test
