// Remote digital modules: output forms, bit outputs, inputs, counters and
// latches, against scripted replies and the module models.
#include "tests/remote_support.h"

namespace {

using namespace remote_test;

class RemoteDigital : public RemoteTest {};
REMOTE_SUITE(RemoteDigital);

TEST_P(RemoteDigital, OutputForms) {
  struct Case {
    uint16_t code, value;
    const char* command;  // nullptr: refused with `status`
    uint16_t status;
  };
  // For the modules that take hex digits, bits beyond the outputs are dropped rather than refused.
  // 0x3071 has 13 outputs, so 0xFFFF goes out as 1FFF; 0x3070 has three, so 9 (binary 1001) goes
  // out as 1. Modules using the DO form check the range instead: 64 on 0x3083 gives status 4 and
  // nothing is sent.
  constexpr Case kCases[] = {
      {0x3071, 0xFFFF, "@011FFF", 0}, {0x3019, 0x1234, "@011234", 0}, {0x3059, 0x1A5, "@01A5", 0},
      {0x3096, 0x1F, "@01F", 0},      {0x3023, 0xABC, "@010ABC", 0},  {0x3070, 9, "@011", 0},
      {0x3041, 0xFF, "@011F", 0},     {0x3005, 0xFF, "@017F", 0},     {0x3083, 5, "@01DO05", 0},
      {0x3083, 64, nullptr, 4},       {0x3020, 3, "@01DO03", 0},      {0x3033, 4, nullptr, 4},
      {0x3073, 1, nullptr, 17},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.value);
    // DO commands are acknowledged with the module address, the other form with a bare prompt. The
    // script has to match the form, or an accepted value would look like a bad reply.
    script(std::string(c.command && std::string(c.command).find("DO") != std::string::npos ? "!01" : ">"));
    line->clear_log();
    auto p = params(c.code, c.value);
    EXPECT_EQ(DigitalOut(p.data(), nullptr, send_text, reply_text), c.status);
    if (c.command) EXPECT_EQ(last_sent(), c.command);
    else EXPECT_TRUE(line->commands().empty());
  }
}

TEST_P(RemoteDigital, BitOutputs) {
  struct Case {
    uint16_t code, bit, value;
    const char* command;
    uint16_t status;
  };
  // 0x3019 and 0x3071 name a bit by group letter and digit, so bit 9 becomes B1 and bit 3 becomes
  // A3. 0x3023 uses one character counted up from '0' in ASCII, so bit 10 is ':' and bit 11 is
  // ';'. A bit past the last output gives 4, as bit 13 does on the 13 outputs of 0x3071.
  constexpr Case kCases[] = {
      {0x3019, 9, 1, "#01B101", 0}, {0x3071, 3, 0, "#01A300", 0}, {0x3071, 13, 1, nullptr, 4},
      {0x3023, 10, 1, "#011:01", 0}, {0x3023, 11, 0, "#011;00", 0}, {0x3070, 3, 1, nullptr, 4},
      {0x3059, 7, 1, "#011701", 0}, {0x1234, 0, 2, nullptr, 4},   {0x3039, 0, 1, nullptr, 17},
  };
  script(">");
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " bit " << c.bit);
    line->clear_log();
    auto p = params(c.code);
    // The bit number goes in p[7] and its level in p[8], whereas DigitalOut takes its whole value
    // from p[5].
    p[7] = c.bit;
    p[8] = c.value;
    EXPECT_EQ(DigitalBitOut(p.data(), nullptr, send_text, reply_text), c.status);
    if (c.command) EXPECT_EQ(last_sent(), c.command);
    else EXPECT_TRUE(line->commands().empty());
  }
}

TEST_P(RemoteDigital, OutputsRoundTripOnEveryModule) {
  struct Case {
    uint16_t code, value, held;
  };
  constexpr Case kCases[] = {
      {0x3071, 0x1ABC, 0x1ABC}, {0x3019, 0xBEEF, 0xBEEF}, {0x3039, 0x8001, 0x8001}, {0x3059, 0xA5, 0xA5},
      {0x3024, 0x5A, 0x5A},     {0x3064, 0xFF, 0xFF},     {0x3096, 0x9, 0x9},       {0x3023, 0xABC, 0xABC},
      {0x3070, 0x5, 0x5},       {0x3041, 0x15, 0x15},     {0x3015, 0x7F, 0x7F},     {0x3005, 0x41, 0x41},
  };
  // A fresh address per round makes the command reach the model of this round and not one added
  // earlier.
  int address = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    auto m = model<sim::DigitalRemote>(c.code, address);
    auto p = params(c.code, c.value, static_cast<uint16_t>(address));
    ASSERT_EQ(DigitalOut(p.data(), nullptr, send_text, reply_text), 0);
    EXPECT_EQ(m->outputs(), c.held);
    // Overwrite the value just sent; a read-back that left p[5] alone would otherwise pass.
    p[5] = 0xFFFF;
    ASSERT_EQ(DigitalOutReadBack(p.data(), nullptr, send_text, reply_text), 0);
    EXPECT_EQ(p[5], c.held);
    ++address;
  }
}

TEST_P(RemoteDigital, InputsOfEveryModule) {
  struct Case {
    uint16_t code;
    uint32_t levels, seen;
  };
  // `levels` is what the lines carry and `seen` what the caller gets: 0x3073 has 14 inputs, so
  // 0xFFFF is read as 0x3FFF.
  constexpr Case kCases[] = {
      {0x3073, 0xFFFF, 0x3FFF}, {0x3059, 0x0F, 0xF},   {0x3041, 0x0A, 0xA},     {0x3024, 0x55, 0x55},
      {0x3078, 0xF00F, 0xF00F}, {0x3080, 0xA5, 0xA5}, {0x3074, 0x1234, 0x1234}, {0x3064, 0x81, 0x81},
      {0x3035, 0x3C, 0x3C},     {0x3070, 0xC3, 0xC3}, {0x3096, 0x6, 0x6},
  };
  int address = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    auto m = model<sim::DigitalRemote>(c.code, address);
    m->set_inputs(c.levels);
    auto p = params(c.code, 0, static_cast<uint16_t>(address));
    ASSERT_EQ(DigitalIn(p.data(), nullptr, send_text, reply_text), 0);
    EXPECT_EQ(p[5], c.seen);
    ++address;
  }
}

TEST_P(RemoteDigital, InputReplies) {
  // The inputs of 0x3024 are the second pair of digits after the '!', here 7F.
  script("!007F00");
  auto p = params(0x3024);
  ASSERT_EQ(DigitalIn(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(p[5], 0x7F);
  // Too short, not hexadecimal, refused by the module, and too long. Each gives 12 and also zeroes
  // p[5], so the caller cannot take the earlier 0x1234 for a reading.
  for (const char* bad : {"!00", "!00ZZ00", "?01", "!007F0000"}) {
    SCOPED_TRACE(bad);
    script(bad);
    p[5] = 0x1234;
    EXPECT_EQ(DigitalIn(p.data(), nullptr, send_text, reply_text), 12);
    EXPECT_EQ(p[5], 0);
  }
  script("!010000A");
  p = params(0x3020);
  ASSERT_EQ(DigitalIn(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "@01DI");
  EXPECT_EQ(p[5], 0xA);
}

TEST_P(RemoteDigital, CountersAndLatches) {
  auto m = model<sim::DigitalRemote>(0x3080);
  // Each high-then-low pair on bit 2 (0x04) adds one count. It also marks bit 2 in both latches,
  // which the latch checks below depend on.
  for (int i = 0; i < 5; ++i) {
    m->set_inputs(0x04);
    m->set_inputs(0x00);
  }
  auto p = params(0x3080, 2);
  ASSERT_EQ(DigitalInCounterRead(p.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "#012");
  EXPECT_EQ(p[7], 5);
  // Channels end at 7. The log is cleared first so that it can show that channel 8 was refused
  // without sending anything.
  p[5] = 8;
  line->clear_log();
  EXPECT_EQ(DigitalInCounterRead(p.data(), nullptr, send_text, reply_text), 24);
  EXPECT_TRUE(line->commands().empty());

  auto q = params32(0x3080, 2);
  ASSERT_EQ(ClearDigitalInCounter(q.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "$01C2");
  EXPECT_EQ(m->counter(2), 0u);
  q[5] = 0x10002;  // 32-bit words: no silent narrowing to channel 2
  EXPECT_EQ(ClearDigitalInCounter(q.data(), nullptr, send_text, reply_text), 24);

  m->set_inputs(0x81);
  m->set_inputs(0x01);
  q = params32(0x3080, 1);
  ASSERT_EQ(DigitalInLatch(q.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(last_sent(), "$01L1");
  EXPECT_EQ(q[7], 0x85u);  // bit 2 latched high above too
  // p[5] picks the latch: 1 for high, 0 for low. Bits 2 and 7 have both fallen, giving 0x04 + 0x80
  // = 0x84; bit 0 rose and stayed high, so it is missing here.
  q[5] = 0;
  ASSERT_EQ(DigitalInLatch(q.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(q[7], 0x84u);
  ASSERT_EQ(ClearDigitalInLatch(q.data(), nullptr, send_text, reply_text), 0);
  ASSERT_EQ(DigitalInLatch(q.data(), nullptr, send_text, reply_text), 0);
  EXPECT_EQ(q[7], 0u);
}

TEST_P(RemoteDigital, NetworkInputs) {
  model<sim::DigitalRemote>(0x3078, 1)->set_inputs(0x1111);
  model<sim::DigitalRemote>(0x3035, 2)->set_inputs(0x22);
  uint16_t addresses[] = {1, 2, 3}, codes[] = {0x3078, 0x3035, 0x3035}, values[3] = {};
  uint16_t sums[3];
  std::fill(std::begin(sums), std::end(sums), static_cast<uint16_t>(checksum()));
  ASSERT_EQ(NetworkDigitalIn(kPort, 2, kTimeout, addresses, codes, nullptr, sums, values), 0);
  EXPECT_EQ(values[0], 0x1111);
  EXPECT_EQ(values[1], 0x22);
  // No model sits at address 3, so extending the same call to three modules fails.
  EXPECT_EQ(NetworkDigitalIn(kPort, 3, kTimeout, addresses, codes, nullptr, sums, values), 1);
  // With a count of 0 the arrays are not needed, so null pointers are accepted.
  EXPECT_EQ(NetworkDigitalIn(kPort, 0, kTimeout, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
