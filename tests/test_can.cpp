// The CAN gateway functions against the gateway model in slot 4 and its bus.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "ctlio.h"
#include "sim/backplane.h"
#include "sim/serial/can_gateway.h"
#include "sim/serial/serial_line.h"
#include "sim/sim.h"

namespace {

namespace sim = ctlio::sim;
using Frame = sim::CanGateway::Frame;

constexpr uint8_t kSlot = 4;

// GoogleTest builds a new object of this class for each test, so a gateway is not carried from one
// test to the next. The simulated world is shared, which is why it is reset both before and after
// each test.
class CanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::world().reset();
    // A failed ASSERT here ends SetUp and GoogleTest then skips the test body, so a test does not
    // run with half of its equipment open.
    ASSERT_EQ(Open_SlotAll(), 0);
    gateway = sim::add_can_gateway(sim::world(), kSlot);
    ASSERT_EQ(Open_Com(1, 115200, 8, 0, 0), 0);
  }
  void TearDown() override { sim::world().reset(); }

  // Takes a copy of the command list and returns its newest entry, closing CR included. Calling
  // back() on an empty list is undefined, so "nothing received yet" comes back as an empty string,
  // which equals none of the expected command texts.
  std::string last_command() const {
    auto c = gateway->commands();
    return c.empty() ? std::string() : c.back();
  }

  std::shared_ptr<sim::CanGateway> gateway;
};

// Builds the string from a range, so zero bytes inside a frame are kept. A literal read as a C
// string would end at the first zero, which the frame with identifier 0 already has as its third
// byte.
std::string bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

// ---------------------------------------------------------------- bit rate
struct BaudCase {
  const char* name;
  uint32_t rate;
  uint8_t btr0, btr1;
  const char* command;
  // What GetCANBaud must give afterwards: a table rate comes back with both BTR bytes 0, an
  // off-table setting comes back as rate 0 with its two bytes.
  uint32_t read_rate;
  uint8_t read_btr0, read_btr1;
};

// The command is P1, one hex digit that selects the rate, then the two BTR bytes in hex. 125000
// has digit 6 and sends 0000, so the 0x12 and 0x34 passed with it are dropped. 33333 has no digit
// of its own, so C goes out followed by 096F.
constexpr BaudCase kBauds[] = {
    {"125k from the table", 125000, 0x12, 0x34, "P160000\r", 125000, 0, 0},
    {"5k, the first index", 5000, 0, 0, "P100000\r", 5000, 0, 0},
    {"1M, index 11", 1000000, 0, 0, "P1B0000\r", 1000000, 0, 0},
    {"off the table: BTR bytes", 33333, 0x09, 0x6F, "P1C096F\r", 0, 0x09, 0x6F},
    {"zero is off the table", 0, 0xC1, 0x1C, "P1CC11C\r", 0, 0xC1, 0x1C},
};

TEST_F(CanTest, BitRatePathsSendTheirIndexAndReadBack) {
  for (const auto& c : kBauds) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetCANBaud(kSlot, c.rate, c.btr0, c.btr1), 0);
    EXPECT_EQ(last_command(), c.command);
    // The outputs start at 1, so an expected 0 proves that the call stored it.
    uint32_t rate = 1;
    uint8_t b0 = 1, b1 = 1;
    EXPECT_EQ(GetCANBaud(kSlot, &rate, &b0, &b1), 0);
    EXPECT_EQ(last_command(), "#P1\r");
    EXPECT_EQ(rate, c.read_rate);
    EXPECT_EQ(b0, c.read_btr0);
    EXPECT_EQ(b1, c.read_btr1);
    EXPECT_EQ(gateway->bit_rate(), c.read_rate);
  }
}

// ---------------------------------------------------------------- frames
struct FrameCase {
  const char* name;
  Frame frame;
  std::string wire;  // the send command the library writes
};

// After F comes a count of the bytes up to the CR, then an info byte: bit 7 extended, bit 6
// remote, low bits the length. A standard identifier is shifted left by 5 into two bytes (0x123
// becomes 0x2460), an extended one by 3 into four (0x1ABCDEF0 becomes 0xD5E6F780). The count is
// thus 3 or 5 plus the data, and a remote request keeps its length but adds no data: length 4
// gives info 0x44 and count 3. Since count and data may equal CR, a reader has to go by the count.
const std::vector<FrameCase> kFrames = {
    {"standard 0x123, two bytes", {false, 0x123, false, 2, {0xAA, 0x55}}, bytes({'F', 5, 0x02, 0x24, 0x60, 0xAA, 0x55, '\r'})},
    {"standard, CR in the data", {false, 0x7FF, false, 3, {0x0D, 0x0D, 0x01}},
     bytes({'F', 6, 0x03, 0xFF, 0xE0, 0x0D, 0x0D, 0x01, '\r'})},
    {"standard, no data", {false, 0x000, false, 0, {}}, bytes({'F', 3, 0x00, 0x00, 0x00, '\r'})},
    {"standard remote request", {false, 0x321, true, 4, {}}, bytes({'F', 3, 0x44, 0x64, 0x20, '\r'})},
    {"extended, eight bytes: the count is 13, a CR", {true, 0x1ABCDEF0, false, 8, {1, 2, 3, 4, 5, 6, 7, 0x0D}},
     bytes({'F', 13, 0x88, 0xD5, 0xE6, 0xF7, 0x80, 1, 2, 3, 4, 5, 6, 7, 0x0D, '\r'})},
    {"extended, largest identifier", {true, 0x1FFFFFFF, false, 1, {0x0D}},
     bytes({'F', 6, 0x81, 0xFF, 0xFF, 0xFF, 0xF8, 0x0D, '\r'})},
    {"extended remote request", {true, 0x00000001, true, 8, {}}, bytes({'F', 5, 0xC8, 0, 0, 0, 8, '\r'})},
};

TEST_F(CanTest, FramesTheLibrarySendsReachTheBus) {
  for (const auto& c : kFrames) {
    SCOPED_TRACE(c.name);
    const Frame& f = c.frame;
    EXPECT_EQ(SendCANMsg(kSlot, f.extended, f.id, f.remote, f.length, f.data.data()), 0);
    EXPECT_EQ(last_command(), c.wire);
    // back() needs at least one frame, so an empty list must stop the test here.
    ASSERT_FALSE(gateway->sent().empty());
    EXPECT_EQ(gateway->sent().back(), f);
  }
}

TEST_F(CanTest, FramesInjectedOnTheBusAreFetched) {
  for (const auto& c : kFrames) {
    SCOPED_TRACE(c.name);
    // Each pass puts in one frame and takes it out again, so the fetch below can only return this
    // one.
    ASSERT_TRUE(gateway->inject(c.frame));
    uint8_t ext = 9, remote = 9, length = 99;
    uint32_t id = 0xFFFFFFFF;
    // Four bytes more than a frame can hold, filled with 0xEE, show a write past the eighth byte
    // as well as one past the frame's own length.
    std::array<uint8_t, 8 + 4> data{};
    data.fill(0xEE);
    EXPECT_EQ(GetCANMsg(kSlot, &ext, &id, &remote, &length, data.data()), 0);
    EXPECT_EQ(last_command(), "B\r");
    EXPECT_EQ(ext, c.frame.extended ? 1 : 0);
    EXPECT_EQ(id, c.frame.id);
    EXPECT_EQ(remote, c.frame.remote ? 1 : 0);
    EXPECT_EQ(length, c.frame.length);
    // A remote request reports the length it asks for but stores no data: with length 4, all
    // twelve bytes must still be 0xEE.
    const size_t payload = c.frame.remote ? 0 : c.frame.length;
    EXPECT_EQ(std::memcmp(data.data(), c.frame.data.data(), payload), 0);
    for (size_t i = payload; i < data.size(); ++i) EXPECT_EQ(data[i], 0xEE) << i;
  }
  uint8_t ext = 0, remote = 0, length = 0;
  uint32_t id = 0;
  uint8_t data[8];
  EXPECT_EQ(GetCANMsg(kSlot, &ext, &id, &remote, &length, data), 22) << "the queue is empty: ?08";
}

// Each value is the first one out of range: 0x800 needs 12 bits where a standard identifier has
// 11, 0x20000000 needs 30 where an extended one has 29, and 9 is one over the eight data bytes,
// for remote requests too. Cutting them to fit would send a different frame.
TEST_F(CanTest, OversizedIdentifiersAndLengthsAreRefusedNotCut) {
  const uint8_t data[9] = {};
  EXPECT_EQ(SendCANMsg(kSlot, 0, 0x800, 0, 1, data), 21);
  EXPECT_EQ(SendCANMsg(kSlot, 1, 0x20000000, 0, 1, data), 21);
  EXPECT_EQ(SendCANMsg(kSlot, 0, 0x100, 0, 9, data), 21);
  EXPECT_EQ(SendCANMsg(kSlot, 0, 0x100, 1, 9, data), 21);
  EXPECT_EQ(SendCANMsg(kSlot, 0, 0x100, 0, 1, nullptr), 21);
  // The arguments are checked before anything is written, so the gateway has seen no command.
  EXPECT_TRUE(gateway->commands().empty());
  EXPECT_EQ(SendCANMsg(kSlot, 0, 0x100, 1, 0, nullptr), 0) << "a remote request carries no data";
}

// Replies the gateway may give to GetCANMsg, and what they read as.
struct FetchCase {
  const char* name;
  std::string reply;
  int32_t result;
};

// A frame is accepted only if its count, the length in its info byte and the position of the CR
// agree. In "count one short", the info byte 0x02 promises two data bytes but a count of 4 leaves
// room for one. At the limit, ?08 with 45 more characters and a CR is 49 bytes and still decodes
// to 22; one character more makes it 25.
const std::vector<FetchCase> kFetches = {
    {"no frame waiting", "?08\r", 22},
    {"error 9", "?09\r", 25},
    {"error 5 is not success", "?05\r", 25},
    {"error digits not hex", "?0G\r", 25},
    {"count one short of the data", bytes({'F', 4, 0x02, 0x24, 0x60, 0xAA, '\r'}), 25},
    {"count one over the data", bytes({'F', 6, 0x02, 0x24, 0x60, 0xAA, 0x55, 0x01, '\r'}), 25},
    {"remote request with data", bytes({'F', 4, 0x41, 0x24, 0x60, 0xAA, '\r'}), 25},
    {"length 9", bytes({'F', 12, 0x09, 0x24, 0x60, 1, 2, 3, 4, 5, 6, 7, 8, 9, '\r'}), 25},
    {"fewer than 5 bytes", bytes({'F', 2, 0x00, 0x24, '\r'}), 25},
    {"extended too short", bytes({'F', 3, 0x80, 0x24, 0x60, '\r'}), 25},
    {"an empty reply", "\r", 25},
    {"a CR in its place is needed", bytes({'F', 3, 0x00, 0x24, 0x60, 'x', '\r'}), 25},
    // The fetch reads at most 49 bytes, CR included.
    {"error reply of 48 bytes and CR", "?08" + std::string(45, '7') + "\r", 22},
    {"error reply over 49 bytes", "?08" + std::string(46, '7') + "\r", 25},
    {"frame count beyond the 49 bytes", bytes({'F', 47, 0x08, 0x24, 0x60}) + std::string(44, 'x') + "\r", 25},
};

TEST_F(CanTest, MalformedFrameRepliesAreRefused) {
  for (const auto& c : kFetches) {
    SCOPED_TRACE(c.name);
    gateway->reply_next(c.reply);
    // Preset to 7 so that a refused reply can be seen to leave the caller's values alone.
    uint8_t ext = 7, remote = 7, length = 7;
    uint32_t id = 7;
    uint8_t data[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(GetCANMsg(kSlot, &ext, &id, &remote, &length, data), c.result);
    EXPECT_EQ(ext, 7);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(length, 7);
    // The next exchange is not disturbed by what was left.
    EXPECT_EQ(ClearStatus(kSlot), 0);
  }
}

// ---------------------------------------------------------------- acknowledges
struct AckCase {
  const char* name;
  std::string reply;
  int32_t result;
};

// Both characters after the question mark are read as one hex number: 0B is 11 and gives 23, while
// 20 is 32, outside the table, and gives the general 25. Reading one digit alone would confuse
// such codes.
const std::vector<AckCase> kAcks = {
    {"acknowledged", ">\r", 0},
    {"error 1", "?01\r", 25},
    {"error 5 never reads as success", "?05\r", 25},
    {"error 7", "?07\r", 26},
    {"error 8", "?08\r", 22},
    {"error 11", "?0B\r", 23},
    {"error 12", "?0C\r", 21},
    {"error 0x20, beyond the table", "?20\r", 25},
    {"lower-case digits", "?0b\r", 23},
    {"unexpected lead", "!\r", 25},
    {"long error reply", "?08" + std::string(60, '7') + "\r", 22},
    {"reply without a CR, over 100 bytes", std::string(120, '>'), 25},
};

TEST_F(CanTest, AcknowledgesAndErrorRepliesAreDecodedFromBothDigits) {
  for (const auto& c : kAcks) {
    SCOPED_TRACE(c.name);
    gateway->reply_next(c.reply);
    EXPECT_EQ(ClearStatus(kSlot), c.result);
    // Nothing of the reply is left for the next exchange.
    uint8_t status = 0xEE, second = 0xEE;
    // If bytes of the previous reply were still waiting, GetStatus would read them instead of
    // these values.
    gateway->set_status(0x5A, 3);
    EXPECT_EQ(GetStatus(kSlot, &status, &second), 0);
    EXPECT_EQ(status, 0x5A);
    EXPECT_EQ(second, 3);
  }
}

TEST_F(CanTest, ErrorCodeMappingTable) {
  // The mapping function itself gives 0 for 5, for 13 and for 255. A caller that passed its result
  // straight on would report "?05" as success, so the reply tests above require 25 for that case.
  const int32_t expected[14] = {0, 25, 25, 25, 25, 0, 25, 26, 22, 25, 25, 23, 21, 0};
  for (int v = 0; v < 14; ++v) EXPECT_EQ(ErrorCodeMapping(static_cast<uint8_t>(v)), expected[v]) << v;
  EXPECT_EQ(ErrorCodeMapping(255), 0);
}

TEST_F(CanTest, AsciiToCharTable) {
  for (int c = 0; c < 256; ++c) {
    // 16 marks a character that is not a hex digit; no real digit can have that value.
    int v = 16;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    EXPECT_EQ(AsciiToChar[c], v) << c;
  }
}

TEST_F(CanTest, CommandTextsAreBounded) {
  // The limit is 49 characters before the CR that SendCmdStr appends. Fifty are refused with 21
  // and not sent; 49 are sent, and the 25 then comes from the gateway's own error reply.
  const std::string fifty(50, 'C'), forty_nine(49, 'C');
  EXPECT_EQ(SendCmdStr(kSlot, '>', fifty.c_str()), 21);
  EXPECT_TRUE(gateway->commands().empty()) << "nothing written";
  EXPECT_EQ(SendCmdStr(kSlot, '>', forty_nine.c_str()), 25) << "sent: the gateway does not know it (?01)";
  EXPECT_EQ(last_command(), forty_nine + "\r");
  EXPECT_EQ(SendCmdStr(kSlot, '>', "C"), 0);
  EXPECT_EQ(SendCmdStr(kSlot, 0, "C"), 0);
}

TEST_F(CanTest, QueryRepliesAreBoundToTheirBuffer) {
  std::array<char, 32 + 8> reply;
  reply.fill('#');
  // This reply is 42 bytes long for a 32-byte buffer. The caller gets the first 31 characters, "!"
  // and thirty ones, plus the terminating zero, along with 25. The query that follows must not
  // meet the rest of it.
  gateway->reply_next("!" + std::string(40, '1') + "\r");
  EXPECT_EQ(SendRecCmdStr(kSlot, "#P0", reply.data()), 25);
  EXPECT_EQ(std::string(reply.data()), "!" + std::string(30, '1'));
  for (size_t i = 32; i < reply.size(); ++i) EXPECT_EQ(reply[i], '#');
  EXPECT_EQ(SendRecCmdStr(kSlot, "#P2", reply.data()), 0);
  EXPECT_STREQ(reply.data(), "!00000000FFFFFFFF");
}

TEST_F(CanTest, SettingsRoundTrip) {
  // The code holds the 11-bit identifier in its top bits: 0x123 shifted left by 21 is 0x24600000.
  // Mask bits set to 1 are ignored, so 0x001FFFFF leaves just those 11 bits to compare, and 0x124
  // is turned away.
  EXPECT_EQ(SetCANMask(kSlot, 0x24600000, 0x001FFFFF), 0);
  EXPECT_EQ(last_command(), "P224600000001FFFFF\r");
  uint32_t code = 0, mask = 0;
  EXPECT_EQ(GetCANMask(kSlot, &code, &mask), 0);
  EXPECT_EQ(code, 0x24600000u);
  EXPECT_EQ(mask, 0x001FFFFFu);
  // The filter now passes 0x123 only.
  EXPECT_TRUE(gateway->inject({false, 0x123, false, 0, {}}));
  EXPECT_FALSE(gateway->inject({false, 0x124, false, 0, {}}));

  EXPECT_EQ(Q42KCANConfig(kSlot, 0, 1), 0);
  EXPECT_EQ(last_command(), "P001\r");
  uint8_t a = 9, b = 9;
  EXPECT_EQ(GetQ42KCANConfig(kSlot, &a, &b), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);

  gateway->set_status(0xC3, 0xA);
  EXPECT_EQ(GetStatus(kSlot, &a, &b), 0);
  EXPECT_EQ(a, 0xC3);
  EXPECT_EQ(b, 0xA);
  EXPECT_EQ(ClearStatus(kSlot), 0);
  EXPECT_EQ(gateway->status(), 0);

  gateway->reply_next("?0B\r");
  EXPECT_EQ(GetCANMask(kSlot, &code, &mask), 23) << "an error reply to a query";
  // The G stands in the last digit of the code, so seven good digits come before it. The caller's
  // code must still not receive a partial value.
  gateway->reply_next("!0000000G00000000\r");
  EXPECT_EQ(GetCANMask(kSlot, &code, &mask), 25);
  EXPECT_EQ(code, 0x24600000u) << "kept on failure";
}

TEST_F(CanTest, InitRunsEveryStepInOrder) {
  EXPECT_EQ(Q42KCANInit(kSlot, 250000, 0, 0, 0x12345678, 0xFFFFFFFF, 0, 0), 0);
  // The configuration comes first because it decides whether later commands are acknowledged.
  // 250000 is rate digit 8, hence P180000.
  const std::vector<std::string> expected = {"P000\r", "RA\r", "P180000\r", "P212345678FFFFFFFF\r", "C\r"};
  EXPECT_EQ(gateway->commands(), expected);
  EXPECT_EQ(gateway->bit_rate(), 250000u);
  EXPECT_EQ(gateway->acceptance_code(), 0x12345678u);
  EXPECT_EQ(gateway->resets(), 1);
  EXPECT_EQ(NoFeedBack, 0);
}

TEST_F(CanTest, InitStopsAtTheFirstFailure) {
  // The scripted reply answers the first command only; the single command counted below shows that
  // the remaining steps were not sent.
  gateway->reply_next("?07\r");  // the configuration
  EXPECT_EQ(Q42KCANInit(kSlot, 250000, 0, 0, 0, 0, 0, 0), 26);
  EXPECT_EQ(gateway->commands().size(), 1u);
}

// With no acknowledges configured the gateway sends none, and no command
// waits for one: every step of the initialisation succeeds at once.
TEST_F(CanTest, NoAcknowledgeModeSendsWithoutWaiting) {
  EXPECT_EQ(Q42KCANInit(kSlot, 500000, 0, 0, 0, 0xFFFFFFFF, 1, 0), 0);
  EXPECT_EQ(NoFeedBack, 1);
  // Without acknowledges the library returns before the gateway has handled the commands. The test
  // must wait for all five before it looks at the model, or the result would depend on timing.
  ASSERT_TRUE(gateway->wait_commands(5));
  EXPECT_TRUE(gateway->no_ack());
  EXPECT_EQ(gateway->bit_rate(), 500000u);
  EXPECT_EQ(SendCANMsg(kSlot, 0, 0x10, 0, 0, nullptr), 0);
  ASSERT_TRUE(gateway->wait_commands(6));
  EXPECT_EQ(gateway->sent().size(), 1u);
  uint8_t a = 9, b = 9;
  EXPECT_EQ(GetQ42KCANConfig(kSlot, &a, &b), 0) << "queries are still answered";
  EXPECT_EQ(a, 1);
  EXPECT_EQ(Q42KCANConfig(kSlot, 0, 0), 0) << "back to acknowledges: this one is acknowledged";
  EXPECT_EQ(NoFeedBack, 0);
  EXPECT_EQ(ClearStatus(kSlot), 0);
}

TEST_F(CanTest, TheGatewayAnswersOnlyForItsSlot) {
  EXPECT_EQ(ClearStatus(3), 21) << "the channel is routed to slot 3, nobody answers";
  EXPECT_TRUE(gateway->commands().empty());
  EXPECT_EQ(ClearStatus(9), 21) << "no slot 9 on the backplane channel";
  // The two failed calls must not leave the channel routed away from slot 4.
  EXPECT_EQ(ClearStatus(kSlot), 0);
}

TEST_F(CanTest, RawBuffersGoOutUnchanged) {
  const uint8_t clear[] = {'C', '\r'};
  // The buffer carries its own CR, and exactly these two bytes arrive: unlike SendCmdStr, this
  // call appends none.
  EXPECT_EQ(SendCmdBufn(kSlot, '>', clear, sizeof clear), 0);
  EXPECT_EQ(last_command(), "C\r");
  EXPECT_EQ(SendCmdBufn(kSlot, '>', nullptr, 2), 21);
  auto* bp = sim::world().slot(0).model<sim::Backplane>();
  ASSERT_NE(bp, nullptr);
  EXPECT_EQ(bp->selected_slots, 1u << kSlot) << "routed by ChangeToSlot";
}

TEST_F(CanTest, FetchReportsAFailedWrite) {
  // A descriptor that cannot be written where COM port 1's was.
  const int fd = _fd[0];
  const int ro = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(ro, 0);
  ASSERT_EQ(::dup2(ro, fd), fd);
  ::close(ro);
  uint8_t ext, remote, length, data[8];
  uint32_t id;
  // The library prints the failed write to standard output, so the text is captured and checked as
  // part of the behaviour.
  testing::internal::CaptureStdout();
  EXPECT_EQ(GetCANMsg(kSlot, &ext, &id, &remote, &length, data), 21);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Write Ret=-1\n");
}

// Uses no fixture, since CanTest would already have opened both the slots and the port. They are
// opened one at a time to show that each is required, and the world has to be reset by hand at
// both ends.
TEST(CanPort, FailsWithoutItsPortOrSlots) {
  sim::world().reset();
  auto gateway = sim::add_can_gateway(sim::world(), kSlot);
  EXPECT_EQ(ClearStatus(kSlot), 21) << "the slots are not open";
  ASSERT_EQ(Open_SlotAll(), 0);
  EXPECT_EQ(ClearStatus(kSlot), 21) << "COM port 1 is not open";
  EXPECT_TRUE(gateway->commands().empty());
  sim::world().reset();
}

}  // namespace
