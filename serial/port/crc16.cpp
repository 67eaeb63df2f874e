// serial/port/crc16.cpp: CRC-16/DNP (polynomial 0x3D65, reflected 0xA6BC) and the
// Modbus CRC-16 (reflected 0xA001), table driven.
#include <array>
#include <cstddef>

#include "ctlio/framing.h"

namespace {

constexpr std::array<uint16_t, 256> reflected_table(uint16_t poly) {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i);
    for (int b = 0; b < 8; ++b) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ poly) : static_cast<uint16_t>(c >> 1);
    t[i] = c;
  }
  return t;
}

// The computations use these hidden copies, so an application symbol of the
// same name as an exported table cannot change a CRC.
constexpr auto kDnp = reflected_table(0xA6BC);
constexpr auto kModbus = reflected_table(0xA001);

constexpr std::array<uint8_t, 256> byte_of(const std::array<uint16_t, 256>& t, int shift) {
  std::array<uint8_t, 256> out{};
  for (std::size_t i = 0; i < 256; ++i) out[i] = static_cast<uint8_t>(t[i] >> shift);
  return out;
}
constexpr auto kModbusLow = byte_of(kModbus, 0);
constexpr auto kModbusHigh = byte_of(kModbus, 8);

static_assert(kDnp[1] == 0x365E && kModbus[1] == 0xC0C1);

constexpr uint16_t dnp(const uint8_t* p, std::size_t n, uint16_t crc) {
  for (std::size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>(kDnp[(crc ^ p[i]) & 0xFF] ^ (crc >> 8));
  crc = static_cast<uint16_t>(~crc);
  return static_cast<uint16_t>(crc << 8 | crc >> 8);
}

}  // namespace

// The exported tables spell out the same values as constants.
extern "C" CTLIO_API const uint16_t table[256] = {
#define X(i) kDnp[i]
#include "serial/port/table_256.inc"
#undef X
};
extern "C" CTLIO_API const uint8_t CRC16Hi[256] = {
#define X(i) kModbusLow[i]
#include "serial/port/table_256.inc"
#undef X
};
extern "C" CTLIO_API const uint8_t CRC16Lo[256] = {
#define X(i) kModbusHigh[i]
#include "serial/port/table_256.inc"
#undef X
};

CTLIO_API uint16_t crcAll(const uint8_t* bytes) { return bytes ? dnp(bytes, 4, 0) : 0; }

CTLIO_API uint16_t calCRC16(const uint8_t* buf, int32_t start, uint32_t length) {
  if (length == 0 || buf == nullptr) return 0;
  return dnp(buf + start, length, 0xFFFF);
}

CTLIO_API uint16_t getCRC16(const uint8_t* buf, uint16_t length) {
  uint8_t hi = 0xFF, lo = 0xFF;
  if (buf == nullptr) length = 0;
  for (uint16_t i = 0; i < length; ++i) {
    unsigned index = hi ^ buf[i];
    hi = static_cast<uint8_t>(lo ^ kModbusLow[index]);
    lo = kModbusHigh[index];
  }
  return static_cast<uint16_t>(hi << 8 | lo);
}
