// slotserial/twins.cpp: the members shared by the _5K and _42K twins.
#include "slotserial/twins.h"

#include "slotserial/common.h"

namespace ctlio::slotserial {

using namespace serial::remote;
using namespace serial::remote::table;

// The caller's code is cut to the twin's width first: with a mask of 0xFFFF, 0x00015079 finds
// 0x5079. params is read at once, so callers check it for null beforehand.
const Digital* digital_module(const Twin& t, const uint32_t* params) {
  return find_code(t.modules, params[2] & t.dialect.code_mask);
}

// Starts each digital command. Whatever a caller appends later follows the slot digit in the text,
// and limits appended later stand behind the slot's limit.
Row addressed(const Twin& t, char lead, std::initializer_list<Limit> first) {
  Row row;
  row.lead = lead;
  row.unfit = kValueRange;
  // These go in ahead of the slot limit so that a wrong channel is reported before a wrong slot.
  for (const Limit& l : first) append(row, l);
  if (t.slot) {
    append(row, text("S"));
    append(row, digit(7));
    // The slot is sent as a single decimal digit, so nothing above 9 fits.
    append(row, Limit{7, 9, kValueRange});
  }
  return row;
}

uint16_t digital_out(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text) {
  if (params == nullptr) return kParameter;
  const Digital* m = digital_module(t, params);
  // A module without outputs is refused with the same status as an unknown code.
  if (m == nullptr || m->out == Out::None) return kCodeUnsupported;
  Row row = addressed(t, m->out == Out::At ? '@' : '#');
  // The bound follows from the bit count: 4 bits allow 15, 6 bits allow 63. A 32-bit module is
  // skipped because shifting a 32-bit one by 32 is undefined, and every value fits anyway.
  if (m->out_bits < 32) append(row, Limit{5, (1u << m->out_bits) - 1, kValueRange});
  if (m->out == Out::Hash) append(row, text("00"));
  // The extra zero makes up for the single data digit, so the data part is four characters: value
  // 5 is sent as "0005".
  if (m->out == Out::HashZero) append(row, text("000"));
  append(row, hex(5, m->out_digits));
  row.reply = gt(1);
  return run(t.dialect, row, params, fvalues, send_text, reply_text);
}

namespace {

// A reader of one hex field, with its result cleared once the checks pass when `clear`.
uint16_t read_field(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text, Row row,
                    int length,
                    const HexField& f, uint8_t to, bool clear) {
  row.reply = bang(length);
  // Position, width and mask come from the module table, so replies with different layouts need no
  // code of their own.
  Output r = hex_to(to, f.at, f.digits, 1, f.mask);
  row.result = clear ? cleared(r) : r;
  return run(t.dialect, row, params, fvalues, send_text, reply_text);
}

// The outputs or the inputs of the "$AA6" reply into params[5], zeroed
// once the checks pass.
uint16_t read_status(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text,
                     HexField Digital::*field) {
  // The null check comes first because the module lookup reads params[2].
  if (params == nullptr) return kParameter;
  const Digital* m = digital_module(t, params);
  // The chosen field decides support, so a module can offer inputs and no read-back, or the
  // reverse.
  if (m == nullptr || (m->*field).digits == 0) return kCodeUnsupported;
  Row row = addressed(t, '$');
  append(row, text("6"));
  // The same reply can carry both fields: 0x5038 in the _5K table has outputs at 3 and inputs at
  // 5, two digits each.
  return read_field(t, params, fvalues, send_text, reply_text, row, m->status_length, m->*field, 5, true);
}

// The channel of the input-counter commands: one hex digit, two above 15.
Field counter_channel(const Digital& m) { return hex(5, m.counter_largest > 15 ? 2 : 1); }
// Callers must have refused a negative counter_largest already, since -1 would turn into the
// largest unsigned value and limit nothing.
Limit counter_limit(const Digital& m) {
  return Limit{5, static_cast<uint32_t>(m.counter_largest), kDiCounterChannel};
}

}  // namespace

uint16_t digital_out_read_back(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text) {
  return read_status(t, params, fvalues, send_text, reply_text, &Digital::readback);
}

uint16_t digital_in(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text) {
  return read_status(t, params, fvalues, send_text, reply_text, &Digital::inputs);
}

uint16_t digital_in_latch(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text) {
  if (params == nullptr) return kParameter;
  const Digital* m = digital_module(t, params);
  // Zero digits mark a module without a latch.
  if (m == nullptr || m->latch.digits == 0) return kCodeUnsupported;
  Row row = addressed(t, '$');
  append(row, text("L"));
  // params[5] selects which of the two latches is read, so it is an input here and the result goes
  // to the reading word instead.
  append(row, choice(5, '1', '0'));
  return read_field(t, params, fvalues, send_text, reply_text, row, m->latch_length, m->latch, t.reading_word, false);
}

uint16_t digital_in_counter_read(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text) {
  if (params == nullptr) return kParameter;
  const Digital* m = digital_module(t, params);
  if (m == nullptr || m->counter_largest < 0) return kCodeUnsupported;
  // The channel limit is passed as `first`, so it is checked before the slot.
  Row row = addressed(t, '#', {counter_limit(*m)});
  if (t.slot) append(row, text("C"));  // after the slot digit the channel is marked
  // Channel 12 is sent as one hex digit when the largest is 15, and as two digits with a leading
  // zero when it is 31.
  append(row, counter_channel(*m));
  // Eight characters are "!AA" and a five-digit count, which could run to 99999.
  row.reply = bang(8);
  // The module's counters are 16-bit: a larger count is no reading.
  row.result = count16_to(t.reading_word, 3, 5);
  return run(t.dialect, row, params, fvalues, send_text, reply_text);
}

uint16_t clear_digital_in_counter(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text) {
  if (params == nullptr) return kParameter;
  const Digital* m = digital_module(t, params);
  // Having counters is not enough; the clears flag must be set too.
  if (m == nullptr || m->counter_largest < 0 || !m->clears) return kCodeUnsupported;
  Row row = addressed(t, '$', {counter_limit(*m)});
  append(row, text("C"));
  // The channel is what sets this command apart from the latch clear, which ends right after "C".
  append(row, counter_channel(*m));
  row.reply = bang(3);
  return run(t.dialect, row, params, fvalues, send_text, reply_text);
}

uint16_t digital_bit_out(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  // Which words hold the bit and its value differs between the twins, so both are taken through
  // the record.
  const uint32_t bit = params[t.bit_word], value = params[t.bit_value_word];
  if (value > 1) return kValueRange;
  const Digital* m = digital_module(t, params);
  if (m == nullptr || m->largest_bit < 0) return kCodeUnsupported;
  // Checked here and not as a row limit because the group letter below is computed from the bit
  // while the row is being built.
  if (bit > static_cast<uint32_t>(m->largest_bit)) return kChannelRange;
  Row row = addressed(t, !t.bit_groups && m->out == Out::At ? '@' : '#');
  if (t.bit_groups) {
    // A letter for the group of eight, then the bit within it.
    append(row, text(std::string_view("ABCD").substr(bit / 8, 1)));
    // Bit 13 lies in group 13 / 8 = 1, letter "B", and its low three bits give 5.
    append(row, zero_plus(t.bit_word, 7));
    append(row, text("0"));
  } else if (m->out == Out::At) {
    // Two hex digits are needed because these modules can have bits above 15: bit 18 set to 1
    // reads "SC121".
    append(row, text("SC"));
    append(row, hex(t.bit_word, 2));
  } else {
    // Bit 5 set to 1 reads "1501": the marker, the bit, a zero and the value.
    append(row, text("1"));
    append(row, hex(t.bit_word, 1));
    append(row, text("0"));
  }
  append(row, hex(t.bit_value_word, 1));
  row.reply = gt(1);
  return run(t.dialect, row, params, fvalues, send_text, reply_text);
}

uint16_t clear_digital_in_latch(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text) {
  if (params == nullptr) return kParameter;
  // The twin that accepts any code skips the table lookup altogether.
  if (!t.latch_any_code) {
    const Digital* m = digital_module(t, params);
    if (m == nullptr || !m->clears) return kCodeUnsupported;
  }
  Row row = addressed(t, '$');
  append(row, text("C"));
  row.reply = bang(3);
  return run(t.dialect, row, params, fvalues, send_text, reply_text);
}

uint16_t analog_in_hex(const Twin& t, const Row& row, uint32_t* params, float* fvalues, char* send_text,
                       char* reply_text) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  uint16_t status;
  if (select(t.dialect, Member(&row, 1), params, fvalues, status) == nullptr) return status;
  // Cleared after the checks and before the exchange, so a refused request leaves it alone and a
  // failed exchange leaves zero.
  fvalues[0] = 0.0f;
  Reply rep = exchange_row(t.dialect, row, params, fvalues, send_text, reply_text);
  if (rep.status != kOk) return rep.status;
  uint32_t& reading = params[t.reading_word];
  // The two texts are tested before the hex parse because they have six characters and would fail
  // its length test of five.
  if (t.range_texts && rep.data == ">-0000") {
    reading = 0;
    return kUnderRange;
  }
  if (t.range_texts && rep.data == ">+9999") {
    reading = 0x9999;
    return kOverRange;
  }
  auto v = rep.data.size() == 5 ? parse_hex_at(rep.data, 1, 4) : std::nullopt;
  if (!v) return kBadReply;
  // Stored before the range tests, so the caller gets the raw code along with an under-range or
  // over-range status.
  reading = *v;
  // Without the texts the module marks its range with the extreme codes.
  if (!t.range_texts && *v == 0x8000) return kUnderRange;
  if (!t.range_texts && *v == 0x7FFF) return kOverRange;
  return kOk;
}

uint16_t read_configuration_status(const Twin& t, const Row& row, uint8_t format_at, uint32_t* params,
                                   float* fvalues, char* send_text, char* reply_text) {
  uint16_t status;
  if (select(t.dialect, Member(&row, 1), params, fvalues, status) == nullptr) return status;
  Reply rep = exchange_row(t.dialect, row, params, fvalues, send_text, reply_text);
  if (rep.status != kOk) return rep.status;
  auto range = parse_hex_at(rep.data, 3, 2), format = parse_hex_at(rep.data, format_at, 2);
  // Both fields must parse before either word is written, so a bad reply changes neither.
  if (!range || !format) return kBadReply;
  params[8] = *range;
  // The two low bits are dropped: 0x86 becomes 0x21.
  params[9] = *format >> 2;
  return kOk;
}

}  // namespace ctlio::slotserial
