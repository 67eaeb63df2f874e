// serial/remote/alarm.cpp: alarms, event counters, LED displays and linear
// mapping of the remote analog modules.
#include <algorithm>
#include <string>

#include "ctlio/remote.h"
#include "serial/remote/family.h"

using namespace ctlio::serial::remote;
using namespace ctlio::serial::remote::table;

namespace {

// Alarm modules: 0x3083 names the side and the channel of an alarm; the
// others have one alarm and an event counter.
constexpr Code k3083[] = {{0x3083}};
constexpr Code kEventModules[] = {{0x3007}, {0x3020}, {0x3085}, {0x3067}};
// Gate for the hand-written alarm members: 0x3083 plus the four codes of kEventModules. They test
// it before building a command, so any other code returns kCodeUnsupported with nothing sent.
constexpr bool alarm_code(uint16_t code) { return code == 0x3083 || find_code(kEventModules, code) != nullptr; }

// Displays: 0x3067 shows one of two values, 0x3075 and 0x3030 one of three.
constexpr Code k3067[] = {{0x3067, 1}};
constexpr Code k3075[] = {{0x3075, 2}};
constexpr Code kThreeValueDisplays[] = {{0x3075, 2}, {0x3030, 2}};
// Limits params[5] by the number beside the matching code: 0x3067 takes 0 or 1, while 0x3075 and
// 0x3030 take 0 to 2. A larger value gives kChannelRange.
constexpr Limit kShown{5, kCodeLargest, kChannelRange};
// Linear mapping: 0x3085 takes '$' commands, 0x3067 '@' ones.
constexpr Code kMapping3085[] = {{0x3085}};
constexpr Code kMapping3067[] = {{0x3067}};

// ---- the command table.
constexpr Row kEnableAlarm{kEventModules, {}, '@', {text("EA"), choice(5, 'L', 'M')}, bang(3)};
// 0x3083 needs a side and a channel in the command, the single-alarm modules just "DA". The
// channel goes out as one hex digit, hence the limit of 15: channel 10 is sent as 'A', but 16
// would need a second digit.
constexpr Row kDisableAlarm[] = {
    {k3083, {Limit{7, 15, kChannelRange}}, '@', {text("D"), choice(5, 'H', 'L'), text("C"), hex(7, 1)}, bang(3)},
    {kEventModules, {}, '@', {text("DA")}, bang(3)},
};
constexpr Row kClearLatchAlarm[] = {
    {k3083, {Limit{7, 15, kChannelRange}}, '@', {text("C"), choice(5, 'H', 'L'), text("C"), hex(7, 1)}, bang(3)},
    {kEventModules, {}, '@', {text("CA")}, bang(3)},
};
// The reply is "!AA" and five digits, eight characters in all. The digits from position 3 go to
// params[7], so "!0100042" gives 42.
constexpr Row kReadEventCounter{kEventModules, {}, '@', {text("RE")}, bang(8), count16_to(7, 3, 5)};
constexpr Row kClearEventCounter{kEventModules, {}, '@', {text("CE")}, bang(3)};
constexpr Row kSetLed[] = {
    {k3067, {kShown}, '$', {text("3"), digit(5)}, bang(3)},
    {kThreeValueDisplays, {kShown}, '$', {text("8"), digit(5)}, bang(3)},
};
// Lists 0x3075 alone, so the _3075 member does not take 0x3030, which kSetLed accepts. kGetLed3075
// narrows kGetLed in the same way.
constexpr Row kSetLed3075{k3075, {kShown}, '$', {text("8"), digit(5)}, bang(3)};
// The digit after "!AA" lands in params[5], the slot from which the set commands take it: "!012"
// reads as 2.
constexpr Row kGetLed[] = {
    {k3067, {}, '$', {text("3")}, bang(4), digits_to(5, 3)},
    {kThreeValueDisplays, {}, '$', {text("8")}, bang(4), digits_to(5, 3)},
};
constexpr Row kGetLed3075{k3075, {}, '$', {text("8")}, bang(4), digits_to(5, 3)};
constexpr Row kEnableMapping[] = {
    {kMapping3085, {}, '$', {text("A1")}, bang(3)},
    {kMapping3067, {}, '@', {text("A1")}, bang(3)},
};
constexpr Row kDisableMapping[] = {
    {kMapping3085, {}, '$', {text("A0")}, bang(3)},
    {kMapping3067, {}, '@', {text("A0")}, bang(3)},
};
constexpr Row kMappingStatus[] = {
    {kMapping3085, {}, '$', {text("A")}, bang(4), digits_to(5, 3)},
    {kMapping3067, {}, '@', {text("A")}, bang(4), digits_to(5, 3)},
};

// A member that sends a fixed command and wants "!AA" back.
uint16_t simple(Call& call, const Command& c) { return call.exchange(c, bang(3), kParameter).status; }

// Digits after the point of an input range's texts; -1 for an unknown range.
int range_decimals(uint16_t range) {
  // The decimals let a range's full scale fill a signed seven-character field: range 8 ends at 10
  // and has three, "+10.000"; range 4 ends at 1 and has four, "+1.0000". Ranges 96 to 98 have an
  // entry here but none in kMapping, so they serve alarm limits and not linear mapping.
  switch (range) {
    case 0: case 1: case 6: case 8: case 13: case 14: return 3;
    case 2: case 3: case 7: case 11: case 12: case 16: case 96: case 97: case 98: return 2;
    case 4: case 5: case 9: case 10: return 4;
    case 15: case 17: case 18: case 19: case 20: case 21: case 22: return 1;
    default: return -1;
  }
}

struct MappingRange {
  float upper, lower;
};
// Limits of the source values, indexed by range code 0 to 22. A new entry also needs a case in
// range_decimals and a wider range check in SetupLinearMapping.
constexpr MappingRange kMapping[23] = {
    {15, -15},   {50, -50},   {100, -100}, {500, -500}, {1, -1},     {2.5f, -2.5f}, {20, -20}, {500, -500},
    {10, -10},   {5, -5},     {1, -1},     {500, -500}, {150, -150}, {20, -20},     {760, 0},  {1320, 0},
    {400, -100}, {1000, 0},   {1750, 500}, {1750, 500}, {1800, 500}, {1300, -270},  {2320, 0},
};

// The seven-character target text: as many decimals as fit the value.
uint16_t target_text(float v, std::string& out) {
  // True for NaN alone. It has to come first, because NaN fails every comparison below and would
  // slip past both limits.
  if (v != v) return kValueRange;
  // The two ends differ: 19999 itself passes this test, while -19999 is refused by the next one.
  if (v > 19999) return kOverRange;
  if (v <= -19999) return kUnderRange;
  float a = v < 0 ? -v : v;
  // Sign, integer digits, point and decimals must fit seven characters: 123.4 is above 100 and
  // gets two decimals, "+123.40". Zero takes the second branch, with four decimals, "+0.0000".
  int decimals = v > 0 ? (a > 1000 ? 1 : a > 100 ? 2 : a > 10 ? 3 : a > 1 ? 4 : 5)
                       : (a < 1 ? 4 : a < 10 ? 3 : a < 100 ? 2 : 1);
  auto t = fixed_field(v, 7, decimals, true);
  if (!t) {
    // Rounding may carry into one more integer digit (999.996): one decimal less.
    t = fixed_field(v, 7, decimals - 1, true);
    // The retry also serves exact powers of ten. 100 is not above 100, so it starts with three
    // decimals; "+100.000" has eight characters, and one decimal less gives "+100.00".
    if (!t) return kValueRange;
  }
  out = *t;
  return kOk;
}

// Reads the source or the target pair of the mapping, low value first. The two modules differ in
// both the lead character and the command digit, so both are chosen by code.
uint16_t read_pair(uint16_t* params, float* fvalues, char* sendText, char* replyText, bool source) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  uint16_t code = call.link().code;
  if (code != 0x3085 && code != 0x3067) return kCodeUnsupported;
  Command c(code == 0x3085 ? '$' : '@', call.link().address);
  c.put(code == 0x3085 ? (source ? '3' : '5') : (source ? '6' : '7'));
  // Seventeen characters are "!AA" and two fields of seven: "!01-10.000+10.000" gives -10 and 10.
  Reply r = call.exchange(c, bang(17), kParameter);
  // Runs before the status check, so a failed exchange overwrites the caller's seven elements too.
  // After a good read, elements 2 to 6 still hold this filler.
  std::fill_n(fvalues, 7, source ? 1.1f : 0.0f);
  if (r.status != kOk) return r.status;
  auto lo = parse_decimal_exact(part(r.data, 3, 7));
  auto hi = parse_decimal_exact(part(r.data, 10, 7));
  // Both fields must parse before either is stored, so a bad reply cannot leave one new value
  // beside one filler.
  if (!lo || !hi) return kBadReply;
  fvalues[0] = static_cast<float>(*lo);
  fvalues[1] = static_cast<float>(*hi);
  return kOk;
}

}  // namespace

CTLIO_API uint16_t EnableAlarm(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kEnableAlarm, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DisableAlarm(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kDisableAlarm, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ClearLatchAlarm(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kClearLatchAlarm, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetAlarmLimitValue(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  uint16_t code = call.link().code;
  if (!alarm_code(code)) return kCodeUnsupported;
  // In this member params[7] is the range code, and 0x3083 takes its channel from params[8].
  // ReadAlarmLimitValue takes the channel from params[7] instead.
  int decimals = range_decimals(params[7]);
  if (decimals < 0) return kCodeUnsupported;
  auto text = fixed_field(fvalues[0], 7, decimals, true);
  if (!text) return kValueRange;
  Command c('@', call.link().address);
  c.put(params[5] != 0 ? "HI" : "LO").put(*text);
  if (code == 0x3083) {
    // The output mode has two settings; anything else is not a command.
    if (params[10] != 1 && params[10] != 2) return kParameter;
    // The masks keep both numbers within one hex digit, so hex() cannot refuse them: channel 17
    // goes out as 1, and params[9] loses its lowest bit, 7 becoming 6. Channel 3 with params[9] =
    // 2 and mode 1 adds "C3MO2".
    c.put('C').hex(params[8] & 15, 1).put(params[10] == 1 ? 'M' : 'L').put('O').hex(params[9] & 6, 1);
  }
  return simple(call, c);
}

CTLIO_API uint16_t ReadAlarmLimitValue(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  uint16_t code = call.link().code;
  if (!alarm_code(code)) return kCodeUnsupported;
  Command c('@', call.link().address);
  c.put('R').put(params[5] != 0 ? 'H' : 'L');
  if (code == 0x3083) {
    if (params[7] > 15) return kChannelRange;
    c.hex(params[7], 1);
  }
  // No length is demanded here, so the size test below guards the seven-character limit at
  // positions 3 to 9.
  Reply r = call.exchange(c, bang(), kParameter);
  if (r.status != kOk) return r.status;
  if (r.data.size() < 10) return kBadReply;
  auto v = parse_decimal_exact(part(r.data, 3, 7));
  if (!v) return kBadReply;
  fvalues[0] = static_cast<float>(*v);
  // Stores the character's code, not a digit: 'M' gives 77. Going through signed char makes a byte
  // of 0x80 or more sign-extend alike on every platform, whether plain char is signed or not.
  params[8] = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(r.at(10))));
  params[9] = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(r.at(12))));
  return kOk;
}

CTLIO_API uint16_t ReadOutputAlarmState(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  uint16_t code = call.link().code;
  if (!alarm_code(code)) return kCodeUnsupported;
  Command c('@', call.link().address);
  c.put("DI");
  // The first character may be anything, but the length is fixed: "!AA" and two hex digits for
  // 0x3083, eight characters for the others.
  Reply r = call.exchange(c, any_lead(code == 0x3083 ? 5 : 8), kParameter);
  if (r.status != kOk) return r.status;
  if (code == 0x3083) {
    auto v = parse_hex(part(r.data, 3, 2));
    if (!v) return kBadReply;
    params[8] = static_cast<uint16_t>(*v);
    return kOk;
  }
  int alarm = from_digit(r.at(3)), d4 = from_digit(r.at(4)), d5 = from_digit(r.at(5)), h5 = from_hex_digit(r.at(5));
  // Checks just the positions this module uses, and does so before params is touched. 0x3067 has
  // its state in one hex digit at position 5; the rest use two decimal digits.
  if (alarm < 0 || (code == 0x3067 ? h5 < 0 : (d4 < 0 || d5 < 0))) return kBadReply;
  params[7] = static_cast<uint16_t>(alarm);
  // Packs the two digits as bits, the first worth 2: characters "011" from position 3 give
  // params[7] = 0 and params[8] = 3.
  params[8] = static_cast<uint16_t>(code == 0x3067 ? h5 : 2 * d4 + d5);
  return kOk;
}

CTLIO_API uint16_t ReadEventCounter(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kReadEventCounter, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ClearEventCounter(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kClearEventCounter, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetLedDisplay(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kSetLed, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetLedDisplay_3075(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kSetLed3075, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t GetLedDisplay(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kGetLed, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t GetLedDisplay_3075(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kGetLed3075, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t EnableLinearMapping(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kEnableMapping, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DisableLinearMapping(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kDisableMapping, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadLinearMappingStatus(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kMappingStatus, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadSourceValueOfLM(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return read_pair(params, fvalues, sendText, replyText, true);
}

CTLIO_API uint16_t ReadTargetValueOfLM(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return read_pair(params, fvalues, sendText, replyText, false);
}

CTLIO_API uint16_t SetupLinearMapping(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  uint16_t code = call.link().code;
  if (code != 0x3085 && code != 0x3067) return kCodeUnsupported;
  float src_lo = fvalues[0], src_hi = fvalues[1];
  // The range checks below are written as "outside" tests, which NaN would pass, so it is caught
  // here for all four values.
  if (src_lo != src_lo || src_hi != src_hi || fvalues[2] != fvalues[2] || fvalues[3] != fvalues[3])
    return kValueRange;
  // Just the source pair has to be in rising order. The target pair is not compared, so a falling
  // mapping can be set up.
  if (src_lo > src_hi) return kValueRange;
  uint16_t range = params[7];
  // Keeps the index inside kMapping. It also means range_decimals cannot return -1 below, since it
  // has a case for each code from 0 to 22.
  if (range > 22) return kCodeUnsupported;
  // The ends belong to the range: range 8 accepts -10 and 10, while 10.5 gives kOverRange.
  if (src_hi > kMapping[range].upper) return kOverRange;
  if (src_lo < kMapping[range].lower) return kUnderRange;
  int decimals = range_decimals(range);
  // Each source value has its own seven characters; a value that needs more
  // (760.000 in a three-decimal range) is refused rather than shifted.
  auto lo = fixed_field(src_lo, 7, decimals, true), hi = fixed_field(src_hi, 7, decimals, true);
  if (!lo || !hi) return kValueRange;
  // The targets are checked before the source goes out, so a refused
  // mapping leaves the module as it was.
  std::string tlo, thi;
  if (uint16_t st = target_text(fvalues[2], tlo); st != kOk) return st;
  if (uint16_t st = target_text(fvalues[3], thi); st != kOk) return st;
  char lead = code == 0x3085 ? '$' : '@';
  Command source(lead, call.link().address);
  // For address 1, range 8 and -10 to 10 on 0x3085 this builds "$016-10.000+10.000".
  source.put('6').put(*lo).put(*hi);
  Reply r = call.exchange(source, bang(3), kValueRange);
  if (r.status != kOk) return r.status;
  Command target(lead, call.link().address);
  target.put('7').put(tlo).put(thi);
  // The module has accepted the new source pair by now. If this exchange fails, the returned
  // status stands for a mapping whose source was changed and whose target was not confirmed.
  return call.exchange(target, bang(3), kValueRange).status;
}
