// Fuzz target: replies of any content to every reply-parsing member of the
// slot-serial, 42000-series and counter families, through an in-process
// exchange. The caller's arrays are heap blocks of exactly the documented
// size, so the sanitizer catches any write past them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "ctlio/slotserial.h"
#include "fuzz/fake_exchange.h"
#include "serial/remote/call.h"

namespace {

using Member = uint16_t (*)(uint32_t*, float*, char*, char*);
// Params and codes are 32 bits wide here because codes such as 0x42099 do not fit in a uint16_t.
// As the list size is a divisor below, an entry without codes would divide by zero.
struct Entry {
  Member f;
  std::initializer_list<uint32_t> codes;
};

// The position in this table decides which input byte reaches a member, so inserting an entry in
// the middle changes what saved inputs exercise. A single byte does the picking, so entries past
// the 256th would not be reached.
const Entry kMembers[] = {
    {AnalogIn_5K, {0x5099, 0x5075, 0x5030}},
    {AnalogInFsr_5K, {0x5046}},
    {AnalogInHex_5K, {0x6099, 0x5030}},
    {AnalogInAll_5K, {0x5030, 0x5099}},
    {AnalogOut_5K, {0x5086}},
    {AnalogOutReadBack_5K, {0x5040, 0x6086}},
    {ReadConfigurationStatus_5K, {0x5081}},
    {SetStartUpValue_5K, {0x5086}},
    {ReadStartUpValue_5K, {0x5086}},
    {SetAlarmConnect_5K, {0x5099}},
    {ReadAlarmMode_5K, {0x5075, 0x5099}},
    {SetAlarmMode_5K, {0x5046, 0x5030}},
    {SetAlarmLimitValue_5K, {0x5099}},
    {ReadAlarmLimitValue_5K, {0x4046, 0x5030}},
    {ClearLatchAlarm_5K, {0x4030}},
    {ReadAlarmStatus_5K, {0x5099}},
    {DigitalOut_5K, {0x5079, 0x5071, 0x5070}},
    {DigitalBitOut_5K, {0x5073, 0x5038}},
    {DigitalOutReadBack_5K, {0x5073, 0x5038, 0x5070, 0x4096}},
    {DigitalIn_5K, {0x5058, 0x5071, 0x5070, 0x5080}},
    {DigitalInCounterRead_5K, {0x5058, 0x5070}},
    {ClearDigitalInCounter_5K, {0x5057}},
    {DigitalInLatch_5K, {0x5058, 0x5038, 0x5070, 0x5057}},
    {ClearDigitalInLatch_5K, {0x5080}},
    {AnalogIn_42K, {0x42099, 0x42030}},
    {AnalogInFsr_42K, {0x42084}},
    {AnalogInHex_42K, {0x42046}},
    {AnalogInAll_42K, {0x42099, 0x42056, 0x42030, 0x42046, 0x64056}},
    {AnalogOut_42K, {0x42067, 0x42047, 0x42040, 0x42086, 0x42090}},
    {AnalogOutHex_42K, {0x42040, 0x42090, 0x64090}},
    {AnalogOutFsr_42K, {0x42081}},
    {AnalogOutReadBack_42K, {0x42067, 0x42047, 0x42090}},
    {AnalogOutReadBackFsr_42K, {0x42040}},
    {AnalogOutReadBackHex_42K, {0x42081}},
    {ReadConfigurationStatus_42K, {0x42086}},
    {SetStartUpValue_42K, {0x64090}},
    {ReadStartUpValue_42K, {0x42090}},
    {DigitalOut_42K, {0x42073, 0x42070}},
    {DigitalBitOut_42K, {0x42073, 0x42079}},
    {DigitalOutReadBack_42K, {0x42073, 0x42096, 0x42070}},
    {DigitalIn_42K, {0x42058, 0x42038, 0x42070}},
    {DigitalInLatch_42K, {0x42057, 0x42080}},
    {DigitalInCounterRead_42K, {0x42058, 0x42025}},
    {ClearDigitalInCounter_42K, {0x42070}},
    {ClearDigitalInLatch_42K, {0x42070}},
    {ReadCounter, {0x3033, 0x42063, 0x42028, 0x5033}},
    {ReadUpDownDirPulse, {0x5033, 0x42028}},
    {ReadUpDownDirPulse_All, {0x5033}},
    {ReadCounter_All, {0x42063, 0x42028, 0x5033}},
    {ReadFreq, {0x3033, 0x5033}},
    {ReadFreq_All, {0x5033}},
    {ClearCounter, {0x42063, 0x5033}},
    {SetCounterStatus, {0x3033, 0x5033}},
    {ReadCounterStatus, {0x42063, 0x5033}},
    {ReadCNTOverflow, {0x42028}},
};

// The accepted set is this family's own: 100 passes here, while 22 and 23, which the remote-module
// target accepts, abort.
bool known_status(uint16_t s) {
  for (uint16_t k : {0, 1, 2, 4, 12, 13, 15, 17, 18, 19, 20, 21, 24, 100})
    if (s == k) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Four bytes leave at least one for the reply after the three control bytes. Two replies of 250
  // characters, each with its CR, need 505 bytes in all, which fits the upper limit.
  if (size < 4 || size > 700) return 0;
  ctlio::serial::remote::set_exchange(fuzz::fake_exchange);
  constexpr size_t n_members = sizeof kMembers / sizeof kMembers[0];
  // With 55 entries, a byte of 60 gives index 5, AnalogOutReadBack_5K.
  const Entry& e = kMembers[data[0] % n_members];
  const uint8_t selector = data[1], option = data[2];
  // Replies are consumed, so a member that exchanges twice can get two different texts: "ab", CR,
  // "cd" yields "ab" first and "cd" second. The status, 15 when bit 7 of option is set, is the
  // same for both. start also resets the exchange count checked below.
  fuzz::g_replies.start(data + 3, size - 3, (option & 0x80) ? 15 : 0, true);

  // Exactly the documented sizes: 29 params words (the hex form of the
  // 21-channel read ends at params[28]), 21 floats, 100-byte echoes.
  auto send = std::make_unique<char[]>(100);
  auto reply = std::make_unique<char[]>(100);
  auto fvalues = std::make_unique<float[]>(21);
  // make_unique zeroes the block, so the words not set below, params[11] to params[28], are 0 on
  // each run and a failing input can be replayed.
  auto params = std::make_unique<uint32_t[]>(29);
  fvalues[0] = -10.0f + static_cast<float>(option % 40);
  params[0] = 2;
  params[1] = selector;
  params[2] = e.codes.begin()[selector % e.codes.size()];
  params[3] = option & 1;
  params[4] = 1;
  params[5] = (option >> 1) & 7;
  params[6] = (option >> 4) & 1;
  params[7] = (option >> 5) & 3;
  // Shares bits 2 and 3 of option with params[5], so it equals params[5] >> 1: option 0x0C gives
  // params[5] = 6 and params[8] = 3.
  params[8] = (option >> 2) & 3;
  params[9] = 1;
  params[10] = 1;
  uint16_t status = e.f(params.get(), fvalues.get(), send.get(), reply.get());
  // Two exchanges are the most a single call may make; a member that needs a third would abort
  // here even with a known status.
  if (!known_status(status) || fuzz::g_replies.exchanges > 2) std::abort();
  // The echo is checked only after an exchange, since a call that returns before sending may have
  // nothing to echo.
  if ((option >> 4 & 1) && fuzz::g_replies.exchanges > 0 && std::memchr(send.get(), '\0', 100) == nullptr) std::abort();
  return 0;
}
