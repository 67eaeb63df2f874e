// slotserial/crc16.cpp: the CRC-16 utilities of the slot family (polynomial
// 0x1021, most significant bit first) and the small word helpers.
#include "ctlio/slotserial.h"
#include "platform/state_hooks.h"

extern "C" {
CTLIO_API uint32_t Crc16Table[256] = {};
CTLIO_API int32_t fmaketable = 0;
}

namespace ctlio::state_hooks {
namespace {
void reset_slotserial() {
  for (auto& e : Crc16Table) e = 0;
  // Must be cleared together with the table: MakeCRC16Table returns at once while the flag is set,
  // which would leave the table all zero.
  fmaketable = 0;
}
const Reset registered_slotserial(Stage::Devices, reset_slotserial);
}  // namespace
}  // namespace ctlio::state_hooks

CTLIO_API void MakeCRC16Table(void) {
  if (fmaketable != 0) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 8;
    // r may grow past 16 bits since only bit 15 is tested; the mask below trims it. Entry 1
    // reaches 0x8000 after seven shifts and ends as 0x1021.
    for (int b = 0; b < 8; ++b) r = (r & 0x8000) ? ((r << 1) ^ 0x1021) : (r << 1);
    Crc16Table[i] = r & 0xFFFF;
  }
  fmaketable = 1;
}

CTLIO_API uint32_t GetCRC16(const uint8_t* data, uint32_t length) {
  MakeCRC16Table();
  if (data == nullptr) return 0;
  uint32_t v = 0;
  // The data byte enters below the table lookup, not in its index, so the single byte 0x41 yields
  // 0x0041.
  for (uint32_t i = 0; i < length; ++i) v = (((v << 8) & 0xFFFF) ^ Crc16Table[v >> 8] ^ data[i]) & 0xFFFF;
  return v;
}

// The count wraps at 32: 32 shifts by 0 and -1 by 31.
CTLIO_API uint32_t ShiftLeft(uint32_t value, int32_t n) { return value << (static_cast<uint32_t>(n) & 31); }

CTLIO_API int32_t ShiftRight(int32_t value, int32_t n) { return value >> (static_cast<uint32_t>(n) & 31); }

CTLIO_API uint32_t IntToUnsig(int32_t value) { return static_cast<uint32_t>(value); }
