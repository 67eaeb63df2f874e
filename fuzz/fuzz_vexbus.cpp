// Fuzz target: replies of any content to every reply-reading function of
// the Vexbus serial gateway, through an in-process exchange. The result
// arrays are heap blocks of exactly the documented size, so the sanitizer
// catches any write past them.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ctlio/vexbus.h"
#include "fuzz/fake_exchange.h"
#include "serial/remote/call.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 400) return 0;
  ctlio::serial::remote::set_exchange(fuzz::fake_exchange);
  const uint8_t member = data[0], option = data[1];
  const uint8_t checksum = option & 1, kind = (option >> 1) & 7;
  fuzz::g_replies.start(data + 2, size - 2, (option & 0x80) ? 15 : 0, false);

  auto words = std::make_unique<uint16_t[]>(8);
  auto first = std::make_unique<uint32_t[]>(8);
  auto second = std::make_unique<uint32_t[]>(8);
  auto value = std::make_unique<uint32_t>();
  uint16_t status = 0;
  switch (member % 8) {
    case 0: status = GetChCount_VB(2, 1, checksum, 1, &words[0], &words[1], &words[2], &words[3]); break;
    case 1: status = DigitalIOReadBackAll_VB(2, 1, checksum, 1, first.get(), second.get()); break;
    case 2: status = DigitalIOReadBackGroup_VB(2, 1, checksum, 1, kind, option >> 4, value.get()); break;
    case 3: status = DigitalIOReadBackBit_VB(2, 1, checksum, 1, kind, option >> 1, &words[0]); break;
    case 4: status = DigitalOnLineStatus_VB(2, 1, checksum, 1, kind, words.get()); break;
    case 5: status = DigitalOutAll_VB(2, 1, checksum, 1, 8, first.get()); break;
    case 6: status = DigitalOutGroup_VB(2, 1, checksum, 1, option >> 4, 0x1234); break;
    default: status = DigitalOutBit_VB(2, 1, checksum, 1, option, 1); break;
  }
  if (status != 0 && status != 12 && status != 15 && status != 24) std::abort();
  if (fuzz::g_replies.exchanges > 1) std::abort();
  // A group read back holds four hex digits.
  if (member % 8 == 2 && status == 0 && *value > 0xFFFF) std::abort();
  return 0;
}
