// tools/cmd_remote.cpp: ctlio remote (read and write a remote module's
// common quantities) and ctlio scan (list the modules that answer on a line).
#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <optional>
#include <string>
#include <vector>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// Talks to remote modules over a COM port, either reading and writing one module or scanning a
// range of addresses. Line holds the port settings that both subcommands share; line_options fills
// it from the command line and open_line opens the port from it. The library calls exchange their
// data through an array of 16-bit words, with port, address, module code, checksum and timeout in
// the first five and arguments and results from p[5] on. When a slot is given, the work passes to
// remote_slotserial or scan_slot instead.
struct Line {
  int port = 2;
  LineFormat format;
  bool checksum = false;
  int timeout = 5;
  int slot = -1;  // a serial module in this slot
  bool json = false;
};

bool open_line(const Line& l) { return open_com_or_say(l.port, l.format.baud, parity_code(l.format.parity), l.format.stop); }

// Also called with status 0, so its result serves as the exit code for both success and failure.
int report(const char* what, uint16_t status) { return report_status(what, status); }

int cmd_remote(const Line& l, int address, const std::string& code_text, const std::string& what,
               const std::vector<std::string>& args) {
  auto code = parse_number(code_text);
  // Codes of five hex digits do not fit the 16-bit p[2] used below, so they take this path even
  // without --slot: 0x12345 goes here, 0x3099 only when a slot is given.
  if (code && *code >= 0 && *code <= 0xFFFFF && (l.slot >= 0 || *code > 0xFFFF)) {
    if (!open_line(l)) return 1;
    SerialTarget t{l.port, l.timeout, address, l.slot, l.checksum, static_cast<uint32_t>(*code), l.json};
    // An empty result becomes exit code 2, the same as for bad arguments below.
    int rc = remote_slotserial(t, what, args).value_or(2);
    Close_Com(static_cast<uint8_t>(l.port));
    return rc;
  }
  // Checked before the port is opened, so there is nothing to close on this return.
  if (!code || *code < 0 || *code > 0xFFFF) {
    errf("module code '%s' is not a number\n", code_text.c_str());
    return 2;
  }
  std::vector<long> ints;
  // Gives no value both for a missing argument and for one that is not a number. Callers that must
  // tell the two apart look at args as well.
  auto arg = [&](size_t i) -> std::optional<long long> { return i < args.size() ? parse_number(args[i]) : std::nullopt; };
  if (!open_line(l)) return 1;
  uint16_t p[32] = {static_cast<uint16_t>(l.port), static_cast<uint16_t>(address), static_cast<uint16_t>(*code),
                    static_cast<uint16_t>(l.checksum), static_cast<uint16_t>(l.timeout), 0, 0};
  float f[11] = {};
  // Stays 2 when no branch matches, which includes an action whose channel is missing or
  // unreadable.
  int rc = 2;
  auto channel = arg(0);
  // Tests whether a channel was given, not its value, so channel 0 is accepted.
  if (what == "ai" && channel) {
    p[5] = static_cast<uint16_t>(*channel);
    uint16_t st = AnalogIn(p, f, nullptr, nullptr);
    // Statuses 19 and 20 still come with a reading, so it is printed together with the status and
    // the command succeeds.
    if (st == 0 || st == 19 || st == 20) print_reading(l.json, *channel, f[0], st);
    rc = st == 0 || st == 19 || st == 20 ? 0 : report("AnalogIn", st);
  } else if (what == "ai-all") {
    uint16_t st = AnalogInAll(p, f, nullptr, nullptr);
    if (st == 0 || st == 19 || st == 20) print_readings(l.json, f, 8);
    rc = st == 0 || st == 19 || st == 20 ? 0 : report("AnalogInAll", st);
  } else if (what == "ao" && channel) {
    p[5] = static_cast<uint16_t>(*channel);
    if (args.size() > 1) {
      auto v = parse_decimal(args[1]);
      if (!v) {
        errf("'%s' is not a value\n", args[1].c_str());
        return 2;
      }
      f[0] = *v;
      if (uint16_t st = AnalogOut(p, f, nullptr, nullptr); st != 0) return report("AnalogOut", st);
    }
    // The read-back takes the channel in p[7] instead of p[5]. Both words are set only after the
    // write, which needs the channel in p[5]; setting them earlier would send the value to channel
    // 1.
    p[5] = 1;  // the output as it is now
    p[7] = static_cast<uint16_t>(*channel);
    uint16_t st = AnalogOutReadBack(p, f, nullptr, nullptr);
    if (st == 0) outf("ao %lld = %.4f\n", *channel, static_cast<double>(f[0]));
    rc = report("AnalogOutReadBack", st);
  } else if (what == "di") {
    uint16_t st = DigitalIn(p, nullptr, nullptr, nullptr);
    if (st == 0) outf("di = 0x%X\n", p[5]);
    rc = report("DigitalIn", st);
  } else if (what == "do") {
    // With a value the outputs are written first and then read back; with no argument they are
    // only read. An argument that is not a number is refused below, not taken for a read.
    if (auto v = arg(0)) {
      if (*v < 0 || *v > 0xFFFF) {
        errf("output value must be 0 to 0xFFFF\n");
        return 2;
      }
      p[5] = static_cast<uint16_t>(*v);
      if (uint16_t st = DigitalOut(p, nullptr, nullptr, nullptr); st != 0) return report("DigitalOut", st);
    } else if (!args.empty()) {
      errf("'%s' is not a value\n", args[0].c_str());
      return 2;
    }
    // Replaces the written value in p[5] with the one the module reports, so the line below shows
    // the actual state.
    uint16_t st = DigitalOutReadBack(p, nullptr, nullptr, nullptr);
    if (st == 0) outf("do = 0x%X\n", p[5]);
    rc = report("DigitalOutReadBack", st);
  } else if (what == "counter" && channel) {
    p[5] = static_cast<uint16_t>(*channel);
    if (*code == 0x3033) {
      uint16_t st = CounterIn_3033(p, nullptr, nullptr, nullptr);
      // The count spans two words, high word first: p[7] = 1 and p[8] = 2 give 65538. The cast
      // widens p[7] before the shift, which could otherwise overflow a signed int.
      if (st == 0) outf("counter %lld = %lu\n", *channel, static_cast<unsigned long>(p[7]) << 16 | p[8]);
      rc = report("CounterIn_3033", st);
    } else {
      uint16_t st = DigitalInCounterRead(p, nullptr, nullptr, nullptr);
      if (st == 0) outf("counter %lld = %u\n", *channel, p[7]);
      rc = report("DigitalInCounterRead", st);
    }
  } else {
    errf("use ai CH, ai-all, ao CH [VALUE], di, do [VALUE] or counter CH\n");
  }
  Close_Com(static_cast<uint8_t>(l.port));
  return rc;
}

// The module's name ("$AAM"): its model number in hex digits, as --code takes it.
std::string module_code(const Line& l, int address) {
  // Address 0x1A gives "$1AM", which with its terminator fits the buffer.
  char command[8], reply[251] = {};
  std::snprintf(command, sizeof command, "$%02XM", address);
  uint16_t st = Send_Receive_Cmd(static_cast<uint8_t>(l.port), command, reply, static_cast<uint16_t>(l.timeout),
                                 l.checksum ? 1 : 0, nullptr);
  // A usable reply is '!', two address digits and at least one character of name: "!013099" yields
  // "0x3099". Anything else gives an empty string, which the scan shows as unknown or null.
  if (st != 0 || reply[0] != '!' || std::strlen(reply) <= 3) return {};
  std::string name = reply + 3;
  for (char c : name)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
  return "0x" + name;
}

// Progress on a terminal only: "address N of M" rewritten in place.
struct Progress {
  // Descriptor 2 is stderr, where both methods write.
  bool on = ::isatty(2) == 1;
  // The position counts from first, so 0x12 in a scan of 0x10 to 0x1F shows as 3 of 16.
  void show(int a, int first, int last) const {
    if (on) std::fprintf(stderr, "\rscanning address 0x%02X (%d of %d)", a, a - first + 1, last - first + 1);
  }
  // Overwrites the line with 40 blanks; the longest progress text, for 256 addresses, has 34
  // characters.
  void clear() const {
    if (on) std::fprintf(stderr, "\r%40s\r", "");
  }
};

int cmd_scan(const Line& l, int first, int last) {
  if (first > last) {
    errf("--first 0x%X lies above --last 0x%X: no address to scan\n", first, last);
    return kUsage;
  }
  if (!open_line(l)) return kFailed;
  Progress progress;
  if (l.slot >= 0) {
    int found = scan_slot(l.port, l.checksum, l.timeout, l.slot, first, last, l.json, progress.on);
    Close_Com(static_cast<uint8_t>(l.port));
    // Finding no module is still a success; only a negative count is a failure.
    return found >= 0 ? kOk : kFailed;
  }
  int found = 0;
  if (l.json) outf("[");
  for (int a = first; a <= last; ++a) {
    progress.show(a, first, last);
    // Built afresh for each address, so that no result of the previous module is left in it.
    uint16_t p[16] = {static_cast<uint16_t>(l.port), static_cast<uint16_t>(a), 0,
                      static_cast<uint16_t>(l.checksum), static_cast<uint16_t>(l.timeout), 0, 0};
    uint16_t st = ReadConfigStatus(p, nullptr, nullptr, nullptr);
    if (st == 15) continue;  // nobody at this address
    progress.clear();
    std::string code = module_code(l, a);
    if (l.json) {
      // The comma depends on found, not on the address, because silent addresses print nothing.
      // The object stays open until the watchdog fields have been added.
      outf("%s{\"address\":%d,\"code\":%s", found ? "," : "", a, code.empty() ? "null" : json_text(code).c_str());
      if (st == 0) outf(",\"type\":%u,\"baud_code\":%u,\"format\":%u", p[8], p[9], p[10]);
      else outf(",\"status\":%u,\"meaning\":%s", st, json_text(protocol_status_text(st)).c_str());
    } else {
      outf("0x%02X", a);
      if (st == 0) outf("  type 0x%02X  baud code 0x%02X  format 0x%02X", p[8], p[9], p[10]);
      else outf("  answers, but not to the configuration query: status %u (%s)", st, protocol_status_text(st));
    }
    // Asked only after a good configuration query. The call reuses p, whose configuration words
    // are already printed by now. The time is in tenths of a second: 25 prints as 2.5.
    if (st == 0 && ToReadHostWatchdog(p, nullptr, nullptr, nullptr) == 0) {
      if (l.json) outf(",\"host_watchdog\":%s,\"host_watchdog_s\":%u.%u", p[5] ? "true" : "false", p[7] / 10, p[7] % 10);
      else outf("  host watchdog %s, %u.%u s", p[5] ? "on" : "off", p[7] / 10, p[7] % 10);
    }
    if (!l.json) outf("  code %s\n", code.empty() ? "unknown" : code.c_str());
    else outf("}");
    ++found;
  }
  progress.clear();
  if (l.json) outf("]\n");
  else outf("%d module%s on COM%d\n", found, found == 1 ? "" : "s", l.port);
  Close_Com(static_cast<uint8_t>(l.port));
  return kOk;
}

// Binds the options to l by reference, so l must outlive the parsing. The range checks keep port
// and timeout within what the later casts can hold.
void line_options(CLI::App* c, Line& l) {
  c->add_option("PORT", l.port, "COM port (1 to 37)")->required()->check(CLI::Range(1, 37));
  line_format_options(c, l.format);
  c->add_flag("--checksum", l.checksum, "Checksummed frames");
  c->add_option("--timeout", l.timeout, "Wait per reply character, tenths of a second (0 to 255)")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  // When omitted, the slot stays at -1, which the commands take as no slot.
  c->add_option("--slot", l.slot, "A serial module in this slot (0 to 9)")->check(CLI::Range(0, 9));
  c->add_flag("--json", l.json, "JSON output");
}

}  // namespace

void add_remote_commands(CLI::App& app, CommandActions& actions) {
  static Line remote_line, scan_line;
  static int address = 0, first = 0, last = 255;
  static std::string code, what;
  static std::vector<std::string> args;
  auto* remote = app.add_subcommand("remote", "Read or write a remote module: ai, ai-all, ao, di, do, counter");
  line_options(remote, remote_line);
  remote->add_option("ADDR", address, "Module address (0 to 255)")->required()->check(CLI::Range(0, 255));
  // Kept as text here; cmd_remote parses it and checks its range.
  remote->add_option("--code", code, "Module code, the model number in hex digits (0x3099)")->required();
  remote->add_option("WHAT", what, "ai CH | ai-all | ao CH [VALUE] | di | do [VALUE] | counter CH")->required();
  remote->add_option("ARGS", args, "Channel and value");
  actions.push_back([=] { return remote->parsed() ? cmd_remote(remote_line, address, code, what, args) : -1; });

  auto* scan = app.add_subcommand("scan", "List the remote modules that answer on a COM port");
  scan_line.timeout = 1;  // before the options, so that --help shows it
  line_options(scan, scan_line);

  // Each end is checked on its own; cmd_scan checks that they are in order.
  scan->add_option("--first", first, "First address")->check(CLI::Range(0, 255))->capture_default_str();
  scan->add_option("--last", last, "Last address")->check(CLI::Range(0, 255))->capture_default_str();
  actions.push_back([=] { return scan->parsed() ? cmd_scan(scan_line, first, last) : -1; });
}
