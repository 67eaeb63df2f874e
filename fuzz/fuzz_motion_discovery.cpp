// The motion driver's discovery text, as the card scan parses it.
#include <cstddef>
#include <cstdint>

#include "motion/card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ctlio::motion::parse_discovery(reinterpret_cast<const char*>(data), size);
  return 0;
}
