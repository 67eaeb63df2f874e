// slotserial/twins.h: the members the two slot-serial twins share, the
// _5K family (modules in slots: the slot digit follows the address) and the
// _42K family (modules addressed by their address alone). One
// implementation, told the twin's differences by a Twin record: its buffers
// and code width, the slot digit, where readings go, its digital module
// table and the forms its commands and replies take. Members whose command
// is the same on both but for the module codes and the address take the
// twin's own row.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "serial/remote/command_table.h"

namespace ctlio::slotserial {

// How a module takes its output data after the address (and slot).
enum class Out : uint8_t {
  None,      // no outputs
  Hash,      // '#', "00", then the data digits
  HashZero,  // '#', "000", then the data digits
  At,        // '@', then the data digits
};

// A hex field of a reply: first character, digits (0: the module has none), mask.
struct HexField {
  uint8_t at = 0;
  uint8_t digits = 0;
  uint32_t mask = 0xFFFFFFFF;
};

// A digital module of a twin.
struct Digital {
  uint32_t code;
  Out out;
  uint8_t out_digits;     // hex digits of the output data
  uint8_t out_bits;       // bits the outputs have (32: no value limit)
  int8_t largest_bit;     // -1: no bit output
  HexField readback;      // the outputs in the "$AA6" reply
  HexField inputs;        // the inputs in the "$AA6" reply
  HexField latch;         // the latched inputs in the "$AAL" reply
  uint8_t status_length;  // length of the "$AA6" reply
  uint8_t latch_length;   // length of the "$AAL" reply
  int8_t counter_largest; // -1: no input counters
  bool clears;            // counters can be cleared
};

struct Twin {
  serial::remote::table::Dialect dialect;
  bool slot;              // 'S' and the slot digit params[7] (0 to 9) follow the address
  uint8_t reading_word;   // where the latch, input-counter and raw analog readings go
  std::span<const Digital> modules;
  uint8_t bit_word;       // the output bit number of DigitalBitOut
  uint8_t bit_value_word; // its value, 0 or 1
  bool bit_groups;        // bits are named in groups of eight lettered from 'A'
  bool range_texts;       // a raw analog reading out of range comes as ">-0000" or ">+9999"
  bool latch_any_code;    // the latch clear goes to any module code
};

// The module of the caller's code, or null.
const Digital* digital_module(const Twin& t, const uint32_t* params);

// A row addressed to the module: lead, address, and the slot digit on the
// twin that has one. `first` are checked before the slot (4 above 9).
serial::remote::table::Row addressed(const Twin& t, char lead,
                                     std::initializer_list<serial::remote::table::Limit> first = {});

// The members below have the exported members' arguments, the twin first.
uint16_t digital_out(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text);
uint16_t digital_bit_out(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text);
uint16_t digital_out_read_back(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text);
uint16_t digital_in(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text);
uint16_t digital_in_latch(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text);
uint16_t clear_digital_in_latch(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text);
uint16_t digital_in_counter_read(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text);
uint16_t clear_digital_in_counter(const Twin& t, uint32_t* params, float* fvalues, char* send_text, char* reply_text);

// The members whose command is the twin's own row and whose reply is read
// the same way on both.
// The raw reading of an analog input (four hex digits) into the reading word.
uint16_t analog_in_hex(const Twin& t, const serial::remote::table::Row& row, uint32_t* params, float* fvalues,
                       char* send_text, char* reply_text);
// The range byte into params[8] and the format byte, shifted right by 2, into
// params[9]: two hex digits each, the range at 3 and the format at `format_at`.
uint16_t read_configuration_status(const Twin& t, const serial::remote::table::Row& row, uint8_t format_at,
                                   uint32_t* params, float* fvalues, char* send_text, char* reply_text);

}  // namespace ctlio::slotserial
