// serial/remote/counter.cpp: the remote counter module (two 32-bit
// counters, alarms, display, input levels, signal widths and gate mode).
#include <cmath>
#include <string>

#include "ctlio/remote.h"
#include "serial/remote/family.h"

using namespace ctlio::serial::remote;
using namespace ctlio::serial::remote::table;

namespace {

// start() compares this with the whole of params[2], while the table rows go through select(),
// which applies the dialect's code mask first.
constexpr uint16_t kCounterModule = 0x3033;
constexpr Code kCodes[] = {{kCounterModule}};
// The counter number in params[5].
constexpr Limit kCounter{5, 1, kCounterChannel};
// Eight hex digits of a counter value: params[7] the high word, params[8] the low.
constexpr Output counter_at(uint8_t at) { return hex_to(7, at, 4, 2); }

// ---- the command table.
constexpr Row kCounterIn{kCodes, {kCounter}, '#', {digit(5)}, gt(9), counter_at(1)};
// The eight digits begin at position 3, after '!' and two more characters, hence length 11.
// "000186A0" is stored as params[7] = 0x0001 and params[8] = 0x86A0, which is 100000.
constexpr Row kReadMax{kCodes, {kCounter}, '$', {text("3"), digit(5)}, bang(11), counter_at(3)};
// Rows with a given_hex field have to run through write_value(); plain run() would send the
// default value 0.
constexpr Row kSetMax{kCodes, {kCounter}, '$', {text("3"), digit(5), given_hex(8)}, bang(3), {}, kCounterValue};
// The letter comes last here but first in the row that sets the limit: counter 0 reads with "RP"
// and sets with "PA", counter 1 with "RA" and "SA".
constexpr Row kReadLimit{kCodes, {kCounter}, '@', {text("R"), choice(5, 'A', 'P')}, bang(11), counter_at(3)};
constexpr Row kSetLimit{kCodes, {kCounter}, '@', {choice(5, 'S', 'P'), text("A"), given_hex(8)}, bang(3), {},
                        kCounterValue};
constexpr Row kEnableAlarm{kCodes, {kCounter}, '@', {text("EA"), digit(5)}, bang(3), {}, kCounterChannel};
constexpr Row kDisableAlarm{kCodes, {kCounter}, '@', {text("DA"), digit(5)}, bang(3), {}, kCounterChannel};
constexpr Row kEnableAlarmD{kCodes, {kCounter}, '@', {text("EA"), choice(5, 'L', 'M')}, bang(3), {}, kCounterChannel};
// Takes no counter number, so params[5] is neither checked nor sent.
constexpr Row kDisableAlarmD{kCodes, {}, '@', {text("DA")}, bang(3)};
constexpr Row kReadStatus{kCodes, {kCounter}, '$', {text("5"), digit(5)}, bang(4), hex_digit_to(7, 3)};
constexpr Row kClear{kCodes, {kCounter}, '$', {text("6"), digit(5)}, bang(3), {}, kCounterChannel};
// With no limit on params[5], the bound is that '0' plus the word must be a printable character:
// 10 is sent as ':', and a word beyond the printable range makes the command bad (13).
constexpr Row kSetInputMode{kCodes, {}, '$', {text("B"), zero_plus(5)}, bang(3)};
constexpr Row kReadInputMode{kCodes, {}, '$', {text("B")}, bang(4), hex_digit_to(7, 3)};
constexpr Row kPreset{kCodes, {kCounter}, '@', {text("P"), digit(5), given_hex(8)}, bang(3), {}, kCounterValue};
constexpr Row kReadPreset{kCodes, {kCounter}, '@', {text("G"), digit(5)}, bang(11), counter_at(3)};
// Shares its "5" with the status row; the second character, from the low byte of params[7], is
// what tells the two commands apart.
constexpr Row kStart{kCodes, {}, '$', {text("5"), zero_plus(5), zero_plus(7, 0xFF)}, bang(3)};
constexpr Row kSetModuleMode{kCodes, {}, '~', {text("A"), zero_plus(5)}, bang(3)};
// The result lands in params[5], the word that other members read as the counter number, so a
// caller that reuses the array has to set it again.
constexpr Row kReadModuleMode{kCodes, {}, '~', {text("A")}, bang(4), digits_to(5, 3)};
// The width is zero-padded to five digits: 250 for counter 1 is sent as "0H00250".
constexpr Row kSetWidth{kCodes, {kCounter}, '$', {text("0"), choice(5, 'H', 'L'), given_dec(5)}, bang(3), {},
                        kCounterValue};
constexpr Row kReadWidth{kCodes, {kCounter}, '$', {text("0"), choice(5, 'H', 'L')}, bang(8), count16_to(7, 3, 5)};
// Accepts 0 to 2. The read row below stores the digit it receives in params[5] without applying
// this limit.
constexpr Row kSetGate{kCodes, {Limit{5, 2, kGateMode}}, '$', {text("A"), digit(5)}, bang(3), {}, kGateMode};
constexpr Row kReadGate{kCodes, {}, '$', {text("A")}, bang(4), digits_to(5, 3)};

// The common start of the members that stay as code: the module code.
uint16_t start(const uint16_t* params) {
  // The null test has to come first because the next line reads params[2].
  if (params == nullptr) return kParameter;
  if (params[2] != kCounterModule) return kCodeUnsupported;
  return kOk;
}

// Only the low eight bits of the address word enter the text; its upper bits are not examined
// here.
Command cmd(const uint16_t* params, char lead) { return Command(lead, static_cast<uint8_t>(params[1])); }

// For commands answered by '!' and two more characters. The data of the reply is not passed on,
// only the status; `bad` is what the caller gets if the command did not fit.
uint16_t acknowledge(uint16_t* params, char* sendText, char* replyText, const Command& c, uint16_t bad) {
  Call call = call_of(params, sendText, replyText);
  return call.exchange(c, bang(3), bad).status;
}

// A written counter value: 0 to 4294967295 (a little above is allowed and
// cut), eight hex digits.
bool counter_value(double v, uint32_t& out) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(v >= 0.0 && v <= 4294967295.1)) return false;
  double t = std::trunc(v);
  // Keeps the cast within 32 bits. 7.9 becomes 7, and 4294967295.05 becomes 0xFFFFFFFF.
  out = t >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(t);
  return true;
}

// A row that writes the caller's counter value, checked after the row's own checks.
uint16_t write_value(const Row& row, uint16_t* params, float* fvalues, char* sendText, char* replyText, double value) {
  uint16_t st;
  // Selecting first gives a wrong module code or counter number precedence over a bad value.
  // run_row() does not repeat these checks, so it must not be reached without them.
  if (select(dialect(), Member(&row, 1), params, fvalues, st) == nullptr) return st;
  uint32_t v;
  if (!counter_value(value, v)) return kCounterValue;
  return run_row(dialect(), row, params, fvalues, sendText, replyText, v);
}

}  // namespace

// No row in this table uses fvalues, so a null there is accepted by the members that just call
// run(). This reply has '>' directly before the eight digits, so they start at position 1 instead
// of 3. If the exchange or the parsing fails, params[7] and params[8] keep their old values.
CTLIO_API uint16_t CounterIn_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kCounterIn, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadCounterMaxValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kReadMax, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetCounterMaxValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText, double value) {
  return write_value(kSetMax, params, fvalues, sendText, replyText, value);
}

CTLIO_API uint16_t ReadAlarmLimitValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kReadLimit, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetAlarmLimitValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText, double value) {
  return write_value(kSetLimit, params, fvalues, sendText, replyText, value);
}

CTLIO_API uint16_t EnableCounterAlarm_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kEnableAlarm, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DisableCounterAlarm_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kDisableAlarm, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t EnableCounterAlarm_3033D(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kEnableAlarmD, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DisableCounterAlarm_3033D(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kDisableAlarmD, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadCounterStatus_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kReadStatus, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ClearCounter_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kClear, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadOutputAlarmState_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (uint16_t st = start(params)) return st;
  Command c = cmd(params, '@');
  c.put("DI");
  Call call = call_of(params, sendText, replyText);
  Reply r = call.exchange(c, bang(8), kParameter);
  if (r.status != kOk) return r.status;
  // The three digits are converted and checked before params is touched, so a bad reply changes
  // neither result word. Positions 6 and 7 count towards the expected length but are not read.
  int alarm = from_hex_digit(r.at(3)), d4 = from_digit(r.at(4)), d5 = from_digit(r.at(5));
  if (alarm < 0 || d4 < 0 || d5 < 0) return kBadReply;
  params[7] = static_cast<uint16_t>(alarm);
  // The first digit weighs two: "10" gives 2, "01" gives 1 and "11" gives 3.
  params[8] = static_cast<uint16_t>(2 * d4 + d5);
  return kOk;
}

CTLIO_API uint16_t SetInputSignalMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kSetInputMode, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadInputSignalMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kReadInputMode, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t PresetCounterValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText, double value) {
  return write_value(kPreset, params, fvalues, sendText, replyText, value);
}

CTLIO_API uint16_t ReadPresetCounterValue_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kReadPreset, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t StartCounting_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kStart, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetModuleMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kSetModuleMode, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadModuleMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kReadModuleMode, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetLevelVolt_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (uint16_t st = start(params)) return st;
  if (fvalues == nullptr) return kParameter;
  float v = fvalues[0];
  // NaN has to be caught here, since it would pass both range comparisons below.
  if (v != v) return kValueRange;
  if (v > 5.0f) return kOverRange;
  if (v < 0.0f) return kUnderRange;
  auto f = to_fixed(v, 1);
  // The command has room for one integer digit, and the indexing below relies on there being
  // exactly one.
  if (!f || f->integer.size() != 1) return kOverRange;
  Command c = cmd(params, '$');
  // 2.4 with params[5] nonzero is sent as "1H24", without a decimal point. Any nonzero word
  // selects 'H'; unlike the table rows, no limit of 1 applies.
  c.put('1').put(params[5] != 0 ? 'H' : 'L').put(f->integer[0]).put(f->fraction[0]);
  return acknowledge(params, sendText, replyText, c, kValueRange);
}

CTLIO_API uint16_t ReadLevelVolt_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (uint16_t st = start(params)) return st;
  if (fvalues == nullptr) return kParameter;
  Command c = cmd(params, '$');
  c.put('1').put(params[5] != 0 ? 'H' : 'L');
  Call call = call_of(params, sendText, replyText);
  Reply r = call.exchange(c, bang(5), kParameter);
  if (r.status != kOk) return r.status;
  int units = from_digit(r.at(3)), tenths = from_digit(r.at(4));
  if (units < 0 || tenths < 0) return kBadReply;
  // The inverse of the setter's two digits: "24" gives 2 + 0.1 * 4 = 2.4.
  fvalues[0] = static_cast<float>(units) + 0.1f * static_cast<float>(tenths);
  return kOk;
}

CTLIO_API uint16_t SetMinSignalWidth_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText, uint32_t width) {
  uint16_t st;
  if (select(dialect(), Member(&kSetWidth, 1), params, fvalues, st) == nullptr) return st;
  // Tested after select(), so a wrong module or counter is reported first. The five-digit field
  // alone would let values up to 99999 through.
  if (width > 65535) return kCounterValue;
  return run_row(dialect(), kSetWidth, params, fvalues, sendText, replyText, width);
}

CTLIO_API uint16_t ReadMinSignalWidth_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kReadWidth, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetGateMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kSetGate, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadGateMode_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kReadGate, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DataToLED_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (uint16_t st = start(params)) return st;
  if (fvalues == nullptr) return kParameter;
  float v = fvalues[0];
  if (v != v) return kValueRange;
  if (v > 19999.0f) return kOverRange;
  // Zero is refused together with the negative values.
  if (v <= 0.0f) return kUnderRange;
  // Fewer decimals as the integer part grows, to suit six characters including the point: 12.5
  // gets three ("12.500"), 150.25 gets two ("150.25"). The comparisons are strict, so exactly 10
  // still gets four decimals and comes to seven characters, which the cut below shortens.
  int decimals = v > 10000 ? 1 : v > 1000 ? 1 : v > 100 ? 2 : v > 10 ? 3 : v > 1 ? 4 : 5;
  auto text = fixed_field(v, 6, decimals, false, false);
  if (!text) return kValueRange;
  // The display shows six characters; only trailing decimals are dropped.
  Command c = cmd(params, '$');
  c.put('9').put(part(*text, 0, 6));
  return acknowledge(params, sendText, replyText, c, kValueRange);
}

// The command is sent to the module at params[1], while params[7] travels inside it as the first
// field.
CTLIO_API uint16_t SetConfiguration_3033(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  // These ranges are tested before the module code, so an out-of-range word returns 13 even for
  // another module; in the other members the code comes first.
  if (params[1] > 255 || params[7] > 255 || params[8] > 1 || params[9] < 3 || params[9] > 10)
    return kParameter;
  if (params[2] != kCounterModule) return kCodeUnsupported;
  // params[10] = 1 and params[5] = 2 give 4 * 18 = 72, sent as "48". An inner sum of 63 gives 252,
  // the largest multiple of four that fits two hex digits.
  uint32_t format = (4u * (16u * params[10] + params[5])) & 0xFFFF;
  // Every field is two digits on the module; a wider one is not a configuration.
  if (format > 0xFF) return kParameter;
  Command c = cmd(params, '%');
  // With params[7] = 2, params[8] = 0, params[9] = 6 and format 0x48, the text after the address
  // is "02500648". The order of the four fields is part of the command.
  c.hex(params[7], 2).hex(params[8] == 0 ? 0x50 : 0x51, 2).hex(params[9], 2).hex(format, 2);
  return acknowledge(params, sendText, replyText, c, kParameter);
}
