// Every member of the remote-module family against replies of every length
// up to the exchange limit: nothing is written past the caller's arrays and
// a wrong reply is never a success.
#include "tests/remote_support.h"

namespace {

using namespace remote_test;

// Runs a table of remote-module functions through one shared signature against scripted replies of
// growing length, then checks how out-of-range addresses and ports are refused. The first test
// surrounds the caller's arrays with known patterns, makes the call and looks for changes in those
// patterns. The other two expect a fixed status and an empty command log, so a refusal has to come
// before anything is sent.
class RemoteBounds : public RemoteTest {};
REMOTE_SUITE(RemoteBounds);

using Member = uint16_t (*)(uint16_t*, float*, char*, char*);
// One call to make: the function, its name for the failure trace, and the code handed to params()
// to build its parameter array. A function may stand in several rows with different codes.
struct Entry {
  const char* name;
  Member f;
  uint16_t code;
};
// Stringizes the function name, so the trace text cannot drift from the pointer beside it.
#define M(f, code) {#f, f, code}
const Entry kMembers[] = {
    M(AnalogIn, 0x3099), M(AnalogIn, 0x3067), M(AnalogInFsr, 0x3099), M(AnalogInHex, 0x3083),
    M(AnalogInAll, 0x3083), M(AnalogInAll, 0x3075), M(AnalogIn8, 0x3046), M(In8_3099, 8),
    M(AnalogOut, 0x3086), M(AnalogOutHex, 0x3047), M(AnalogOutFsr, 0x3047), M(AnalogOutReadBack, 0x3040),
    M(AnalogOutReadBackFsr, 0x3047), M(AnalogOutReadBackHex, 0x3040), M(ThermocoupleOpen_3007, 0x3007),
    M(DigitalOut, 0x3071), M(DigitalBitOut, 0x3019), M(DigitalOut_3067, 0x3067),
    M(DigitalOutReadBack, 0x3071), M(DigitalIn, 0x3020), M(DigitalIn, 0x3073),
    M(DigitalInCounterRead, 0x3073), M(EnableAlarm, 0x3020), M(DisableAlarm, 0x3083),
    M(ClearLatchAlarm, 0x3020), M(SetAlarmLimitValue, 0x3020), M(ReadAlarmLimitValue, 0x3083),
    M(ReadOutputAlarmState, 0x3083), M(ReadOutputAlarmState, 0x3067), M(ReadEventCounter, 0x3085),
    M(ClearEventCounter, 0x3085), M(SetLedDisplay, 0x3075), M(GetLedDisplay, 0x3067),
    M(EnableLinearMapping, 0x3085), M(ReadLinearMappingStatus, 0x3067), M(ReadSourceValueOfLM, 0x3085),
    M(ReadTargetValueOfLM, 0x3067), M(SetupLinearMapping, 0x3085), M(CounterIn_3033, 0x3033),
    M(ReadCounterMaxValue_3033, 0x3033), M(ReadAlarmLimitValue_3033, 0x3033),
    M(ReadCounterStatus_3033, 0x3033), M(ReadOutputAlarmState_3033, 0x3033),
    M(ReadInputSignalMode_3033, 0x3033), M(ReadPresetCounterValue_3033, 0x3033),
    M(ReadModuleMode_3033, 0x3033), M(ReadLevelVolt_3033, 0x3033), M(ReadMinSignalWidth_3033, 0x3033),
    M(ReadGateMode_3033, 0x3033), M(DataToLED_3033, 0x3033), M(ToReadHostWatchdog, 0x3059),
    M(ReadModuleHostWatchdogStatus, 0x3059), M(ReadModuleResetStatus, 0x3059), M(ReadConfigStatus, 0x3059),
    M(SetSafeValueForDo, 0x3059), M(ReadSafeValueForDo, 0x3071), M(ReadPowerOnValueForDo, 0x3059),
    M(SetSafeValueForAo, 0x3086), M(ReadSafeValueForAo, 0x3086), M(ReadPowerOnValueForAo, 0x3086),
};
#undef M

TEST_P(RemoteBounds, LongRepliesStayInsideTheCallersArrays) {
  // Indexes from these bounds on belong to the guards; a function may write only below them.
  constexpr size_t kParams = 16, kFloats = 11;
  for (char lead : {'>', '!'}) {
    for (size_t length : {size_t{0}, size_t{1}, size_t{2}, size_t{40}, size_t{248}}) {
      std::string reply(1, lead);
      while (reply.size() < length) reply += "+12.3450ABCDEF";
      // The loop overshoots in blocks of 14: for 40 it stops at 1 + 3 * 14 = 43 characters, cut
      // here to 40. Length 0 still leaves the lead character.
      reply.resize(std::max<size_t>(length, 1));
      script(reply);
      for (const auto& m : kMembers) {
        SCOPED_TRACE(testing::Message() << m.name << " reply " << lead << " length " << length);
        auto p = params(m.code, 1);
        p[7] = 2;
        p[8] = 1;
        p[10] = 1;
        for (size_t i = kParams; i < p.size(); ++i) p[i] = 0xA5A5;
        float f[kFloats + 4] = {1.0f, 2.0f, 3.0f, 4.0f};
        for (size_t i = kFloats; i < std::size(f); ++i) f[i] = 1234.0f;
        // Both members are char arrays, so no padding separates them and a write to text[100]
        // lands in guard[0].
        struct {
          char text[100];
          char guard[8];
        } s{}, r{};
        // A non-zero fill also reveals a stray terminator written one past the text.
        std::memset(s.guard, '#', sizeof s.guard);
        std::memset(r.guard, '#', sizeof r.guard);
        uint16_t st = m.f(p.data(), f, s.text, r.text);
        // Shorter replies may be valid for some functions, so their status is left open.
        if (length >= 40) {
          EXPECT_NE(st, 0);  // no member takes a reply this long
        }
        for (size_t i = kParams; i < p.size(); ++i) EXPECT_EQ(p[i], 0xA5A5) << i;
        for (size_t i = kFloats; i < std::size(f); ++i) EXPECT_EQ(f[i], 1234.0f) << i;
        for (char g : s.guard) EXPECT_EQ(g, '#');
        for (char g : r.guard) EXPECT_EQ(g, '#');
        // An unterminated text would run on into the guard and measure 100 or more.
        EXPECT_LT(std::strlen(r.text), 100u);
      }
    }
  }
}

TEST_P(RemoteBounds, AddressesAboveAByteAreRefused) {
  script(">+01.000");
  // 0x101 cut to a byte would be address 1.
  auto p = params(0x3099, 0, 0x101);
  float f[11] = {};
  EXPECT_EQ(AnalogIn(p.data(), f, send_text, reply_text), 13);
  auto q = params32(0x3080, 0, 0x101);
  EXPECT_EQ(ClearDigitalInLatch(q.data(), f, send_text, reply_text), 13);
  EXPECT_TRUE(line->commands().empty());
}

TEST_P(RemoteBounds, PortsAboveAByteAreNoPort) {
  script(">+01.000");
  auto p = params(0x3099, 0);
  p[0] = static_cast<uint16_t>(p[0] + 0x100);  // its low byte is the open port
  float f[11] = {};
  EXPECT_EQ(AnalogIn(p.data(), f, send_text, reply_text), 2);
  auto q = params32(0x3080, 0);
  // Adding 0x10000 leaves the low 16 bits unchanged, so narrowing to 16 bits or to a byte would
  // give the open port again.
  q[0] += 0x10000;
  EXPECT_EQ(ClearDigitalInLatch(q.data(), f, send_text, reply_text), 2);
  EXPECT_TRUE(line->commands().empty());
}

}  // namespace
