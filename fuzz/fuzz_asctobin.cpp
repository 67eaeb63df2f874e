// Fuzz target: ASCII frame decoding, and encoding round trips.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ctlio/modbus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 5000) return 0;
  const auto* text = reinterpret_cast<const char*>(data);
  const int32_t len = static_cast<int32_t>(size);
  std::vector<uint8_t> bin(size / 2 + 1, 0xA5);
  // A frame is a colon, hex digit pairs and CR LF, so this counts the data bytes plus the check
  // byte. Nine characters give 3, and the decoder must then return 2 or -1; below five characters
  // only -1 passes.
  const size_t room = len >= 5 ? static_cast<size_t>((len - 3) / 2) : 0;
  const int32_t n = AscToBin(bin.data(), text, len);
  if (n < -1 || (n >= 0 && static_cast<size_t>(n) + 1 != room)) std::abort();
  for (size_t i = room; i < bin.size(); ++i)
    if (bin[i] != 0xA5) std::abort();
  // Whatever is encoded decodes to itself.
  std::vector<char> out(2 * size + 5);
  const int32_t m = BinToAsc(out.data(), data, len);
  if (m != 2 * len + 5) std::abort();
  // One byte more than the data, because decoding may store the check byte too.
  std::vector<uint8_t> back(size + 1);
  if (AscToBin(back.data(), out.data(), m) != len || std::memcmp(back.data(), data, size) != 0) std::abort();
  return 0;
}
