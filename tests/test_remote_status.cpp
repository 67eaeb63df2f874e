// Host watchdog, safe and power-on values, reset status and configuration
// of the remote modules, and the echo buffers of the whole family.
#include <chrono>
#include <thread>

#include "tests/remote_support.h"

namespace {

using namespace remote_test;
using namespace std::chrono_literals;

class RemoteStatus : public RemoteTest {};
REMOTE_SUITE(RemoteStatus);

TEST_P(RemoteStatus, HostAliveBroadcast) {
  auto p = params(0);
  ASSERT_EQ(HostIsOK(p.data(), nullptr, send_text, reply_text), 0);
  // The broadcast gets no answer, so the call can return before the line has logged the command.
  ASSERT_TRUE(line->wait_commands(1));
  // The checksum is the low byte of the character sum: 0x7E + 0x2A + 0x2A = 0xD2.
  EXPECT_EQ(line->commands()[0], checksum() ? "~**D2\r" : "~**\r");
  EXPECT_STREQ(send_text, "~**");
  EXPECT_STREQ(reply_text, "");
}

// The whole cycle on a digital module: safe value stored, watchdog armed,
// kept alive, then left to trip and reset.
TEST_P(RemoteStatus, HostWatchdogCycle) {
  auto m = model<sim::DigitalRemote>(0x3059);
  auto p = params(0x3059, 0x03);
  ASSERT_EQ(SetSafeValueForDo(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(m->safe_value(), 0x03u);
  // Storing the safe value also drives the outputs to it. Moving them to 0xF0 makes the later fall
  // back to 0x03 visible.
  p[5] = 0xF0;
  ASSERT_EQ(DigitalOut(p.data(), nullptr, send_text, reply_text), 0);

  p[5] = 1;
  p[7] = 5;  // 0.5 s
  ASSERT_EQ(ToSetupHostWatchdog(p.data(), nullptr, send_text, reply_text), 0);
  // Clear both cells so that the values checked next must come from the module.
  p[5] = p[7] = 0;
  ASSERT_EQ(ToReadHostWatchdog(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 1);
  EXPECT_EQ(p[7], 5);
  // Eight rounds of 100 ms outlast the 0.5 s limit, so the outputs survive only because each
  // host-alive message restarts the time.
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(HostIsOK(p.data(), nullptr, send_text, reply_text), 0);
  }
  ASSERT_EQ(ReadModuleHostWatchdogStatus(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 0);
  EXPECT_EQ(m->outputs(), 0xF0u);

  // One silent second is twice the limit, which leaves a margin for scheduling delays before the
  // trip is checked.
  std::this_thread::sleep_for(1000ms);
  ASSERT_EQ(ReadModuleHostWatchdogStatus(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 4);
  EXPECT_EQ(m->outputs(), 0x03u);
  p[5] = 0x0F;
  EXPECT_EQ(DigitalOut(p.data(), nullptr, send_text, reply_text), 12);  // ignored while tripped
  EXPECT_EQ(m->outputs(), 0x03u);

  // The trip has to be reset before the module accepts outputs again; the same 0x0F that was
  // refused above then succeeds.
  ASSERT_EQ(ResetModuleHostWatchdogStatus(p.data(), nullptr, send_text, reply_text), 0);
  ASSERT_EQ(ReadModuleHostWatchdogStatus(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 0);
  p[5] = 0x0F;
  ASSERT_EQ(DigitalOut(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(m->outputs(), 0x0Fu);

  // The time is sent as two hex digits, so 0xFF is the largest that fits.
  p[7] = 0x100;
  EXPECT_EQ(ToSetupHostWatchdog(p.data(), nullptr, send_text, reply_text), 4);
  p[5] = 0xD0;
  // A valid time again, so that the 13 below can come only from p[5].
  p[7] = 1;
  EXPECT_EQ(ToSetupHostWatchdog(p.data(), nullptr, send_text, reply_text), 13);
}

TEST_P(RemoteStatus, DigitalSafeAndPowerOnCommands) {
  struct Case {
    const char* name;
    uint16_t (*f)(uint16_t*, float*, char*, char*);
    uint16_t code, value;
    std::vector<std::string> commands;
    uint16_t status;
  };
  // These setters refuse a value that is too wide, where DigitalOut would cut it: 8192 is the
  // first value beyond 13 bits, and 8 the first beyond three. A valid value takes two commands,
  // first the output itself and then a store command ending in P for power-on or S for safe. The
  // store command carries no value, so the module keeps what its outputs hold at that moment.
  const Case kCases[] = {
      {"3071 too big", SetSafeValueForDo, 0x3071, 8192, {}, 4},
      {"3023 power-on", SetPowerOnValueForDo, 0x3023, 0xABC, {"@010ABC", "~015P"}, 0},
      {"3096 safe", SetSafeValueForDo, 0x3096, 5, {"@015", "~015S"}, 0},
      {"3070 too big", SetPowerOnValueForDo, 0x3070, 8, {}, 4},
      {"analog code", SetSafeValueForDo, 0x3020, 1, {}, 17},
  };
  // The two steps are acknowledged differently: a prompt for the output, the address form for the
  // store.
  script_fn([](std::string_view c) -> std::optional<std::string> { return c[0] == '@' ? ">" : "!01"; });
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    line->clear_log();
    auto p = params(c.code, c.value);
    EXPECT_EQ(c.f(p.data(), nullptr, send_text, reply_text), c.status);
    EXPECT_EQ(sent(), c.commands);
  }
  // Here the value is the first pair after the address, so 1200 yields 0x12.
  script("!011200");
  auto p = params(0x3059);
  ASSERT_EQ(ReadSafeValueForDo(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 0x12);
  EXPECT_EQ(last_sent(), "~014S");
}

// The two-step setters stop at the first failing step and report it.
TEST_P(RemoteStatus, TwoStepSettersFailAtEitherStep) {
  struct Case {
    const char* name;
    const char* output_reply;  // nullptr: silent
    const char* store_reply;
    size_t commands;
    uint16_t status;
  };
  // The command count shows where the setter stopped: 1 means the store was not attempted after a
  // failed output, 2 means it was sent. A refused or malformed answer gives 12, silence gives 15.
  const Case kCases[] = {
      {"output refused", "?01", "!01", 1, 12}, {"output silent", nullptr, "!01", 1, 15},
      {"store refused", ">", "?01", 2, 12},    {"store silent", ">", nullptr, 2, 15},
      {"store short", ">", "!0", 2, 12},       {"both accepted", ">", "!01", 2, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The case is captured by copy, so the script stays valid after the loop variable is gone.
    script_fn([c](std::string_view cmd) -> std::optional<std::string> {
      // Digital outputs start with '@' and analog ones with '#', so one script serves both setters
      // below.
      const char* r = (cmd[0] == '@' || cmd[0] == '#') ? c.output_reply : c.store_reply;
      if (r == nullptr) return std::nullopt;
      return std::string(r);
    });
    line->clear_log();
    auto p = params(0x3019, 0x55);
    EXPECT_EQ(SetPowerOnValueForDo(p.data(), nullptr, send_text, reply_text), c.status);
    EXPECT_EQ(sent().size(), c.commands);
    line->clear_log();
    p = params(0x3086, 1);
    float f[1] = {1.5f};
    EXPECT_EQ(SetSafeValueForAo(p.data(), f, send_text, reply_text), c.status);
    EXPECT_EQ(sent().size(), c.commands);
    if (c.commands == 2) {
      EXPECT_EQ(sent()[1], "~0151");
    }
  }
}

TEST_P(RemoteStatus, AnalogSafeAndPowerOnValuesRoundTrip) {
  auto m = model<sim::AnalogRemote>(0x3086);
  auto p = params(0x3086, 2);
  float f[1] = {1.25f};
  ASSERT_EQ(SetSafeValueForAo(p.data(), f, send_text, reply_text), 0);
  // After address 01 comes channel 2, then the value with sign and fixed width.
  EXPECT_EQ(sent()[0], "#012+01.250");
  f[0] = 2.5f;
  ASSERT_EQ(SetPowerOnValueForAo(p.data(), f, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "$0142");
  f[0] = 0;
  ASSERT_EQ(ReadSafeValueForAo(p.data(), f, send_text, reply_text), 0);
  EXPECT_FLOAT_EQ(f[0], 1.25f);
  ASSERT_EQ(ReadPowerOnValueForAo(p.data(), f, send_text, reply_text), 0);
  EXPECT_FLOAT_EQ(f[0], 2.5f);
  // 7.0 differs from both stored values, so reading 2.5 after the power cycle proves that the
  // power-on value was applied, and not the last output or the safe value of 1.25.
  f[0] = 7.0f;
  ASSERT_EQ(AnalogOut(p.data(), f, send_text, reply_text), 0);
  m->power_cycle();
  EXPECT_DOUBLE_EQ(m->output(2), 2.5);
  // Channels run from 0 to 3; 4 is refused with 18.
  p[5] = 4;
  EXPECT_EQ(ReadSafeValueForAo(p.data(), f, send_text, reply_text), 18);

  auto single = model<sim::AnalogRemote>(0x3047, 2);
  p = params(0x3047, 0, 2);
  f[0] = 0.02f;
  ASSERT_EQ(SetSafeValueForAo(p.data(), f, send_text, reply_text), 0);
  // 0x3047 has a single output, so neither command carries a channel digit. The log still holds
  // the earlier commands, hence the count from its end.
  EXPECT_EQ(sent()[sent().size() - 2], "#0200.020");
  EXPECT_EQ(last_sent(), "~025");
  ASSERT_EQ(ReadSafeValueForAo(p.data(), f, send_text, reply_text), 0);
  EXPECT_FLOAT_EQ(f[0], 0.02f);
  EXPECT_EQ(ReadPowerOnValueForAo(p.data(), f, send_text, reply_text), 17);

  auto dio = model<sim::AnalogRemote>(0x3020, 3);
  p = params(0x3020, 4, 3);
  EXPECT_EQ(SetPowerOnSafeValue(p.data(), nullptr, send_text, reply_text), 4);
  // Power-on value in p[5], safe value in p[7], sent in that order as two digits each: 02 and then
  // 01. Both must be below 4.
  p[5] = 2;
  p[7] = 1;
  ASSERT_EQ(SetPowerOnSafeValue(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "~0350201");
  dio->power_cycle();
  EXPECT_EQ(dio->digital_outputs(), 2);
}

TEST_P(RemoteStatus, ResetStatusAndConfiguration) {
  auto m = model<sim::CounterRemote>(0x3033, 1);
  auto lm = model<sim::AnalogRemote>(0x3085, 4);
  auto p = params(0x3033);
  ASSERT_EQ(ReadModuleResetStatus(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 1);
  // Reading the status clears it: the first read after power-up gives 1, the second 0, until the
  // next power cycle.
  ASSERT_EQ(ReadModuleResetStatus(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 0);
  m->power_cycle();
  ASSERT_EQ(ReadModuleResetStatus(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 1);
  auto q = params(0x3085, 0, 4);
  ASSERT_EQ(ReadModuleResetStatus(q.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "$04R");

  // A new address and configuration, read back at the new address.
  p[7] = 0x22;
  p[8] = 1;
  p[9] = 7;
  p[10] = 1;
  p[5] = 2;
  ASSERT_EQ(SetConfiguration_3033(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(m->address(), 0x22);
  p = params(0x3033, 0, 0x22);
  ASSERT_EQ(ReadConfigStatus(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[7], 0x22);
  // The configuration is not read back in the form it was set: p[8] and p[10] were both 1, and
  // come back as 0x51 and 72.
  EXPECT_EQ(p[8], 0x51);
  EXPECT_EQ(p[9], 7);
  EXPECT_EQ(p[10], 4 * (16 + 2));
  p = params(0x3033, 0, 1);
  EXPECT_EQ(ReadConfigStatus(p.data(), nullptr, send_text, reply_text), 15);  // nobody at the old address
}

// The models refuse what they do not know and stay silent for others.
TEST_P(RemoteStatus, ModelsAnswerOnlyTheirOwnCommands) {
  model<sim::DigitalRemote>(0x3019, 1);
  model<sim::AnalogRemote>(0x3099, 2);
  struct Case {
    const char* command;
    uint16_t status;
    const char* reply;
  };
  // 0x3019 takes four output digits, so the two in @0112 are refused. Address 3 has no module and
  // the broadcast expects no answer, so both end in the time-out status 15.
  const Case kCases[] = {
      {"$01Z", 0, "?01"}, {"@0112", 0, "?01"}, {"#029", 0, "?02"}, {"$022", 0, "!02080600"},
      {"$03M", 15, ""},   {"~**", 15, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    char reply[251] = {};
    uint16_t st = Send_Receive_Cmd(kPort, c.command, reply, kTimeout, checksum(), nullptr);
    // A refusal starting with '?' is still a complete reply at this level and gives 0; the module
    // functions are what turn it into 12.
    EXPECT_EQ(st, c.status);
    std::string got = reply;
    // Drop the two checksum characters. The size test matters for silent cases, where subtracting
    // 2 from an empty length would wrap around.
    if (checksum() && got.size() >= 2) got.resize(got.size() - 2);
    EXPECT_EQ(got, c.reply);
  }
}

// Echo copies are bounded by the 100-byte buffers; with the flag off the
// buffers are not touched.
TEST_P(RemoteStatus, EchoBuffers) {
  // The guard directly follows the text, so a copy running past 100 bytes would change its '#'
  // characters.
  struct Guarded {
    char text[100];
    char guard[16];
  } s{}, r{};
  std::fill(std::begin(s.guard), std::end(s.guard), '#');
  std::fill(std::begin(r.guard), std::end(r.guard), '#');
  // 243 characters fit in an exchange even with a checksum, but not in the echo buffer. The copy
  // is cut to 99 plus the terminator, and the 12 comes from the reply having the wrong length.
  script("!01" + std::string(240, '7'));
  auto p = params(0x3033);
  EXPECT_EQ(ReadConfigStatus(p.data(), nullptr, s.text, r.text), 12);
  EXPECT_STREQ(s.text, "$012");
  EXPECT_EQ(std::strlen(r.text), 99u);
  for (char g : r.guard) EXPECT_EQ(g, '#');
  std::fill(std::begin(s.text), std::end(s.text), 'x');
  // p[6] is the echo flag.
  p[6] = 0;
  EXPECT_EQ(ReadConfigStatus(p.data(), nullptr, s.text, r.text), 12);
  EXPECT_EQ(s.text[0], 'x');
  EXPECT_EQ(ReadConfigStatus(p.data(), nullptr, nullptr, nullptr), 12);
  // Null buffers are accepted with the flag on as well; the call still runs and reports the same
  // bad reply.
  p[6] = 1;
  EXPECT_EQ(ReadConfigStatus(p.data(), nullptr, nullptr, nullptr), 12);
}

}  // namespace

namespace {

// Members of one acknowledged command: the text per module code, and the
// checks that send nothing.
TEST_P(RemoteStatus, AcknowledgedCommandsOnTheWire) {
  script("!01");
  // The two numbers after the module code go to p[5] and p[7]. DigitalOut_3067 sends them in
  // reverse, so 3 and 1 become DO13, while the watchdog setup keeps the order: 1, then time 2A.
  // Cases without a command must be refused before anything is sent.
  const CommandCase kCases[] = {
      {"outputs 0x3067", DigitalOut_3067, 0x3067, 3, 1, "@01DO13", 0},
      {"outputs 0x3067 value 4", DigitalOut_3067, 0x3067, 4, 0, nullptr, 4},
      {"outputs 0x3067 only", DigitalOut_3067, 0x3085, 1, 0, nullptr, 17},
      {"watchdog reset", ResetModuleHostWatchdogStatus, 0x3085, 0, 0, "~011", 0},
      {"watchdog setup", ToSetupHostWatchdog, 0x3059, 1, 0x2A, "~01312A", 0},
      {"watchdog time 256", ToSetupHostWatchdog, 0x3059, 1, 0x100, nullptr, 4},
      {"power-on and safe", SetPowerOnSafeValue, 0x3007, 2, 3, "~0150203", 0},
      {"power-on 4", SetPowerOnSafeValue, 0x3020, 4, 0, nullptr, 4},
      {"safe 4", SetPowerOnSafeValue, 0x3085, 0, 4, nullptr, 4},
      {"power-on of 0x3067", SetPowerOnSafeValue, 0x3067, 0, 0, nullptr, 17},
  };
  expect_commands(kCases);
}

}  // namespace
