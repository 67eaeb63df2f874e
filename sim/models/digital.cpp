// sim/models/digital.cpp: digital module models and their catalog names.
#include "sim/models/digital.h"

#include <string>

namespace ctlio::sim {

// Two devices are modelled here and then registered under their catalogue names. DigitalModule
// keeps inputs and outputs as separate 32-bit words, whereas UniversalDio merges a latch and
// external levels into one set of pins. In both, writes start at offset 0 and data reads at offset
// 1, because reading offset 0 returns the ID. A table supplies the widths and polarity for the
// fixed modules.
DigitalModule::DigitalModule(uint8_t id, unsigned input_bits, unsigned output_bits, bool inverted)
    : id_(id), input_bits_(input_bits), output_bits_(output_bits), inverted_(inverted) {}

void DigitalModule::set_input(unsigned channel, bool level) {
  // Shifting a 32-bit value by 32 or more is undefined, so such channels are ignored.
  if (channel >= 32) return;
  if (level) inputs_ |= 1u << channel;
  else inputs_ &= ~(1u << channel);
}

uint8_t DigitalModule::read(uint32_t offset) {
  if (offset == 0) return id_;
  if (offset >= 1 && offset <= 4) {
    unsigned byte = offset - 1;
    // Bytes beyond the input width read 0 even on inverting modules, where an idle input byte
    // reads 0xFF.
    if (byte * 8 >= input_bits_) return 0;
    uint32_t v = inverted_ ? ~inputs_ : inputs_;
    return static_cast<uint8_t>(v >> (8 * byte));
  }
  return 0;
}

void DigitalModule::write(uint32_t offset, uint8_t value) {
  // A module with no output bits ignores every write. The limit of 3 also keeps the shift below
  // 32.
  if (offset > 3 || offset * 8 >= output_bits_) return;
  unsigned shift = 8 * offset;
  outputs_ = (outputs_ & ~(0xFFu << shift)) | static_cast<uint32_t>(value) << shift;
}

UniversalDio::UniversalDio(uint8_t id) : id_(id) {}

// Configuration bits choose the source per channel: config 0x00FF, latch 0x1234 and external
// 0xABCD give 0xAB34.
uint16_t UniversalDio::pins() const {
  return static_cast<uint16_t>((latch_ & config_) | (external_ & ~config_));
}

uint8_t UniversalDio::read(uint32_t offset) {
  switch (offset) {
    case 0: return id_;
    case 1: return static_cast<uint8_t>(pins());
    case 2: return static_cast<uint8_t>(pins() >> 8);
    default: return 0;
  }
}

void UniversalDio::write(uint32_t offset, uint8_t value) {
  switch (offset) {
    // The latch changes even for channels set as inputs; the value reaches their pins once they
    // become outputs.
    case 0: latch_ = static_cast<uint16_t>((latch_ & 0xFF00) | value); break;
    case 1: latch_ = static_cast<uint16_t>((latch_ & 0x00FF) | value << 8); break;
    case 5: config_ = static_cast<uint16_t>((config_ & 0xFF00) | value); break;
    case 6: config_ = static_cast<uint16_t>((config_ & 0x00FF) | value << 8); break;
    default: return;
  }
  // Configuration writes add an entry too, repeating the current latch; writes to other offsets
  // return before this.
  history_.push_back(latch_);
}

namespace {

// The digital modules as they come from the factory: ID byte, input width
// and polarity of the input stage, and whether they drive outputs.
struct Catalogued {
  uint8_t id;
  unsigned suffix, input_bits;
  bool inverted, outputs;
};
constexpr Catalogued kDigital[] = {
    {0x04, 81, 32, true, true},  {0x10, 96, 32, true, true},  {0x11, 9, 8, true, true},
    {0x12, 80, 8, true, false},  {0x13, 35, 8, false, false}, {0x14, 88, 16, true, true},
    {0x15, 38, 8, true, true},   {0x16, 64, 8, true, true},   {0x17, 78, 16, true, false},
    {0x18, 74, 16, true, false}, {0x19, 53, 8, true, true},   {0x1A, 41, 8, true, true},
    {0x1B, 15, 8, true, true},   {0x1C, 48, 16, true, true},  {0x1D, 70, 32, true, true},
    {0x1E, 24, 8, true, true},   {0x1F, 26, 8, true, true},   {0x27, 73, 32, true, true},
    {0x2C, 58, 32, true, false}, {0x2D, 79, 16, true, true},  {0x2E, 71, 16, true, true},
    {0x37, 69, 8, true, true},   {0x48, 32, 8, true, false},  {0x62, 57, 16, false, false},
    {0x64, 91, 32, true, true},
};

struct Registrations {
  std::vector<ModelRegistrar> entries;
  Registrations() {
    for (const Catalogued& c : kDigital) {
      // Each entry gets two names for the same model: suffix 96 gives 5096 and 6096.
      for (unsigned base : {5000u, 6000u}) {
        // The entry is captured by value, so the factory carries its own copy. Any module with
        // outputs gets all 32 bits, whatever its input width.
        entries.emplace_back(std::to_string(base + c.suffix), [c](std::string_view) {
          return std::make_shared<DigitalModule>(c.id, c.input_bits, c.outputs ? 32 : 0, c.inverted);
        });
      }
    }
    entries.emplace_back("udio16", [](std::string_view) { return std::make_shared<UniversalDio>(); });
  }
};
// Constructing this object during static initialisation registers the names, and its vector keeps
// the registrars alive until exit.
const Registrations registrations;

}  // namespace
}  // namespace ctlio::sim
