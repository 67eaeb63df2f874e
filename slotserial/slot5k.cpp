// slotserial/slot5k.cpp: serial I/O modules in the controller's slots. The
// slot travels inside the command ('S' and one digit after the address).
#include <algorithm>
#include <array>

#include "ctlio/slotserial.h"
#include "slotserial/common.h"

using namespace ctlio::serial::remote;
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
uint32_t code_of(const uint32_t* params) { return params[2] & 0xFFFF; }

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

// ---- analog input modules.
constexpr Channels kInputs[] = {{0x5030, 3}, {0x5099, 7}, {0x5046, 7}, {0x6099, 7}, {0x5075, 3}};
constexpr Channels kInputsFsr[] = {{0x5030, 3}, {0x5099, 7}, {0x5046, 7}, {0x6099, 7}};

uint16_t read_decimal(std::span<const Channels> table, uint32_t* params, float* fvalues, char* s, char* r) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  if (uint16_t st = check(table, params); st != kOk) return st;
  char lead = code_of(params) == 0x5075 ? '$' : '#';
  Call call = call_of(params, s, r);
  return read_ranged_decimal(call, channel_head(lead, params), kValueRange, fvalues);
}

// ---- analog output modules.
constexpr Channels kOutputs[] = {{0x5040, 1}, {0x5081, 1}, {0x5086, 3}, {0x6086, 3}};
// ---- alarms.
constexpr Channels kAlarmConnect[] = {{0x5030, 3}, {0x5099, 7}, {0x5046, 7}, {0x6099, 7}};
constexpr Channels kAlarmRead[] = {{0x5030, 3}, {0x5075, 3}, {0x5099, 7}, {0x5046, 7}, {0x6099, 7}};
constexpr Channels kAlarmSet[] = {{0x5030, 3}, {0x5099, 7}, {0x6099, 7}, {0x5046, 6}};
constexpr Channels kAlarmLimitRead[] = {{0x4046, 7}, {0x5099, 7}, {0x5046, 7},
                                        {0x6099, 7}, {0x5030, 3}, {0x5075, 3}};
constexpr Channels kLatchAlarm[] = {{0x4030, 3}, {0x5030, 3}, {0x4046, 6}, {0x5046, 6}, {0x5099, 7}, {0x6099, 7}};

// One acknowledged command ('!' AA) of a channel member.
template <class Build>
uint16_t acknowledged(std::span<const Channels> table, uint32_t* params, char* s, char* r, Build build) {
  if (params == nullptr) return kParameter;
  if (uint16_t st = check(table, params); st != kOk) return st;
  Command c = channel_head('$', params);
  if (uint16_t st = build(c); st != kOk) return st;
  Call call = call_of(params, s, r);
  return call.exchange(c, bang(3), kValueRange).status;
}

// ---- digital modules.
enum class Out { None, Hash, HashZero, At };
struct Digital {
  uint32_t code;
  Out out;
  int out_digits;      // hex digits of the output data
  int out_bits;        // bits the outputs have
  int largest_bit;     // -1: no bit output
  int readback;        // hex digits of the read-back field at index 3; 0: none
  int in_at, in_digits;        // input field of the "$AASs6" reply; 0 digits: none
  int latch_at, latch_digits;  // latched field of the "$AASsL" reply
  int counter_largest;         // -1: no input counters
  bool clears;         // counters and latches can be cleared
};
constexpr Digital kDigital[] = {
    {0x5079, Out::Hash, 4, 16, 15, 4, 0, 0, 0, 0, -1, false},
    {0x5024, Out::Hash, 4, 16, 15, 4, 3, 4, 0, 0, -1, false},
    {0x5048, Out::Hash, 4, 16, 15, 4, 0, 0, 0, 0, -1, false},
    {0x5088, Out::Hash, 4, 16, 15, 4, 0, 0, 0, 0, -1, false},
    {0x5071, Out::At, 4, 16, 15, 4, 7, 4, 0, 0, -1, false},
    {0x5073, Out::At, 8, 32, 31, 8, 0, 0, 0, 0, -1, false},
    {0x6073, Out::At, 8, 32, 31, 8, 0, 0, 0, 0, -1, false},
    {0x5038, Out::Hash, 2, 8, 7, 2, 5, 2, 3, 2, 7, true},
    {0x5064, Out::Hash, 2, 8, 7, 2, 5, 2, 3, 2, 7, true},
    {0x5053, Out::Hash, 2, 8, 7, 2, 0, 0, 0, 0, -1, false},
    {0x5041, Out::Hash, 2, 8, 7, 2, 0, 0, 0, 0, -1, false},
    {0x5015, Out::Hash, 2, 8, 7, 2, 0, 0, 0, 0, -1, false},
    {0x5009, Out::Hash, 2, 8, 7, 2, 0, 0, 0, 0, -1, false},
    {0x5026, Out::Hash, 2, 8, 7, 2, 0, 0, 0, 0, -1, false},
    {0x5069, Out::Hash, 2, 8, 7, 2, 5, 2, 0, 0, -1, false},
    {0x5096, Out::Hash, 2, 6, 5, 2, 0, 0, 0, 0, -1, false},
    {0x5070, Out::HashZero, 1, 4, 3, 2, 6, 1, 4, 1, 3, true},
    {0x4070, Out::HashZero, 1, 4, -1, 2, 0, 0, 0, 0, -1, false},
    {0x4096, Out::None, 0, 0, -1, 2, 0, 0, 0, 0, -1, false},
    {0x5058, Out::None, 0, 0, -1, 0, 3, 8, 1, 8, 31, true},
    {0x6058, Out::None, 0, 0, -1, 0, 3, 8, 1, 8, 31, true},
    {0x5057, Out::None, 0, 0, -1, 0, 3, 4, 1, 4, 15, true},
    {0x5078, Out::None, 0, 0, -1, 0, 3, 4, 1, 4, 15, true},
    {0x5074, Out::None, 0, 0, -1, 0, 3, 4, 1, 4, 15, true},
    {0x5080, Out::None, 0, 0, -1, 0, 3, 2, 1, 2, 7, true},
    {0x5035, Out::None, 0, 0, -1, 0, 3, 2, 1, 2, 7, false},
};
const Digital* digital(const uint32_t* params) { return find_code(kDigital, code_of(params)); }
bool wide_status(uint32_t code) { return code == 0x5073 || code == 0x5071 || code == 0x6073; }
bool wide_inputs(uint32_t code) { return code == 0x5058 || code == 0x5071 || code == 0x6058; }
bool wide_latch(uint32_t code) { return code == 0x5058 || code == 0x6058; }

}  // namespace

CTLIO_API uint16_t AnalogIn_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return read_decimal(kInputs, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t AnalogInFsr_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return read_decimal(kInputsFsr, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t AnalogInHex_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  if (uint16_t st = check(kInputsFsr, params); st != kOk) return st;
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
  const Channels* m = find_code(kInputsFsr, code_of(params));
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
  if (params == nullptr || fvalues == nullptr) return kParameter;
  if (uint16_t st = check(kOutputs, params); st != kOk) return st;
  auto text = fixed_field(fvalues[0], 7, 3, true);
  if (!text) return kValueRange;
  Command c = channel_head('#', params);
  c.put(*text);
  Call call = call_of(params, sendText, replyText);
  return call.exchange(c, gt(1), kValueRange).status;
}

CTLIO_API uint16_t AnalogOutReadBack_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  if (uint16_t st = check(kOutputs, params); st != kOk) return st;
  Command c = channel_head('$', params);
  c.put('6');
  Call call = call_of(params, sendText, replyText);
  fvalues[0] = 0.0f;
  Reply rep = call.exchange(c, bang(), kValueRange);
  if (rep.status != kOk) return rep.status;
  auto v = rep.data.size() > 3 ? parse_decimal_exact(rep.data.substr(3)) : std::nullopt;
  if (!v) return kBadReply;
  fvalues[0] = static_cast<float>(*v);
  return kOk;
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
  (void)fvalues;
  return acknowledged(kOutputs, params, sendText, replyText, [](Command& c) {
    c.put('4');
    return kOk;
  });
}

CTLIO_API uint16_t ReadStartUpValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  if (uint16_t st = check(kOutputs, params); st != kOk) return st;
  Command c = channel_head('$', params);
  c.put('7');
  Call call = call_of(params, sendText, replyText);
  Reply rep = call.exchange(c, bang(9), kValueRange);
  if (rep.status != kOk) return rep.status;
  auto v = parse_decimal_exact(rep.data.substr(3, 6));
  if (!v) return kBadReply;
  fvalues[0] = static_cast<float>(*v);
  return kOk;
}

CTLIO_API uint16_t SetAlarmConnect_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return acknowledged(kAlarmConnect, params, sendText, replyText, [params](Command& c) {
    c.put('A').put(side(params)).put("CS");
    if (params[9] == 100) {
      c.put("*C*");
      return kOk;
    }
    // A connection names an output slot digit and an output channel digit.
    if (params[9] > 9 || params[10] > 15) return kParameter;
    c.digit(params[9]).put('C').hex(params[10], 1);
    return kOk;
  });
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
  if (params == nullptr || fvalues == nullptr) return kParameter;
  float v = fvalues[0];
  return acknowledged(kAlarmSet, params, sendText, replyText, [params, v](Command& c) {
    auto text = fixed_field(v, 7, 2, true);
    if (!text) return kValueRange;
    c.put('A').put(side(params)).put('U').put(*text);
    return kOk;
  });
}

CTLIO_API uint16_t ReadAlarmLimitValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  if (uint16_t st = check(kAlarmLimitRead, params); st != kOk) return st;
  Command c = channel_head('$', params);
  c.put('R').put(side(params)).put('U');
  Call call = call_of(params, sendText, replyText);
  Reply rep = call.exchange(c, bang(10), kValueRange);
  if (rep.status != kOk) return rep.status;
  auto v = parse_decimal_exact(rep.data.substr(3, 7));
  if (!v) return kBadReply;
  fvalues[0] = static_cast<float>(*v);
  return kOk;
}

CTLIO_API uint16_t ClearLatchAlarm_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return acknowledged(kLatchAlarm, params, sendText, replyText, [params](Command& c) {
    c.put('C').put(side(params));
    return kOk;
  });
}

CTLIO_API uint16_t ReadAlarmStatus_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  if (uint16_t st = check(kAlarmRead, params); st != kOk) return st;
  Command c = channel_head('$', params);
  c.put('S');
  Call call = call_of(params, sendText, replyText);
  Reply rep = call.exchange(c, bang(5), kValueRange);
  if (rep.status != kOk) return rep.status;
  int low = from_digit(rep.data[3]), high = from_digit(rep.data[4]);
  if (low < 0 || high < 0) return kBadReply;
  params[8] = static_cast<uint32_t>(low);
  params[9] = static_cast<uint32_t>(high);
  return kOk;
}

CTLIO_API uint16_t DigitalOut_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  const Digital* m = digital(params);
  if (m == nullptr || m->out == Out::None) return kCodeUnsupported;
  if (params[7] > 9) return kValueRange;
  uint32_t v = params[5];
  if (m->out_bits < 32 && (v >> m->out_bits) != 0) return kValueRange;
  Command c = head(m->out == Out::At ? '@' : '#', params);
  if (m->out != Out::At) c.put("00");
  if (m->out == Out::HashZero) c.put('0');
  c.hex(v, m->out_digits);
  Call call = call_of(params, sendText, replyText);
  return call.exchange(c, gt(1), kValueRange).status;
}

CTLIO_API uint16_t DigitalBitOut_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  if (params[5] > 1) return kValueRange;
  const Digital* m = digital(params);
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
  if (params == nullptr) return kParameter;
  const Digital* m = digital(params);
  if (m == nullptr || m->readback == 0) return kCodeUnsupported;
  if (params[7] > 9) return kValueRange;
  Command c = head('$', params);
  c.put('6');
  Call call = call_of(params, sendText, replyText);
  params[5] = 0;
  return read_hex_field(call, c, wide_status(m->code) ? 11 : 9, 3, m->readback, params[5]);
}

CTLIO_API uint16_t DigitalIn_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  const Digital* m = digital(params);
  if (m == nullptr || m->in_digits == 0) return kCodeUnsupported;
  if (params[7] > 9) return kValueRange;
  Command c = head('$', params);
  c.put('6');
  Call call = call_of(params, sendText, replyText);
  params[5] = 0;
  return read_hex_field(call, c, wide_inputs(m->code) ? 11 : 9, m->in_at, m->in_digits, params[5]);
}

CTLIO_API uint16_t DigitalInCounterRead_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  const Digital* m = digital(params);
  if (m == nullptr || m->counter_largest < 0) return kCodeUnsupported;
  if (params[5] > static_cast<uint32_t>(m->counter_largest)) return kDiCounterChannel;
  if (params[7] > 9) return kValueRange;
  Command c = head('#', params);
  c.put('C').hex(params[5], m->counter_largest > 15 ? 2 : 1);
  Call call = call_of(params, sendText, replyText);
  Reply rep = call.exchange(c, bang(8), kValueRange);
  if (rep.status != kOk) return rep.status;
  // The module's counters are 16-bit: a larger count is no reading.
  auto v = parse_digits(rep.data.substr(3, 5));
  if (!v || *v > 0xFFFF) return kBadReply;
  params[8] = *v;
  return kOk;
}

CTLIO_API uint16_t ClearDigitalInCounter_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  const Digital* m = digital(params);
  if (m == nullptr || m->counter_largest < 0 || !m->clears) return kCodeUnsupported;
  if (params[5] > static_cast<uint32_t>(m->counter_largest)) return kDiCounterChannel;
  if (params[7] > 9) return kValueRange;
  Command c = head('$', params);
  c.put('C').hex(params[5], m->counter_largest > 15 ? 2 : 1);
  Call call = call_of(params, sendText, replyText);
  return call.exchange(c, bang(3), kValueRange).status;
}

CTLIO_API uint16_t DigitalInLatch_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  const Digital* m = digital(params);
  if (m == nullptr || m->latch_digits == 0) return kCodeUnsupported;
  if (params[7] > 9) return kValueRange;
  Command c = head('$', params);
  c.put('L').put(params[5] != 0 ? '1' : '0');
  Call call = call_of(params, sendText, replyText);
  return read_hex_field(call, c, wide_latch(m->code) ? 9 : 7, m->latch_at, m->latch_digits, params[8]);
}

CTLIO_API uint16_t ClearDigitalInLatch_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  const Digital* m = digital(params);
  if (m == nullptr || !m->clears) return kCodeUnsupported;
  if (params[7] > 9) return kValueRange;
  Command c = head('$', params);
  c.put('C');
  Call call = call_of(params, sendText, replyText);
  return call.exchange(c, bang(3), kValueRange).status;
}
