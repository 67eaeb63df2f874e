// slotserial/slot5k.cpp: serial I/O modules in the controller's slots. The
// slot travels inside the command ('S' and one digit after the address).
#include <algorithm>
#include <array>
#include <initializer_list>

#include "ctlio/slotserial.h"
#include "slotserial/common.h"
#include "slotserial/twins.h"

using namespace ctlio::serial::remote;
using namespace ctlio::serial::remote::table;
using namespace ctlio::slotserial;

namespace {

// Sized for the exchange limit, so no reply can overrun them.
std::array<char, kReplyCapacity> szCmd5K{};
std::array<char, kReplyCapacity> szRec5K{};
const Family kFamily{szCmd5K, szRec5K, kEchoCapacity};

Call call_of(const uint32_t* params, char* send_text, char* reply_text) {
  return Call(kFamily, link_of(params), send_text, reply_text);
}

// Module codes are compared as 16-bit values in this family.
constexpr uint32_t kCodeMask = 0xFFFF;
uint32_t code_of(const uint32_t* params) { return params[2] & kCodeMask; }

// Code, channel and slot checks of a channel member; 0 when all pass.
uint16_t check(std::span<const Channels> table, const uint32_t* params) {
  const Channels* m = find_code(table, code_of(params));
  if (m == nullptr) return kCodeUnsupported;
  if (params[5] > m->largest) return kChannelRange;
  if (params[7] > 9) return kValueRange;  // one slot digit
  return kOk;
}

// lead AA 'S' s
Command head(char lead, const uint32_t* params) {
  Command c(lead, static_cast<uint8_t>(params[1]));
  c.put('S').digit(params[7]);
  return c;
}
// lead AA 'S' s 'C' c
Command channel_head(char lead, const uint32_t* params) {
  Command c = head(lead, params);
  c.put('C').digit(params[5]);
  return c;
}
char side(const uint32_t* params) { return params[8] != 0 ? 'H' : 'L'; }

// ---- module codes and their largest channels.
constexpr Channels kInputsHash[] = {{0x5030, 3}, {0x5099, 7}, {0x5046, 7}, {0x6099, 7}};
constexpr Channels kInputsDollar[] = {{0x5075, 3}};
constexpr Channels kOutputs[] = {{0x5040, 1}, {0x5081, 1}, {0x5086, 3}, {0x6086, 3}};
constexpr Channels kAlarmConnect[] = {{0x5030, 3}, {0x5099, 7}, {0x5046, 7}, {0x6099, 7}};
constexpr Channels kAlarmRead[] = {{0x5030, 3}, {0x5075, 3}, {0x5099, 7}, {0x5046, 7}, {0x6099, 7}};
constexpr Channels kAlarmSet[] = {{0x5030, 3}, {0x5099, 7}, {0x6099, 7}, {0x5046, 6}};
constexpr Channels kAlarmLimitRead[] = {{0x4046, 7}, {0x5099, 7}, {0x5046, 7},
                                        {0x6099, 7}, {0x5030, 3}, {0x5075, 3}};
constexpr Channels kLatchAlarm[] = {{0x4030, 3}, {0x5030, 3}, {0x4046, 6}, {0x5046, 6}, {0x5099, 7}, {0x6099, 7}};

// A channel member's row: lead AA 'S' s 'C' c, then `tail`; the channel
// (18) and the slot digit (4) are checked.
constexpr Row channel_row(std::span<const Channels> codes, char lead, std::initializer_list<Field> tail, Expect reply,
                          Result result = {}) {
  Row row{codes, {Limit{5, kCodeLargest, kChannelRange}, Limit{7, 9, kValueRange}}, lead,
          {text("S"), digit(7), text("C"), digit(5)}, reply, result, kValueRange};
  for (const Field& f : tail) append(row, f);
  return row;
}
constexpr Field kSide = choice(8, 'H', 'L');

// ---- the command table.
constexpr Row kAnalogIn[] = {
    channel_row(kInputsHash, '#', {}, gt(), ranged_to(0)),
    channel_row(kInputsDollar, '$', {}, gt(), ranged_to(0)),
};
constexpr Row kAnalogInFsr = channel_row(kInputsHash, '#', {}, gt(), ranged_to(0));
constexpr Row kAnalogOut = channel_row(kOutputs, '#', {fixed(0, 7, 3, true)}, gt(1));
constexpr Row kAnalogOutReadBack = channel_row(kOutputs, '$', {text("6")}, bang(), cleared(decimal_to(0, 3)));
constexpr Row kSetStartUp = channel_row(kOutputs, '$', {text("4")}, bang(3));
constexpr Row kReadStartUp = channel_row(kOutputs, '$', {text("7")}, bang(9), decimal_to(0, 3, 6));
constexpr Row kSetAlarmLimit =
    channel_row(kAlarmSet, '$', {text("A"), kSide, text("U"), fixed(0, 7, 2, true)}, bang(3));
constexpr Row kReadAlarmLimit =
    channel_row(kAlarmLimitRead, '$', {text("R"), kSide, text("U")}, bang(10), decimal_to(0, 3, 7));
constexpr Row kClearLatchAlarm = channel_row(kLatchAlarm, '$', {text("C"), kSide}, bang(3));
constexpr Row kReadAlarmStatus = channel_row(kAlarmRead, '$', {text("S")}, bang(5), digits_to(8, 3, 2));

// ---- digital modules: output form, bits, the fields of the "$AASs6" and
// "$AASsL" replies and their lengths, input counters.
constexpr Digital kDigital[] = {
    {0x5079, Out::Hash, 4, 16, 15, {3, 4}, {}, {}, 9, 7, -1, false},
    {0x5024, Out::Hash, 4, 16, 15, {3, 4}, {3, 4}, {}, 9, 7, -1, false},
    {0x5048, Out::Hash, 4, 16, 15, {3, 4}, {}, {}, 9, 7, -1, false},
    {0x5088, Out::Hash, 4, 16, 15, {3, 4}, {}, {}, 9, 7, -1, false},
    {0x5071, Out::At, 4, 16, 15, {3, 4}, {7, 4}, {}, 11, 7, -1, false},
    {0x5073, Out::At, 8, 32, 31, {3, 8}, {}, {}, 11, 7, -1, false},
    {0x6073, Out::At, 8, 32, 31, {3, 8}, {}, {}, 11, 7, -1, false},
    {0x5038, Out::Hash, 2, 8, 7, {3, 2}, {5, 2}, {3, 2}, 9, 7, 7, true},
    {0x5064, Out::Hash, 2, 8, 7, {3, 2}, {5, 2}, {3, 2}, 9, 7, 7, true},
    {0x5053, Out::Hash, 2, 8, 7, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5041, Out::Hash, 2, 8, 7, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5015, Out::Hash, 2, 8, 7, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5009, Out::Hash, 2, 8, 7, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5026, Out::Hash, 2, 8, 7, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5069, Out::Hash, 2, 8, 7, {3, 2}, {5, 2}, {}, 9, 7, -1, false},
    {0x5096, Out::Hash, 2, 6, 5, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5070, Out::HashZero, 1, 4, 3, {3, 2}, {6, 1}, {4, 1}, 9, 7, 3, true},
    {0x4070, Out::HashZero, 1, 4, -1, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x4096, Out::None, 0, 0, -1, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5058, Out::None, 0, 0, -1, {}, {3, 8}, {1, 8}, 11, 9, 31, true},
    {0x6058, Out::None, 0, 0, -1, {}, {3, 8}, {1, 8}, 11, 9, 31, true},
    {0x5057, Out::None, 0, 0, -1, {}, {3, 4}, {1, 4}, 9, 7, 15, true},
    {0x5078, Out::None, 0, 0, -1, {}, {3, 4}, {1, 4}, 9, 7, 15, true},
    {0x5074, Out::None, 0, 0, -1, {}, {3, 4}, {1, 4}, 9, 7, 15, true},
    {0x5080, Out::None, 0, 0, -1, {}, {3, 2}, {1, 2}, 9, 7, 7, true},
    {0x5035, Out::None, 0, 0, -1, {}, {3, 2}, {1, 2}, 9, 7, 7, false},
};

// The twin's differences for the shared digital members.
const Twin kTwin{{kFamily, kCodeMask}, true, 8, kDigital};

}  // namespace

CTLIO_API uint16_t AnalogIn_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kAnalogIn, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t AnalogInFsr_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kAnalogInFsr, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t AnalogInHex_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  if (uint16_t st = check(kInputsHash, params); st != kOk) return st;
  Call call = call_of(params, sendText, replyText);
  fvalues[0] = 0.0f;
  Reply rep = call.exchange(channel_head('#', params), gt(5), kValueRange);
  if (rep.status != kOk) return rep.status;
  auto v = parse_hex_at(rep.data, 1, 4);
  if (!v) return kBadReply;
  params[8] = *v;
  if (*v == 0x8000) return kUnderRange;
  if (*v == 0x7FFF) return kOverRange;
  return kOk;
}

CTLIO_API uint16_t AnalogInAll_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  const Channels* m = find_code(kInputsHash, code_of(params));
  if (m == nullptr) return kCodeUnsupported;
  if (params[7] > 9) return kValueRange;
  const size_t n = m->largest + 1, fields = 1 + 7 * n;
  Call call = call_of(params, sendText, replyText);
  Reply rep = call.exchange(head('#', params), gt(), kValueRange);
  if (rep.status != kOk) return rep.status;
  // Eight (or four) 7-character fields; the module may add one character.
  if (rep.data.size() != fields && rep.data.size() != fields + 1) return kBadReply;
  std::array<float, 8> v{};
  for (size_t k = 0; k < n; ++k) {
    auto x = parse_decimal_exact(rep.data.substr(1 + 7 * k, 7));
    if (!x) return kBadReply;
    v[k] = static_cast<float>(*x);
  }
  std::copy_n(v.begin(), n, fvalues);
  return kOk;
}

CTLIO_API uint16_t AnalogOut_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kAnalogOut, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t AnalogOutReadBack_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kAnalogOutReadBack, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadConfigurationStatus_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  if (uint16_t st = check(kOutputs, params); st != kOk) return st;
  Command c = channel_head('$', params);
  c.put('B');
  Call call = call_of(params, sendText, replyText);
  Reply rep = call.exchange(c, bang(7), kValueRange);
  if (rep.status != kOk) return rep.status;
  auto range = parse_hex_at(rep.data, 3, 2), format = parse_hex_at(rep.data, 5, 2);
  if (!range || !format) return kBadReply;
  params[8] = *range;
  params[9] = *format >> 2;
  return kOk;
}

CTLIO_API uint16_t SetStartUpValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kSetStartUp, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadStartUpValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kReadStartUp, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetAlarmConnect_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  if (uint16_t st = check(kAlarmConnect, params); st != kOk) return st;
  Command c = channel_head('$', params);
  c.put('A').put(side(params)).put("CS");
  if (params[9] == 100) {
    c.put("*C*");
  } else {
    // A connection names an output slot digit and an output channel digit.
    if (params[9] > 9 || params[10] > 15) return kParameter;
    c.digit(params[9]).put('C').hex(params[10], 1);
  }
  Call call = call_of(params, sendText, replyText);
  return call.exchange(c, bang(3), kValueRange).status;
}

CTLIO_API uint16_t ReadAlarmMode_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  if (uint16_t st = check(kAlarmRead, params); st != kOk) return st;
  Command c = channel_head('$', params);
  c.put('A').put(side(params));
  Call call = call_of(params, sendText, replyText);
  Reply rep = call.exchange(c, bang(4), kValueRange);
  if (rep.status != kOk) return rep.status;
  switch (rep.data[3]) {
    case 'D': params[9] = 0; return kOk;
    case 'M': params[9] = 1; return kOk;
    case 'L': params[9] = 2; return kOk;
    default: return kBadReply;
  }
}

CTLIO_API uint16_t SetAlarmMode_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  if (uint16_t st = check(kAlarmSet, params); st != kOk) return st;
  // Only the low and high alarms and three modes exist.
  if (params[8] > 1 || params[9] > 2) return kParameter;
  Call call = call_of(params, sendText, replyText);
  Command enable = channel_head('$', params);
  enable.put('A').put(side(params)).put('E').put(params[9] != 0 ? 'E' : 'D');
  Reply first = call.exchange(enable, bang(3), kValueRange, false);
  if (first.status == kBadReply) return kBadReply;
  if (first.status != kOk) return kEnableFailed;
  Command mode = channel_head('$', params);
  mode.put('A').put(side(params)).put("DML"[params[9]]);
  return call.exchange(mode, bang(3), kValueRange).status;
}

CTLIO_API uint16_t SetAlarmLimitValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kSetAlarmLimit, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadAlarmLimitValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kReadAlarmLimit, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ClearLatchAlarm_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kClearLatchAlarm, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadAlarmStatus_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kReadAlarmStatus, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DigitalOut_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return digital_out(kTwin, params, sendText, replyText);
}

CTLIO_API uint16_t DigitalBitOut_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  if (params[5] > 1) return kValueRange;
  const Digital* m = digital_module(kTwin, params);
  if (m == nullptr || m->largest_bit < 0) return kCodeUnsupported;
  if (params[8] > static_cast<uint32_t>(m->largest_bit)) return kChannelRange;
  if (params[7] > 9) return kValueRange;
  Command c;
  if (m->out == Out::At) {
    c = head('@', params);
    c.put("SC").hex(params[8], 2).hex(params[5], 1);
  } else {
    c = head('#', params);
    c.put('1').hex(params[8], 1).put('0').hex(params[5], 1);
  }
  Call call = call_of(params, sendText, replyText);
  return call.exchange(c, gt(1), kValueRange).status;
}

CTLIO_API uint16_t DigitalOutReadBack_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return digital_out_read_back(kTwin, params, sendText, replyText);
}

CTLIO_API uint16_t DigitalIn_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return digital_in(kTwin, params, sendText, replyText);
}

CTLIO_API uint16_t DigitalInCounterRead_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return digital_in_counter_read(kTwin, params, sendText, replyText);
}

CTLIO_API uint16_t ClearDigitalInCounter_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return clear_digital_in_counter(kTwin, params, sendText, replyText);
}

CTLIO_API uint16_t DigitalInLatch_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return digital_in_latch(kTwin, params, sendText, replyText);
}

CTLIO_API uint16_t ClearDigitalInLatch_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr) return kParameter;
  const Digital* m = digital_module(kTwin, params);
  if (m == nullptr || !m->clears) return kCodeUnsupported;
  Row row = addressed(kTwin, '$');
  append(row, text("C"));
  row.reply = bang(3);
  return run(kTwin.dialect, row, params, fvalues, sendText, replyText);
}
