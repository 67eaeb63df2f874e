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

// Codes match exactly, with no range or family fallback, so null means the module has no plain
// output command. The result points into the constant table above and stays valid for the whole
// run.
const OutputForm* output_form(uint16_t code) {
  for (const auto& f : kOutputs)
    if (f.code == code) return &f;
  return nullptr;
}

}  // namespace ctlio::serial::remote

namespace {

// Input modules: where the "$AA6" and "$AAL" replies carry the inputs
// (first character and hex digits), their mask, and the largest counter
// channel.
struct InputForm {
  uint16_t code;
  uint8_t at, digits;
  uint16_t mask;
  uint8_t last_counter;
};
// Each last_counter is the index of the highest bit set in mask: 0x3FFF has 14 inputs, so its
// channels end at 13. Keep the two in step when adding a row. As an example of the placing, 0x3024
// has its two digits at character 3, and "FF" there becomes 0x7F under its mask.
constexpr InputForm kInputs[] = {
    {0x3073, 1, 4, 0x3FFF, 13}, {0x3059, 1, 4, 0xF, 3},  {0x3041, 1, 4, 0xF, 3},    {0x3024, 3, 2, 0x7F, 6},
    {0x3078, 1, 4, 0xFFFF, 15}, {0x3080, 1, 2, 0xFF, 7}, {0x3074, 1, 4, 0xFFFF, 15}, {0x3064, 3, 2, 0xFF, 7},
    {0x3035, 1, 2, 0xFF, 7},    {0x3070, 3, 2, 0xFF, 7}, {0x3096, 3, 2, 0xF, 3},
};

// Params words of the 32-bit members carry the code in their low 16 bits.
template <class Word>
const InputForm* input_form(const Word* params) {
  return find_code(kInputs, static_cast<uint16_t>(params[2]));
}
constexpr Output inputs_to(const InputForm& f, uint8_t word) { return hex_to(word, f.at, f.digits, 1, f.mask); }

// ---- the command table.
constexpr Code k3067[] = {{0x3067}};
// DigitalIn tests these codes before it searches kInputs, which holds none of the four.
constexpr Code kAlarmInputs[] = {{0x3007}, {0x3020}, {0x3085}, {0x3067}};
constexpr Row kOut3067{k3067, {Limit{5, 3, kValueRange}}, '@', {text("DO"), choice(7, '1', '0'), digit(5)}, bang(3), {},
                       kValueRange};
constexpr Row kAlarmModuleInputs{kAlarmInputs, {}, '@', {text("DI")}, bang(8), cleared(hex_digit_to(5, 7))};
constexpr Row kClearLatch{{}, {}, '$', {text("C")}, bang(3)};

// The input-counter commands of the module's counter channel params[5]:
// "#AA" + channel to read, "$AAC" + channel to clear.
template <class Word>
uint16_t counter_command(Word* params, char* sendText, char* replyText, bool clear) {
  // This test has to come first, since the form lookup already reads params[2].
  if (params == nullptr) return kParameter;
  const InputForm* f = input_form(params);
  if (f == nullptr) return kCodeUnsupported;
  // The row is built on each call because the channel limit depends on the module: 0x3073 takes
  // channel 13 but answers 14 with kDiCounterChannel. A read stores its count in params[7], taken
  // from the five characters at position 3, which is why it asks for a reply of 8 where a clear
  // asks for 3.
  Row row{{}, {Limit{5, f->last_counter, kDiCounterChannel}}, clear ? '$' : '#', {}, bang(clear ? 3 : 8),
          clear ? Output{} : count16_to(7, 3, 5), kDiCounterChannel};
  // The pieces go out in the order they are appended, so the "C" must be added before the channel.
  // The channel is a single hex digit, which is enough for the largest one, 15.
  if (clear) append(row, text("C"));
  append(row, hex(5, 1));
  return run(dialect(), row, params, nullptr, sendText, replyText);
}

}  // namespace

// The value in params[5] is treated differently by module. 0x3083 and the two-bit modules refuse a
// value that is too large, while the modules of the output table have it cut to their mask: 0x1A5
// sent to 0x3059 goes out as "A5". The expected reply differs as well, '!' for the first two
// groups and '>' for the table.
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
    // Two outputs give the values 0 to 3, so one digit after the fixed "DO0" is enough: 3 is sent
    // as "DO03".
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
  // The bit number and its new state are in params[7] and params[8], so the caller's array needs
  // at least nine words, more than DigitalOut reads.
  uint16_t bit = params[7], value = params[8];
  if (value > 1) return kValueRange;
  Call call = call_of(params, sendText, replyText);
  uint16_t code = call.link().code;
  const OutputForm* f = output_form(code);
  // 0x3039 is in the output table for whole-value writes, but it is refused for single bits.
  if (f == nullptr || one_of(code, {0x3039})) return kCodeUnsupported;
  int bits = 0;
  // The masks are unbroken runs of ones from bit 0, so their length is the number of outputs:
  // 0xFFF gives 12 and allows bits 0 to 11.
  for (uint32_t m = f->mask; m != 0; m >>= 1) ++bits;
  if (bit >= bits) return kValueRange;
  Command c('#', call.link().address);
  // These two modules have more than eight outputs and address them as two groups of eight: bit 12
  // of 0x3071 becomes "B4". The others use a fixed '1' and one character, so bit 5 becomes "15".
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
  if (params == nullptr) return kParameter;
  const OutputForm* f = output_form(params[2]);
  if (f == nullptr) return kCodeUnsupported;
  // Only the four-digit forms are read as four digits. The others are read as two, including those
  // whose output command has one digit, such as 0x3096.
  const Row row{{}, {}, '$', {text("6")}, bang(7), cleared(hex_to(5, 1, f->digits == 4 ? 4 : 2))};
  return run(dialect(), row, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DigitalIn(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr) return kParameter;
  if (find_code(kAlarmInputs, params[2]) != nullptr)
    return run(dialect(), kAlarmModuleInputs, params, fvalues, sendText, replyText);
  const InputForm* f = input_form(params);
  if (f == nullptr) return kCodeUnsupported;
  // The "$AA6" reply is placed by the module's form, and the masked inputs go to params[5].
  const Row row{{}, {}, '$', {text("6")}, bang(7), cleared(inputs_to(*f, 5))};
  return run(dialect(), row, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DigitalInCounterRead(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return counter_command(params, sendText, replyText, false);
}

CTLIO_API uint16_t ClearDigitalInCounter(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return counter_command(params, sendText, replyText, true);
}

CTLIO_API uint16_t DigitalInLatch(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr) return kParameter;
  const InputForm* f = input_form(params);
  if (f == nullptr) return kCodeUnsupported;
  // Here params[5] is an input that picks the character after "L", so the latched inputs are
  // stored in params[7] and not in params[5] as DigitalIn does.
  const Row row{{}, {}, '$', {text("L"), choice(5, '1', '0')}, bang(7), inputs_to(*f, 7)};
  return run(dialect(), row, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ClearDigitalInLatch(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kClearLatch, params, fvalues, sendText, replyText);
}

// Polls the modules one after another and stops at the first failure. Values already read stay in
// the array, and later entries are left untouched. Whatever went wrong, even an unsupported code,
// is reported as kExchangeFailed. A count of zero succeeds before the pointers are looked at.
CTLIO_API uint16_t NetworkDigitalIn(uint16_t port, uint16_t count, uint16_t timeout, uint16_t* addresses, uint16_t* codes, uint16_t* unused, uint16_t* checksums, uint16_t* values) {
  (void)unused;
  if (count == 0) return kOk;
  if (!addresses || !codes || !checksums || !values) return kExchangeFailed;
  for (size_t i = 0; i < count; ++i) {
    // The block follows the layout that DigitalIn expects, with the result coming back in word 5.
    // It is rebuilt for each module, so nothing carries over from the previous one.
    uint16_t params[8] = {port, addresses[i], codes[i], checksums[i], timeout, 0, 0, 0};
    if (DigitalIn(params, nullptr, nullptr, nullptr) != kOk) return kExchangeFailed;
    values[i] = params[5];
  }
  return kOk;
}
