// tools/commands.h: each family of ctlio subcommands registers itself on the
// application and adds one action; an action returns -1 when its subcommand
// was not chosen, else the exit status (0 success, 1 failure, 2 usage).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using CommandActions = std::vector<std::function<int()>>;

void add_slot_commands(CLI::App& app, CommandActions& actions);
void add_memory_commands(CLI::App& app, CommandActions& actions);
void add_system_commands(CLI::App& app, CommandActions& actions);
void add_serial_commands(CLI::App& app, CommandActions& actions);
void add_remote_commands(CLI::App& app, CommandActions& actions);
void add_modbus_commands(CLI::App& app, CommandActions& actions);
void add_module_commands(CLI::App& app, CommandActions& actions);  // counter, encoder, pwm
void add_analog_output_commands(CLI::App& app, CommandActions& actions);  // ao
void add_analog_commands(CLI::App& app, CommandActions& actions);  // ai
void add_can_commands(CLI::App& app, CommandActions& actions);   // can
void add_hart_commands(CLI::App& app, CommandActions& actions);  // hart
void add_vexbus_commands(CLI::App& app, CommandActions& actions);  // vexbus
void add_stepper_commands(CLI::App& app, CommandActions& actions);  // stepper
void add_di_interrupt_commands(CLI::App& app, CommandActions& actions);  // di-events
void add_multifunction_commands(CLI::App& app, CommandActions& actions);  // mf
void add_analog_output_fram_commands(CLI::App& app, CommandActions& actions);  // ao-fram
void add_motion_commands(CLI::App& app, CommandActions& actions);  // motion
void add_fifo_ai_commands(CLI::App& app, CommandActions& actions);  // scan-ai

// Exit statuses.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// The tool's results go to the original standard output; while commands
// run, descriptor 1 leads to standard error, so that what the library
// prints there stays off the results.
void divert_library_output();
void outf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "ctlio: " and the message on standard error.
void errf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A JSON string literal of `s`.
std::string json_text(const std::string& s);

// Analog input CHANNEL's reading (status 19 and 20: under and over range),
// and readings 0 to n-1, as text lines or JSON.
void print_reading(bool json, long long channel, float value, unsigned status);
void print_readings(bool json, const float* values, int n);

// What a status word of the remote, slot-serial and 42000-series families
// means; of Open_Com; of the protocol functions' exchange.
const char* protocol_status_text(unsigned status);
const char* open_com_status_text(unsigned status);
// "ctlio: WHAT failed: status N (meaning)" on standard error; 0 for status 0, else 1.
int report_status(const char* what, unsigned status);
// Opens /dev/slotN; false after saying so.
bool open_slot_or_say(int slot);
// Opens a COM port for the serial commands; false after saying why.
bool open_com_or_say(int port, uint32_t baud, int parity, int stop);
// --baud, --parity and --stop options with their defaults shown.
struct LineFormat {
  uint32_t baud = 9600;
  std::string parity = "none";
  int stop = 1;
};
void line_format_options(CLI::App* c, LineFormat& f);
int parity_code(const std::string& parity);

// A CLI11 check for numbers in decimal, 0x-hex or 0-octal up to `max`: an
// empty text when good, else the error.
std::string number_check(const std::string& s, unsigned long max);
// A whole integer text in decimal, 0x-hex or 0-octal, or nothing.
std::optional<long long> parse_number(const std::string& s);
// A whole decimal value text, or nothing.
std::optional<float> parse_decimal(const std::string& s);

// Serial modules in slots (slot 0 to 9) and the 42000 series (codes above
// 0xFFFF) for ctlio remote and ctlio scan; the port is open.
struct SerialTarget {
  int port, timeout, address, slot;  // slot -1: none
  bool checksum;
  uint32_t code;
  bool json;
};
// Nothing when the target is neither (a remote module); else the exit status.
std::optional<int> remote_slotserial(const SerialTarget& t, const std::string& what,
                                     const std::vector<std::string>& args);
// Lists the serial modules of one slot that answer; the number found.
int scan_slot(int port, bool checksum, int timeout, int slot, int first, int last, bool json, bool progress);
