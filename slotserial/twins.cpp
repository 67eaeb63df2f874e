// slotserial/twins.cpp: the digital members shared by the _5K and _42K twins.
#include "slotserial/twins.h"

#include "slotserial/common.h"

namespace ctlio::slotserial {

using namespace serial::remote;
using namespace serial::remote::table;

const Digital* digital_module(const Twin& t, const uint32_t* params) {
  return find_code(t.modules, params[2] & t.dialect.code_mask);
}

Row addressed(const Twin& t, char lead, std::initializer_list<Limit> first) {
  Row row;
  row.lead = lead;
  row.unfit = kValueRange;
  for (const Limit& l : first) append(row, l);
  if (t.slot) {
    append(row, text("S"));
    append(row, digit(7));
    append(row, Limit{7, 9, kValueRange});
  }
  return row;
}

uint16_t digital_out(const Twin& t, uint32_t* params, char* send_text, char* reply_text) {
  if (params == nullptr) return kParameter;
  const Digital* m = digital_module(t, params);
  if (m == nullptr || m->out == Out::None) return kCodeUnsupported;
  Row row = addressed(t, m->out == Out::At ? '@' : '#');
  if (m->out_bits < 32) append(row, Limit{5, (1u << m->out_bits) - 1, kValueRange});
  if (m->out == Out::Hash) append(row, text("00"));
  if (m->out == Out::HashZero) append(row, text("000"));
  append(row, hex(5, m->out_digits));
  row.reply = gt(1);
  return run(t.dialect, row, params, nullptr, send_text, reply_text);
}

namespace {

// A reader of one hex field, with its result cleared once the checks pass when `clear`.
uint16_t read_field(const Twin& t, uint32_t* params, char* send_text, char* reply_text, Row row, int length,
                    const HexField& f, uint8_t to, bool clear) {
  row.reply = bang(length);
  Result r = hex_to(to, f.at, f.digits, 1, f.mask);
  row.result = clear ? cleared(r) : r;
  return run(t.dialect, row, params, nullptr, send_text, reply_text);
}

// The outputs or the inputs of the "$AA6" reply into params[5], zeroed
// once the checks pass.
uint16_t read_status(const Twin& t, uint32_t* params, char* send_text, char* reply_text, HexField Digital::*field) {
  if (params == nullptr) return kParameter;
  const Digital* m = digital_module(t, params);
  if (m == nullptr || (m->*field).digits == 0) return kCodeUnsupported;
  Row row = addressed(t, '$');
  append(row, text("6"));
  return read_field(t, params, send_text, reply_text, row, m->status_length, m->*field, 5, true);
}

// The channel of the input-counter commands: one hex digit, two above 15.
Field counter_channel(const Digital& m) { return hex(5, m.counter_largest > 15 ? 2 : 1); }
Limit counter_limit(const Digital& m) {
  return Limit{5, static_cast<uint32_t>(m.counter_largest), kDiCounterChannel};
}

}  // namespace

uint16_t digital_out_read_back(const Twin& t, uint32_t* params, char* send_text, char* reply_text) {
  return read_status(t, params, send_text, reply_text, &Digital::readback);
}

uint16_t digital_in(const Twin& t, uint32_t* params, char* send_text, char* reply_text) {
  return read_status(t, params, send_text, reply_text, &Digital::inputs);
}

uint16_t digital_in_latch(const Twin& t, uint32_t* params, char* send_text, char* reply_text) {
  if (params == nullptr) return kParameter;
  const Digital* m = digital_module(t, params);
  if (m == nullptr || m->latch.digits == 0) return kCodeUnsupported;
  Row row = addressed(t, '$');
  append(row, text("L"));
  append(row, choice(5, '1', '0'));
  return read_field(t, params, send_text, reply_text, row, m->latch_length, m->latch, t.reading_word, false);
}

uint16_t digital_in_counter_read(const Twin& t, uint32_t* params, char* send_text, char* reply_text) {
  if (params == nullptr) return kParameter;
  const Digital* m = digital_module(t, params);
  if (m == nullptr || m->counter_largest < 0) return kCodeUnsupported;
  Row row = addressed(t, '#', {counter_limit(*m)});
  if (t.slot) append(row, text("C"));  // after the slot digit the channel is marked
  append(row, counter_channel(*m));
  row.reply = bang(8);
  // The module's counters are 16-bit: a larger count is no reading.
  row.result = count16_to(t.reading_word, 3, 5);
  return run(t.dialect, row, params, nullptr, send_text, reply_text);
}

uint16_t clear_digital_in_counter(const Twin& t, uint32_t* params, char* send_text, char* reply_text) {
  if (params == nullptr) return kParameter;
  const Digital* m = digital_module(t, params);
  if (m == nullptr || m->counter_largest < 0 || !m->clears) return kCodeUnsupported;
  Row row = addressed(t, '$', {counter_limit(*m)});
  append(row, text("C"));
  append(row, counter_channel(*m));
  row.reply = bang(3);
  return run(t.dialect, row, params, nullptr, send_text, reply_text);
}

}  // namespace ctlio::slotserial
