// Fuzz target: every HART gateway function on replies of any content,
// through an in-process exchange, with exactly the documented buffer sizes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ctlio/hart.h"
#include "fuzz/fake_exchange.h"
#include "serial/remote/call.h"

namespace {

// Any negative result passes, so only an unlisted positive code such as 3 makes the target abort.
bool known(int32_t s) {
  for (int32_t k : {0, 1, 2, 12, 13, 15, 19, 20, 51, 52})
    if (s == k) return true;
  return s < 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The trace lines are part of the functions; they are not wanted here.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two control bytes come first, so three is the least that leaves one byte of reply.
  if (size < 3 || size > 600) return 0;
  ctlio::serial::remote::set_exchange(fuzz::fake_exchange);
  const uint8_t selector = data[0], option = data[1];
  fuzz::g_replies.start(data + 2, size - 2, (option & 0x80) ? 15 : 0, true);
  // The fields share the bits of one byte, so they vary together. Option 0x65 gives cs 1, ch 2,
  // high 1, delimiter 0x82 and byteCount 37.
  const uint16_t cs = option & 1, to = 1;
  const uint8_t ch = (option >> 1) & 0x0F, high = (option >> 5) & 1;
  // Heap blocks let a sanitizer see a write just past the end. make_unique also zeroes them, so
  // the terminator check below holds for calls that never touch the text.
  auto text = std::make_unique<char[]>(251);
  auto floats = std::make_unique<float[]>(8);
  auto words = std::make_unique<uint16_t[]>(8);
  auto frame = std::make_unique<HartFrame>();
  // In HART, bit 7 of the delimiter selects the long five-byte address, so both address forms are
  // tried.
  frame->delimiter = (option & 0x40) ? 0x82 : 0x02;
  frame->byteCount = option & 0x3F;
  uint8_t b8 = 0;
  uint16_t b16 = 0;
  uint32_t b32 = 0;
  float f = 0;
  int32_t st = 0;
  // The remainder is 0 to 25, so default stands for 25 alone; selector 51, for example, reaches
  // hart_Recv. A new case needs the modulus raised too.
  switch (selector % 26) {
    case 0: st = hart_SetConfiguration("0400", cs, to); break;
    case 1: st = hart_GetConfiguration(text.get(), cs, to); break;
    case 2: st = hart_GetModuleName(text.get(), cs, to); break;
    case 3: st = hart_GetFwVersion(text.get(), cs, to); break;
    case 4: st = hart_GetModRstSta(&b8, cs, to); break;
    case 5: st = hart_GetModDBSta(&b8, cs, to); break;
    case 6: st = hart_GetWDTStatus(&b16, cs, to); break;
    case 7: st = hart_RstWDTStatus(cs, to); break;
    case 8: st = hart_GetWDTConfig(&b8, &b32, cs, to); break;
    case 9: st = hart_SetWDTConfig(1, option, cs, to); break;
    case 10: st = hart_EnableCal(cs, to); break;
    case 11: st = hart_DisableCal(cs, to); break;
    case 12: st = hart_SetZeroCal(ch, cs, to); break;
    case 13: st = hart_SetFullCal(ch, cs, to); break;
    case 14: st = hart_ClrAllChHLVal(high, cs, to); break;
    case 15: st = hart_ClrChHLVal(high, ch, cs, to); break;
    case 16: st = hart_ReadChHLfVal(high, ch, &f, cs, to); break;
    case 17: st = hart_ReadChHLhVal(high, ch, &b32, cs, to); break;
    case 18: st = hart_ReadAllChHLfVal(high, floats.get(), cs, to); break;
    case 19: st = hart_ReadAllChHLhVal(high, words.get(), cs, to); break;
    case 20: st = hart_ReadChfVal(ch, &f, cs, to); break;
    case 21: st = hart_ReadChhVal(ch, &b16, cs, to); break;
    case 22: st = hart_ReadAllfVal(floats.get(), cs, to); break;
    case 23: st = hart_ReadAllhVal(words.get(), cs, to); break;
    case 24: st = hart_Send(frame.get(), ch, cs, to); break;
    default: st = hart_Recv(frame.get(), ch, cs, to); break;
  }
  // The exchange count catches a call that keeps asking again, whatever the replies hold.
  if (!known(st) || fuzz::g_replies.exchanges > 2) std::abort();
  // The search stops at the buffer's 251 bytes, so unterminated text aborts here without being
  // read past its end.
  if (std::memchr(text.get(), '\0', 251) == nullptr) std::abort();
  return 0;
}
