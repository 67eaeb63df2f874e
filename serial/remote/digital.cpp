// serial/remote/digital.cpp: digital output and input members of the
// remote-module family.
#include <algorithm>

#include "ctlio/remote.h"
#include "serial/remote/digital.h"
#include "serial/remote/family.h"

using namespace ctlio::serial::remote;
using namespace ctlio::serial::remote::table;

namespace ctlio::serial::remote {

// Output modules: the value limit and the digits of the "@AA" command.
constexpr OutputForm kOutputs[] = {
    {0x3071, 0x1FFF, 4}, {0x3019, 0xFFFF, 4}, {0x3039, 0xFFFF, 4}, {0x3059, 0xFF, 2},
    {0x3024, 0xFF, 2},   {0x3064, 0xFF, 2},   {0x3096, 0xF, 1},    {0x3023, 0xFFF, 4},
    {0x3070, 0x7, 1},    {0x3041, 0x1F, 2},   {0x3015, 0x7F, 2},   {0x3005, 0x7F, 2},
};

const OutputForm* output_form(uint16_t code) {
  for (const auto& f : kOutputs)
    if (f.code == code) return &f;
  return nullptr;
}

}  // namespace ctlio::serial::remote

namespace {

// Input modules: which reply digits carry the inputs and their mask, and
// the largest counter channel.
enum class Digits { All4, Low2, High2 };
struct InputForm {
  uint16_t code;
  Digits digits;
  uint16_t mask;
  int last_counter;
};
constexpr InputForm kInputs[] = {
    {0x3073, Digits::All4, 0x3FFF, 13}, {0x3059, Digits::All4, 0xF, 3},    {0x3041, Digits::All4, 0xF, 3},
    {0x3024, Digits::Low2, 0x7F, 6},    {0x3078, Digits::All4, 0xFFFF, 15}, {0x3080, Digits::High2, 0xFF, 7},
    {0x3074, Digits::All4, 0xFFFF, 15}, {0x3064, Digits::Low2, 0xFF, 7},   {0x3035, Digits::High2, 0xFF, 7},
    {0x3070, Digits::Low2, 0xFF, 7},    {0x3096, Digits::Low2, 0xF, 3},
};

const InputForm* input_form(uint16_t code) {
  for (const auto& f : kInputs)
    if (f.code == code) return &f;
  return nullptr;
}

// The inputs out of a "!dddd00" reply.
std::optional<uint32_t> input_value(std::string_view data, const InputForm& f) {
  auto v = f.digits == Digits::All4 ? parse_hex(part(data, 1, 4))
           : f.digits == Digits::Low2 ? parse_hex(part(data, 3, 2))
                                      : parse_hex(part(data, 1, 2));
  if (!v) return std::nullopt;
  return *v & f.mask;
}

// ---- the command table.
constexpr Code k3067[] = {{0x3067}};
constexpr Row kOut3067{k3067, {Limit{5, 3, kValueRange}}, '@', {text("DO"), choice(7, '1', '0'), digit(5)}, bang(3), {},
                       kValueRange};
constexpr Row kClearLatch{{}, {}, '$', {text("C")}, bang(3)};

template <class Word>
uint16_t counter_command(Word* params, char* sendText, char* replyText, char letter_prefix, Expect expect,
                         Reply& out) {
  Call call = call_of(params, sendText, replyText);
  const InputForm* f = input_form(call.link().code);
  if (f == nullptr) return kCodeUnsupported;
  if (params[5] > static_cast<Word>(f->last_counter)) return kDiCounterChannel;
  Command c(letter_prefix == '#' ? '#' : '$', call.link().address);
  if (letter_prefix == 'C') c.put('C');
  c.hex(static_cast<uint32_t>(params[5]), 1);
  out = call.exchange(c, expect, kDiCounterChannel);
  return out.status;
}

}  // namespace

CTLIO_API uint16_t DigitalOut(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  uint16_t code = call.link().code, v = params[5];
  Command c('@', call.link().address);
  Expect expect = gt(1);
  if (code == 0x3083) {
    if (v > 63) return kValueRange;
    c.put("DO").hex(v, 2);
    expect = bang(3);
  } else if (one_of(code, {0x3007, 0x3020, 0x3085, 0x3033})) {
    if (v > 3) return kValueRange;
    c.put("DO0").digit(v);
    expect = bang(3);
  } else if (const OutputForm* f = output_form(code)) {
    // The module takes as many bits as it has outputs; higher bits are dropped.
    c.hex(v & f->mask, f->digits);
  } else {
    return kCodeUnsupported;
  }
  return call.exchange(c, expect, kValueRange).status;
}

CTLIO_API uint16_t DigitalBitOut(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  uint16_t bit = params[7], value = params[8];
  if (value > 1) return kValueRange;
  Call call = call_of(params, sendText, replyText);
  uint16_t code = call.link().code;
  const OutputForm* f = output_form(code);
  if (f == nullptr || one_of(code, {0x3039})) return kCodeUnsupported;
  int bits = 0;
  for (uint32_t m = f->mask; m != 0; m >>= 1) ++bits;
  if (bit >= bits) return kValueRange;
  Command c('#', call.link().address);
  if (code == 0x3071 || code == 0x3019)
    c.put(bit < 8 ? 'A' : 'B').digit(bit % 8);
  else
    c.put('1').zero_plus(bit);  // bits 10 and 11 travel as ':' and ';'
  c.put('0').digit(value);
  return call.exchange(c, gt(1), kValueRange).status;
}

CTLIO_API uint16_t DigitalOut_3067(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kOut3067, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DigitalOutReadBack(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  const OutputForm* f = output_form(call.link().code);
  if (f == nullptr) return kCodeUnsupported;
  Command c('$', call.link().address);
  c.put('6');
  Reply r = call.exchange(c, bang(7), kParameter);
  params[5] = 0;
  if (r.status != kOk) return r.status;
  auto v = parse_hex(part(r.data, 1, f->digits == 4 ? 4 : 2));
  if (!v) return kBadReply;
  params[5] = static_cast<uint16_t>(*v);
  return kOk;
}

CTLIO_API uint16_t DigitalIn(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  uint16_t code = call.link().code;
  Command c('@', call.link().address);
  if (one_of(code, {0x3007, 0x3020, 0x3085, 0x3067})) {
    c.put("DI");
    Reply r = call.exchange(c, bang(8), kParameter);
    params[5] = 0;
    if (r.status != kOk) return r.status;
    int d = from_hex_digit(r.at(7));
    if (d < 0) return kBadReply;
    params[5] = static_cast<uint16_t>(d);
    return kOk;
  }
  const InputForm* f = input_form(code);
  if (f == nullptr) return kCodeUnsupported;
  c = Command('$', call.link().address);
  c.put('6');
  Reply r = call.exchange(c, bang(7), kParameter);
  params[5] = 0;
  if (r.status != kOk) return r.status;
  auto v = input_value(r.data, *f);
  if (!v) return kBadReply;
  params[5] = static_cast<uint16_t>(*v);
  return kOk;
}

CTLIO_API uint16_t DigitalInCounterRead(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  Reply r;
  if (uint16_t st = counter_command(params, sendText, replyText, '#', bang(8), r); st != kOk) return st;
  auto v = parse_digits(part(r.data, 3, 5));
  if (!v || *v > 0xFFFF) return kBadReply;
  params[7] = static_cast<uint16_t>(*v);
  return kOk;
}

CTLIO_API uint16_t ClearDigitalInCounter(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  Reply r;
  return counter_command(params, sendText, replyText, 'C', bang(3), r);
}

CTLIO_API uint16_t DigitalInLatch(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  const InputForm* f = input_form(call.link().code);
  if (f == nullptr) return kCodeUnsupported;
  Command c('$', call.link().address);
  c.put(params[5] != 0 ? "L1" : "L0");
  Reply r = call.exchange(c, bang(7), kParameter);
  if (r.status != kOk) return r.status;
  auto v = input_value(r.data, *f);
  if (!v) return kBadReply;
  params[7] = *v;
  return kOk;
}

CTLIO_API uint16_t ClearDigitalInLatch(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kClearLatch, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t NetworkDigitalIn(uint16_t port, uint16_t count, uint16_t timeout, uint16_t* addresses, uint16_t* codes, uint16_t* unused, uint16_t* checksums, uint16_t* values) {
  (void)unused;
  if (count == 0) return kOk;
  if (!addresses || !codes || !checksums || !values) return kExchangeFailed;
  for (size_t i = 0; i < count; ++i) {
    uint16_t params[8] = {port, addresses[i], codes[i], checksums[i], timeout, 0, 0, 0};
    if (DigitalIn(params, nullptr, nullptr, nullptr) != kOk) return kExchangeFailed;
    values[i] = params[5];
  }
  return kOk;
}
