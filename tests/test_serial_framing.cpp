// Command framing, the reply checksum, hex digits, CRCs and the send and
// read primitives.
#include <chrono>
#include <cstring>
#include <string>

#include "tests/serial_support.h"

namespace {

using namespace serial_test;
using namespace std::chrono;

TEST(Framing, CarriageReturnCutsAtCrLfOrNul) {
  struct Case {
    const char* src;
    const char* framed;
  };
  // Everything from the first CR or LF on is dropped and one CR put in its place, so "$01\n2"
  // becomes "$01\r" and an empty source still gives a lone CR.
  constexpr Case kCases[] = {
      {"$012", "$012\r"},  {"$012\r\n", "$012\r"}, {"$01\n2", "$01\r"},
      {"$0\r12", "$0\r"},  {"", "\r"},              {"\n", "\r"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.src);
    char dst[16];
    // The fill leaves no NUL in dst, so the string comparison passes only if the call writes its
    // own terminator after the CR.
    std::memset(dst, 'x', sizeof dst);
    EXPECT_EQ(_q3k_gum_cr(dst, c.src), dst);
    EXPECT_STREQ(dst, c.framed);
  }
}

TEST(Framing, ChecksumDigitsAndTrace) {
  char dst[16];
  testing::internal::CaptureStdout();
  char* result = _q3k_gum_chksum(dst, "$012\rtail");
  std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, dst);
  // The sum is 36 + 48 + 49 + 50 = 183 = 0xB7, written as two upper-case digits before the CR. The
  // text after the source's CR is neither summed nor copied.
  EXPECT_STREQ(dst, "$012B7\r");
  EXPECT_EQ(trace,
            "In lib _q3k_gum_chksum q is 36\nIn lib _q3k_gum_chksum q is 48\n"
            "In lib _q3k_gum_chksum q is 49\nIn lib _q3k_gum_chksum q is 50\n");

  testing::internal::CaptureStdout();
  // A CR in first place ends the text at once: no byte is summed, so the trace stays empty and the
  // sum is "00".
  _q3k_gum_chksum(dst, "\r$012");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_STREQ(dst, "00\r");
}

TEST(Framing, ReplyChecksumCheck) {
  struct Case {
    const char* text;
    int32_t result;
  };
  // The last two characters before the end are compared with the sum of those before them: "!0100"
  // gives 33 + 48 + 49 + 48 + 48 = 226 = 0xE2. Lower-case digits fail, "00" passes as the sum of
  // no text, and a text shorter than two characters fails. The embedded NUL ends the last case
  // early, so "x" is not seen.
  constexpr Case kCases[] = {
      {"!0100E2\r", 0},   {"!0100E2", 0},    {"!0100E2\nrest", 0}, {"!0100e2\r", -1},
      {"!0100E3\r", -1},  {"!0100\r", -1},   {"00\r", 0},          {"E\r", -1},
      {"\r", -1},         {"", -1},          {"!0100E2\0x", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStdout();
    int32_t result = _q3k_chksum(c.text);
    std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(trace, std::string("In lib _q3k_chksum string is ") + c.text + "\n");
  }
}

TEST(Framing, HexDigits) {
  struct Case {
    uint16_t value;
    char digit;
  };
  // Values from 10 up are an offset from 'A', with no upper limit: 16 gives 'G'.
  constexpr Case kDigits[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {15, 'F'}, {16, 'G'}};
  for (const auto& c : kDigits) EXPECT_EQ(HexToAscii(c.value), c.digit) << c.value;
  struct Back {
    char c;
    int32_t value;
  };
  // Above '9' the result is the code minus 55, so 'A' is 65 - 55 = 10 and 'a' is 97 - 55 = 42. The
  // last case expects a signed char: -128 - 48 = -176.
  constexpr Back kBack[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 42}, {'\x80', -128 - '0'}};
  for (const auto& c : kBack) EXPECT_EQ(AsciiToHex(c.c), c.value) << int(c.c);
}

// Bitwise reference of the reflected CRC-16 families.
uint16_t reflected_crc(const uint8_t* p, size_t n, uint16_t poly, uint16_t init) {
  uint16_t crc = init;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The low bit leaves first and the polynomial is xored in only when that bit was 1, so poly
    // has to be given bit-reversed, as 0xA001 is for Modbus.
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ poly) : crc >> 1;
  }
  return crc;
}
// The shift is done in int, so the cast is what drops the bits above the sixteenth.
uint16_t swapped(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

TEST(Crc16, KnownCheckValues) {
  const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
  // Modbus: CRC 0x4B37, sent low byte first, so the result reads 0x374B.
  EXPECT_EQ(swapped(getCRC16(digits, 9)), 0x4B37);
  const uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
  // Read from the high byte down, the result is in wire order: 0xC5, then 0xCD, follow the
  // request.
  EXPECT_EQ(getCRC16(request, sizeof request), 0xC5CD);
  // With no bytes the initial value comes back, and swapping its two equal bytes changes nothing.
  EXPECT_EQ(getCRC16(digits, 0), 0xFFFF);

  // CRC-16/DNP through the exported table.
  uint16_t crc = 0;
  // The low CRC byte xored with the data byte picks the entry, and the old high byte moves down.
  // The start value is 0 and the complement is taken once, after the last byte.
  for (int i = 0; i < 9; ++i) crc = static_cast<uint16_t>(table[(crc ^ digits[i]) & 0xFF] ^ (crc >> 8));
  EXPECT_EQ(static_cast<uint16_t>(~crc), 0xEA82);
}

TEST(Crc16, HelpersAgainstReference) {
  const uint8_t data[] = {0x05, 0x64, 0x0A, 0x44, 0x01, 0x00, 0xFF, 0x7E, 0x31, 0x32};
  // crcAll takes no length: it covers the first four bytes and starts from 0, while calCRC16 takes
  // an offset and a count and starts from 0xFFFF.
  EXPECT_EQ(crcAll(data), swapped(static_cast<uint16_t>(~reflected_crc(data, 4, 0xA6BC, 0))));
  EXPECT_EQ(calCRC16(data, 3, 6), swapped(static_cast<uint16_t>(~reflected_crc(data + 3, 6, 0xA6BC, 0xFFFF))));
  // A count of zero leaves 0xFFFF, whose complement is 0.
  EXPECT_EQ(calCRC16(data, 3, 0), 0);
  EXPECT_EQ(getCRC16(data, sizeof data), swapped(reflected_crc(data, sizeof data, 0xA001, 0xFFFF)));
  for (int i = 0; i < 256; ++i) {
    uint8_t b = static_cast<uint8_t>(i);
    uint16_t t = reflected_crc(&b, 1, 0xA001, 0);
    // CRC16Hi holds the low byte of each entry and CRC16Lo the high one: entry 1 is 0xC0C1, so
    // they hold 0xC1 and 0xC0.
    ASSERT_EQ(CRC16Hi[i], t & 0xFF) << i;
    ASSERT_EQ(CRC16Lo[i], t >> 8) << i;
    ASSERT_EQ(table[i], reflected_crc(&b, 1, 0xA6BC, 0)) << i;
  }
}

TEST(FamilyHelpers, ConstantsAndArithmetic) {
  EXPECT_EQ(Get_Dll_Version(), 1300);
  EXPECT_EQ(Short_Sub_2(1, 2), 65535);
  EXPECT_FLOAT_EQ(Float_Sub_2(2.5f, 1.0f), 1.5f);
  EXPECT_EQ(FloatToHex(0x3F800000u), 0x3F800000u);
  uint16_t words[4] = {0, 1, 2, 65535};
  float values[4] = {0, 1, 2, 3};
  char send[40], receive[40];
  // The leading :: is needed because inside a TEST body plain Test names the GoogleTest base
  // class.
  EXPECT_EQ(::Test(words, values, send, receive), 0);
  EXPECT_STREQ(send, "Command String Send to Q3000");
  EXPECT_STREQ(receive, "Command String Receive From Q3000");
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(words[3], 0);
  EXPECT_FLOAT_EQ(values[3], 4.0f);
}

// ------------------------------------------------------------ primitives
class Primitives : public SerialTest {};

TEST_F(Primitives, ChecksummedSendLimit) {
  std::string ok(124, 'a'), too_long(125, 'a');
  EXPECT_EQ(quietly([&] { return q3k_send_cs(fd, too_long.c_str()); }), -1);
  EXPECT_EQ(quietly([&] { return q3k_send_cs(fd, ok.c_str()); }), 0);
  ASSERT_TRUE(line->wait_commands(1));
  // Only the accepted text is on the wire, 124 + 2 + 1 = 127 bytes, so the refused one sent
  // nothing.
  EXPECT_EQ(line->wire(), ok + sum_of(ok) + "\r");
}

TEST_F(Primitives, TimedReadKeepsPartialReplyTerminated) {
  line->attach(1, replying("!01"));
  line->fault_next(sim::ReplyFault::no_cr());
  sio_set_timer(fd, 0, 2);
  char buf[251];
  std::memset(buf, 'x', sizeof buf);
  int64_t elapsed = -1;
  EXPECT_EQ(q3k_send_readt(fd, "$01M\r", buf, 250, &elapsed), 0);
  EXPECT_STREQ(buf, "!01");  // NUL-terminated although the read timed out
  // The timer counts tenths of a second and elapsed counts microseconds, so 2 means at least
  // 200000.
  EXPECT_GE(elapsed, 200000);
}

TEST_F(Primitives, TimedReadStopsAfterCarriageReturnOrMax) {
  line->attach(1, replying("!0123"));
  sio_set_timer(fd, 0, 5);
  char buf[251];
  int64_t elapsed = -1;
  EXPECT_EQ(q3k_send_readt(fd, "$01M\r", buf, 250, &elapsed), 6);
  EXPECT_STREQ(buf, "!0123\r");
  EXPECT_GE(elapsed, 0);
  // A maximum of 3 ends the read before the CR, and a null elapsed pointer is accepted.
  EXPECT_EQ(q3k_send_readt(fd, "$01M\r", buf, 3, nullptr), 3);
  EXPECT_STREQ(buf, "!01");
}

TEST_F(Primitives, ChecksummedReadRejectsWrongSum) {
  line->set_checksum(true);
  line->attach(1, replying("!01"));
  line->fault_next(sim::ReplyFault::wrong_checksum());
  sio_set_timer(fd, 0, 5);
  char buf[251];
  EXPECT_EQ(quietly([&] { return q3k_send_readt_cs(fd, "$01M\r", buf, 250, nullptr); }), -1);
  EXPECT_EQ(std::string(buf).substr(0, 3), "!01");  // the text stays for the caller
  // The fault applied to one reply only, so this exchange passes: three characters, two digits and
  // the CR make 6.
  EXPECT_EQ(quietly([&] { return q3k_send_readt_cs(fd, "$01M\r", buf, 250, nullptr); }), 6);
  EXPECT_EQ(std::string(buf), "!01" + sum_of("!01") + "\r");
}

TEST_F(Primitives, SingleReadTimesOutEmpty) {
  sio_set_timer(fd, 0, 0);
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(q3k_read(fd, buf, 7), 0);
  EXPECT_STREQ(buf, "");
}

}  // namespace
