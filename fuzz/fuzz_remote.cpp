// Fuzz target: replies of any content to every reply-parsing member of the
// remote-module family, through an in-process exchange. The caller's arrays
// are heap blocks of exactly the documented size, so the sanitizer catches
// any write past them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "ctlio/remote.h"
#include "fuzz/fake_exchange.h"
#include "serial/remote/call.h"

namespace {

using Member = uint16_t (*)(uint16_t*, float*, char*, char*);
// Pairs a member with the values that params[2] may take for it. An initializer_list only refers
// to its elements, which live as long as the static table, so a copied Entry would still share
// them. Each list must hold at least one value, since its size is used as a divisor.
struct Entry {
  Member f;
  std::initializer_list<uint16_t> codes;
};

const Entry kMembers[] = {
    {AnalogIn, {0x3099, 0x3067, 0x3020, 0x3056, 0x3075}},
    {AnalogInFsr, {0x3099, 0x3067, 0x3020}},
    {AnalogInHex, {0x3083, 0x3067, 0x3007}},
    {AnalogInAll, {0x3083, 0x3056, 0x3084, 0x3075, 0x3007, 0x3067}},
    {AnalogIn8, {0x3046, 0x3099}},
    {In8_3099, {8, 9, 10, 11, 12, 13}},
    {AnalogOut, {0x3067, 0x3047, 0x3040, 0x3086}},
    {AnalogOutHex, {0x3047, 0x3040}},
    {AnalogOutFsr, {0x3047, 0x3040}},
    {AnalogOutReadBack, {0x3067, 0x3047, 0x3040, 0x3086}},
    {AnalogOutReadBackFsr, {0x3047, 0x3040}},
    {AnalogOutReadBackHex, {0x3047, 0x3040}},
    {ThermocoupleOpen_3007, {0x3007}},
    {DigitalOut, {0x3083, 0x3020, 0x3071, 0x3096}},
    {DigitalBitOut, {0x3019, 0x3023}},
    {DigitalOut_3067, {0x3067}},
    {DigitalOutReadBack, {0x3071, 0x3059, 0x3023}},
    {DigitalIn, {0x3020, 0x3073, 0x3024, 0x3080}},
    {DigitalInCounterRead, {0x3073, 0x3059, 0x3078}},
    {EnableAlarm, {0x3020}},
    {DisableAlarm, {0x3083, 0x3020}},
    {ClearLatchAlarm, {0x3083, 0x3067}},
    {SetAlarmLimitValue, {0x3083, 0x3085}},
    {ReadAlarmLimitValue, {0x3083, 0x3020}},
    {ReadOutputAlarmState, {0x3083, 0x3067, 0x3020}},
    {ReadEventCounter, {0x3007, 0x3067}},
    {ClearEventCounter, {0x3085}},
    {SetLedDisplay, {0x3067, 0x3075}},
    {GetLedDisplay, {0x3067, 0x3030}},
    {GetLedDisplay_3075, {0x3075}},
    {EnableLinearMapping, {0x3085, 0x3067}},
    {ReadLinearMappingStatus, {0x3085, 0x3067}},
    {ReadSourceValueOfLM, {0x3085, 0x3067}},
    {ReadTargetValueOfLM, {0x3085, 0x3067}},
    {SetupLinearMapping, {0x3085, 0x3067}},
    {CounterIn_3033, {0x3033}},
    {ReadCounterMaxValue_3033, {0x3033}},
    {ReadAlarmLimitValue_3033, {0x3033}},
    {ReadCounterStatus_3033, {0x3033}},
    {ReadOutputAlarmState_3033, {0x3033}},
    {ReadInputSignalMode_3033, {0x3033}},
    {ReadPresetCounterValue_3033, {0x3033}},
    {ReadModuleMode_3033, {0x3033}},
    {ReadLevelVolt_3033, {0x3033}},
    {SetLevelVolt_3033, {0x3033}},
    {ReadMinSignalWidth_3033, {0x3033}},
    {ReadGateMode_3033, {0x3033}},
    {DataToLED_3033, {0x3033}},
    {SetConfiguration_3033, {0x3033}},
    {ToReadHostWatchdog, {0x3059}},
    {ReadModuleHostWatchdogStatus, {0x3059}},
    {ResetModuleHostWatchdogStatus, {0x3059}},
    {ReadModuleResetStatus, {0x3085, 0x3099}},
    {ReadConfigStatus, {0x3033}},
    {SetSafeValueForDo, {0x3071, 0x3096}},
    {SetPowerOnValueForDo, {0x3023}},
    {ReadSafeValueForDo, {0x3071, 0x3059}},
    {ReadPowerOnValueForDo, {0x3019, 0x3070}},
    {SetSafeValueForAo, {0x3047, 0x3040, 0x3086}},
    {SetPowerOnValueForAo, {0x3047, 0x3086}},
    {ReadSafeValueForAo, {0x3047, 0x3040, 0x3086}},
    {ReadPowerOnValueForAo, {0x3086}},
};

// The 32-bit members.
using Member32 = uint16_t (*)(uint32_t*, float*, char*, char*);
// These take uint32_t params, so they cannot sit in kMembers. The target adds a literal 3 for them
// when it picks a member, and that number has to change together with this list.
const Member32 kMembers32[] = {ClearDigitalInCounter, DigitalInLatch, ClearDigitalInLatch};

// A member that returns a status outside this list makes the target abort, so a new status has to
// be added here. 15 must stay, as it is the failure the fake exchange is told to report.
bool known_status(uint16_t s) {
  for (uint16_t k : {0, 1, 2, 4, 12, 13, 15, 17, 18, 19, 20, 21, 22, 23, 24})
    if (s == k) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 600) return 0;
  // Has to come before the member call. The fake ignores the port number and never waits, so port
  // 2 need not exist.
  ctlio::serial::remote::set_exchange(fuzz::fake_exchange);
  constexpr size_t n_members = sizeof kMembers / sizeof kMembers[0];
  // With 62 entries the divisor is 65: a byte of 5 picks kMembers[5], and 63 picks kMembers32[1].
  const size_t pick = data[0] % (n_members + 3);
  const uint8_t selector = data[1], option = data[2];
  // Bit 7 of option makes the exchange return 15 while it still fills in the reply, so failure
  // handling runs with text present. Nothing is consumed, so a member that exchanges more than
  // once sees the same reply each time.
  fuzz::g_replies.start(data + 3, size - 3, (option & 0x80) ? 15 : 0, false);

  // Exactly the documented sizes: 16 params words (the hex form of the
  // eight-channel read ends at params[15]), 11 floats, 100-byte echoes.
  auto send = std::make_unique<char[]>(100);
  auto reply = std::make_unique<char[]>(100);
  auto fvalues = std::make_unique<float[]>(11);
  // Runs from -10.0 to 29.0: option 45 gives 45 % 40 = 5 and so -5.0.
  fvalues[0] = -10.0f + static_cast<float>(option % 40);
  fvalues[1] = 10.0f;
  fvalues[2] = 4.0f;
  fvalues[3] = 20.0f;
  uint16_t status;
  if (pick < n_members) {
    const Entry& e = kMembers[pick];
    auto params = std::make_unique<uint16_t[]>(16);
    params[0] = 2;
    params[1] = selector;
    // selector is also params[1], so code and address vary together: 7 with the five codes of
    // AnalogIn gives index 2, which is 0x3020.
    params[2] = e.codes.begin()[selector % e.codes.size()];
    params[3] = option & 1;
    params[4] = 1;
    // This word and the next two use separate bits of option, so they vary independently: 0x16
    // gives params[5] = 3, params[6] = 1 and params[7] = 0.
    params[5] = (option >> 1) & 7;
    params[6] = (option >> 4) & 1;
    params[7] = (option >> 5) & 3;
    params[8] = 1;
    params[9] = 6;
    params[10] = 1;
    status = e.f(params.get(), fvalues.get(), send.get(), reply.get());
  } else {
    auto params = std::make_unique<uint32_t[]>(8);
    params[0] = 2;
    params[1] = selector;
    params[2] = (option & 2) ? 0x3073 : 0x3080;
    params[3] = option & 1;
    params[4] = 1;
    // Bits 2 to 5 include bit 4, which also sets params[6], so the two words are linked: option
    // 0x14 gives params[5] = 5 and params[6] = 1.
    params[5] = (option >> 2) & 15;
    params[6] = (option >> 4) & 1;
    status = kMembers32[pick - n_members](params.get(), fvalues.get(), send.get(), reply.get());
  }
  if (!known_status(status)) std::abort();
  // Both branches set the echo flag, params[6], from this bit. The block starts zeroed, so this
  // fires when a member overwrites all 100 bytes and leaves no terminator.
  if (std::memchr(send.get(), '\0', 100) == nullptr && (option >> 4 & 1)) std::abort();
  return 0;
}
