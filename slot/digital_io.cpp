// slot/digital_io.cpp: parallel digital input, output and universal I/O modules.
// Outputs sit at offsets 0..3, inputs at 1..4, lowest channels lowest;
// multi-byte values move one byte request at a time, lowest register first.
#include "ctlio/dio.h"

#include <array>

#include "slot/slot_access.h"
#include "platform/state_hooks.h"

namespace ctlio {
namespace {

using slot::requests::read_back_byte;
using slot::requests::read_byte;
using slot::requests::write_byte;

constexpr uint32_t kInputBase = 1;

// ReadDI's descriptor per module ID: low nibble width (1: 8, 2: 16, else 32
// bits), high nibble non-zero when the module's inputs read inverted.
constexpr std::array<uint8_t, 0x68> make_inv_table() {
  std::array<uint8_t, 0x68> t{};
  struct Row {
    uint8_t id, descriptor;
  };
  constexpr Row rows[] = {
      {0x04, 0xD3}, {0x10, 0xC0}, {0x11, 0xC1}, {0x12, 0x11}, {0x13, 0x01}, {0x14, 0xC2},
      {0x15, 0x11}, {0x16, 0x11}, {0x17, 0x12}, {0x18, 0x12}, {0x19, 0xC1}, {0x1A, 0xC1},
      {0x1B, 0xC1}, {0x1C, 0xC2}, {0x1D, 0xD0}, {0x1E, 0x11}, {0x1F, 0xC1}, {0x27, 0xC3},
      {0x2C, 0x13}, {0x2D, 0xC2}, {0x2E, 0x12}, {0x2F, 0xC3}, {0x37, 0xD1}, {0x46, 0x11},
      {0x48, 0x11}, {0x62, 0x02}, {0x64, 0xB3},
  };
  for (const Row& r : rows) t[r.id] = r.descriptor;
  return t;
}
constexpr auto InvTable = make_inv_table();

constexpr uint8_t inv_descriptor(unsigned id) { return id < InvTable.size() ? InvTable[id] : 0; }

// uDIOconfig: the configuration last written to each slot's universal module.
std::array<uint32_t, 9> uDIOconfig{};

constexpr bool udio_slot(int slot) { return slot >= 0 && slot <= 8; }

// Every byte is written even after a refused one; any refusal is the result,
// so a failed low byte is never hidden by a later success.
int write_bytes(int slot, uint32_t value, unsigned count) {
  int r = 0;
  for (unsigned i = 0; i < count; ++i)
    if (!write_byte(slot, i, static_cast<uint8_t>(value >> (8 * i)))) r = -1;
  return r;
}

// Bytes read from the lowest register up: a refused byte reads as 0 in
// `value`, and `status` keeps the first refusal.
struct Bytes {
  uint32_t value = 0;
  Result<void> status;
};

// Every byte is asked for, even after a refused one.
template <class Read>
Bytes read_bytes(Read read, int slot, uint32_t base, unsigned count) {
  Bytes out;
  for (unsigned i = 0; i < count; ++i) {
    auto b = read(slot, base + i);
    if (b) out.value |= static_cast<uint32_t>(*b) << (8 * i);
    else if (out.status) out.status = b.failure();
  }
  return out;
}

Bytes read_back(int slot, unsigned count) { return read_bytes(read_back_byte, slot, 0, count); }

Bytes read_inputs(int slot, unsigned count) { return read_bytes(read_byte, slot, kInputBase, count); }

// The processor's shift takes the bit number modulo 32; bits at or above
// the port's width fall outside its mask.
constexpr uint32_t bit_mask(int bit) { return 1u << (static_cast<unsigned>(bit) & 31u); }

// A failed read-back writes nothing: the other outputs would be rewritten
// from a value the driver never gave.
int write_bit(int slot, unsigned count, int bit, int state) {
  Bytes read = read_back(slot, count);
  if (!read.status) return -1;
  uint32_t v = read.value;
  if (state) v |= bit_mask(bit);
  else v &= ~bit_mask(bit);
  return write_bytes(slot, v, count);
}

int input_bit(uint32_t value, int bit) { return (value & bit_mask(bit)) ? 1 : 0; }

}  // namespace

namespace state_hooks {
namespace {
void reset_dio() { uDIOconfig.fill(0); }
const Reset registered_dio(Stage::Devices, reset_dio);
}  // namespace
}  // namespace state_hooks

}  // namespace ctlio

using namespace ctlio;

extern "C" {

CTLIO_API int DO_8(int slot, uint8_t value) { return write_bytes(slot, value, 1); }
CTLIO_API int DO_16(int slot, uint32_t value) { return write_bytes(slot, value, 2); }
CTLIO_API int DO_32(int slot, uint32_t value) { return write_bytes(slot, value, 4); }
CTLIO_API int DIO_DO_8(int slot, uint8_t value) { return DO_8(slot, value); }
CTLIO_API int DIO_DO_16(int slot, uint32_t value) { return DO_16(slot, value); }

CTLIO_API uint32_t DO_8_RB(int slot) { return read_back(slot, 1).value; }
CTLIO_API uint32_t DO_16_RB(int slot) { return read_back(slot, 2).value; }
CTLIO_API uint32_t DO_32_RB(int slot) { return read_back(slot, 4).value; }
CTLIO_API uint32_t DIO_DO_8_RB(int slot) { return DO_8_RB(slot); }
CTLIO_API uint32_t DIO_DO_16_RB(int slot) { return DO_16_RB(slot); }

CTLIO_API int DO_8_BW(int slot, int bit, int state) { return write_bit(slot, 1, bit, state); }
CTLIO_API int DO_16_BW(int slot, int bit, int state) { return write_bit(slot, 2, bit, state); }
CTLIO_API int DO_32_BW(int slot, int bit, int state) { return write_bit(slot, 4, bit, state); }
CTLIO_API int DIO_DO_8_BW(int slot, int bit, int state) { return DO_8_BW(slot, bit, state); }
CTLIO_API int DIO_DO_16_BW(int slot, int bit, int state) { return DO_16_BW(slot, bit, state); }

CTLIO_API uint32_t DI_8(int slot) { return read_inputs(slot, 1).value; }
CTLIO_API uint32_t DI_16(int slot) { return read_inputs(slot, 2).value; }
CTLIO_API uint32_t DI_32(int slot) { return read_inputs(slot, 4).value; }
CTLIO_API uint32_t DIO_DI_8(int slot) { return DI_8(slot); }
CTLIO_API uint32_t DIO_DI_16(int slot) { return DI_16(slot); }

CTLIO_API int DI_8_BW(int slot, int bit) { return input_bit(DI_8(slot), bit); }
CTLIO_API int DI_16_BW(int slot, int bit) { return input_bit(DI_16(slot), bit); }
CTLIO_API int DI_32_BW(int slot, int bit) { return input_bit(DI_32(slot), bit); }

CTLIO_API uint32_t ReadDI(int slot) {
  auto id = read_byte(slot, 0);
  if (!id) return 0;  // width and polarity unknown
  uint8_t d = inv_descriptor(*id);
  bool inverted = (d & 0xF0) != 0;
  unsigned width = (d & 0x0F) == 1 ? 1 : (d & 0x0F) == 2 ? 2 : 4;
  // A refused read gives 0 like every input function, never its complement
  // (all inputs active on an inverting module).
  Bytes read = read_inputs(slot, width);
  if (!read.status) return 0;
  uint32_t v = read.value;
  if (!inverted) return v;
  return width == 4 ? ~v : ~v & ((1u << (8 * width)) - 1);
}

CTLIO_API int UDIO_WriteConfig_16(int slot, uint16_t config) {
  if (!udio_slot(slot)) return -1;
  uint32_t off_state = static_cast<uint16_t>(~config);
  // Every step runs; a configuration the module refused is neither kept
  // nor reported as written.
  bool written[] = {DO_16(slot, off_state) == 0, write_byte(slot, 5, static_cast<uint8_t>(config)).ok(),
                    write_byte(slot, 6, static_cast<uint8_t>(config >> 8)).ok(), DO_16(slot, off_state) == 0};
  for (bool w : written)
    if (!w) return -1;
  uDIOconfig[static_cast<unsigned>(slot)] = config;
  return 0;
}

CTLIO_API int UDIO_ReadConfig_16(int slot) {
  if (!udio_slot(slot)) return -1;
  return static_cast<int>(uDIOconfig[static_cast<unsigned>(slot)] & 0xFFFF);
}

CTLIO_API int UDIO_DO16(int slot, uint16_t value) { return DO_16(slot, value); }

// The input value is returned only: it no longer overwrites the slot's
// configuration cell, so UDIO_ReadConfig_16 keeps telling the configuration.
CTLIO_API int UDIO_DI16(int slot) {
  if (!udio_slot(slot)) return -1;
  return static_cast<int>(DI_16(slot));
}

}  // extern "C"
