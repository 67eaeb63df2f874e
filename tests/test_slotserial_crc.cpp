// The CRC-16 utilities of the slot family, against a bitwise long division
// written here from the polynomial.
#include <gtest/gtest.h>

#include <string>

#include "ctlio.h"
#include "sim/sim.h"

namespace {

// The remainder of the message polynomial (most significant bit first)
// divided by x^16 + x^12 + x^5 + 1, with no zero bits appended.
uint32_t remainder_of(const std::string& bytes) {
  uint32_t r = 0;
  for (unsigned char c : bytes)
    for (int b = 7; b >= 0; --b) {
      bool top = r & 0x8000;
      r = ((r << 1) | ((c >> b) & 1u)) & 0xFFFF;
      if (top) r ^= 0x1021;
    }
  return r;
}

// The usual CRC-16 with initial value 0 (the message with 16 zero bits appended).
uint32_t xmodem(const std::string& bytes) { return remainder_of(bytes + std::string(2, '\0')); }

class SlotCrc16 : public ::testing::Test {
 protected:
  void SetUp() override { ctlio::sim::world().reset(); }
  uint32_t crc(const std::string& s) { return GetCRC16(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size())); }
};

TEST_F(SlotCrc16, TableIsBuiltOnceOnFirstUse) {
  EXPECT_EQ(fmaketable, 0);
  EXPECT_EQ(Crc16Table[1], 0u);
  EXPECT_EQ(crc(""), 0u);
  EXPECT_EQ(fmaketable, 1);
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(Crc16Table[i], remainder_of(std::string{static_cast<char>(i), '\0', '\0'})) << i;
  EXPECT_EQ(Crc16Table[1], 0x1021u);
  Crc16Table[1] = 0;  // a built table is not built again
  MakeCRC16Table();
  EXPECT_EQ(Crc16Table[1], 0u);
}

TEST_F(SlotCrc16, AgainstTheBitwiseDivision) {
  const std::string texts[] = {"abc", "123456789", std::string("\0\xff\x80\x01", 4), "#01S3C2", std::string(300, 'Z')};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.size());
    EXPECT_EQ(crc(t), remainder_of(t));
    EXPECT_EQ(crc(t + std::string(2, '\0')), xmodem(t));
    uint32_t x = xmodem(t);
    EXPECT_EQ(crc(t + static_cast<char>(x >> 8) + static_cast<char>(x & 0xFF)), 0u);
  }
  EXPECT_EQ(crc("abc"), 0x1EE4u);
  EXPECT_EQ(xmodem("123456789"), 0x31C3u);  // the published check value
  EXPECT_EQ(GetCRC16(nullptr, 5), 0u);
}

TEST_F(SlotCrc16, WordHelpers) {
  EXPECT_EQ(ShiftLeft(1, 4), 16u);
  EXPECT_EQ(ShiftLeft(1, 33), 2u);
  EXPECT_EQ(ShiftLeft(0x80000001u, 1), 2u);
  EXPECT_EQ(ShiftRight(-16, 2), -4);
  EXPECT_EQ(ShiftRight(-1, 31), -1);
  EXPECT_EQ(ShiftRight(256, 36), 16);
  EXPECT_EQ(ShiftLeft(5, -1), 0x80000000u);  // -1 modulo 32 is 31
  EXPECT_EQ(IntToUnsig(-1), 0xFFFFFFFFu);
}

}  // namespace
