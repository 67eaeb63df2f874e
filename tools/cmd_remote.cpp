// tools/cmd_remote.cpp: ctlio remote (read and write a remote module's
// common quantities) and ctlio scan (list the modules that answer on a line).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

struct Line {
  int port = 2;
  uint32_t baud = 9600;
  bool checksum = false;
  int timeout = 5;
  int slot = -1;  // a serial module in this slot
};

bool open_line(const Line& l) {
  uint16_t rc = Open_Com(static_cast<uint8_t>(l.port), l.baud, 8, 0, 0);
  if (rc != 0) std::fprintf(stderr, "ctlio: cannot open COM%d at %u baud (status %u)\n", l.port, l.baud, rc);
  return rc == 0;
}

int report(const char* what, uint16_t status) {
  if (status == 0) return 0;
  std::fprintf(stderr, "ctlio: %s failed with status %u\n", what, status);
  return 1;
}

int cmd_remote(const Line& l, int address, const std::string& code_text, const std::string& what,
               const std::vector<std::string>& args) {
  auto code = parse_number(code_text);
  if (code && *code >= 0 && *code <= 0xFFFFF && (l.slot >= 0 || *code > 0xFFFF)) {
    if (!open_line(l)) return 1;
    SerialTarget t{l.port, l.timeout, address, l.slot, l.checksum, static_cast<uint32_t>(*code)};
    int rc = remote_slotserial(t, what, args).value_or(2);
    Close_Com(static_cast<uint8_t>(l.port));
    return rc;
  }
  if (!code || *code < 0 || *code > 0xFFFF) {
    std::fprintf(stderr, "ctlio: module code '%s' is not a number\n", code_text.c_str());
    return 2;
  }
  std::vector<long> ints;
  auto arg = [&](size_t i) -> std::optional<long long> { return i < args.size() ? parse_number(args[i]) : std::nullopt; };
  if (!open_line(l)) return 1;
  uint16_t p[32] = {static_cast<uint16_t>(l.port), static_cast<uint16_t>(address), static_cast<uint16_t>(*code),
                    static_cast<uint16_t>(l.checksum), static_cast<uint16_t>(l.timeout), 0, 0};
  float f[11] = {};
  int rc = 2;
  auto channel = arg(0);
  if (what == "ai" && channel) {
    p[5] = static_cast<uint16_t>(*channel);
    uint16_t st = AnalogIn(p, f, nullptr, nullptr);
    if (st == 0 || st == 19 || st == 20)
      std::printf("ai %lld = %.4f%s\n", *channel, static_cast<double>(f[0]),
                  st == 19 ? " (under range)" : st == 20 ? " (over range)" : "");
    rc = st == 0 ? 0 : report("AnalogIn", st);
  } else if (what == "ai-all") {
    uint16_t st = AnalogInAll(p, f, nullptr, nullptr);
    if (st == 0 || st == 19 || st == 20)
      for (int i = 0; i < 8; ++i) std::printf("ai %d = %.4f\n", i, static_cast<double>(f[i]));
    rc = st == 0 ? 0 : report("AnalogInAll", st);
  } else if (what == "ao" && channel) {
    p[5] = static_cast<uint16_t>(*channel);
    if (args.size() > 1) {
      auto v = parse_decimal(args[1]);
      if (!v) {
        std::fprintf(stderr, "ctlio: '%s' is not a value\n", args[1].c_str());
        return 2;
      }
      f[0] = *v;
      if (uint16_t st = AnalogOut(p, f, nullptr, nullptr); st != 0) return report("AnalogOut", st);
    }
    p[5] = 1;  // the output as it is now
    p[7] = static_cast<uint16_t>(*channel);
    uint16_t st = AnalogOutReadBack(p, f, nullptr, nullptr);
    if (st == 0) std::printf("ao %lld = %.4f\n", *channel, static_cast<double>(f[0]));
    rc = report("AnalogOutReadBack", st);
  } else if (what == "di") {
    uint16_t st = DigitalIn(p, nullptr, nullptr, nullptr);
    if (st == 0) std::printf("di = 0x%X\n", p[5]);
    rc = report("DigitalIn", st);
  } else if (what == "do") {
    if (auto v = arg(0)) {
      if (*v < 0 || *v > 0xFFFF) {
        std::fprintf(stderr, "ctlio: output value must be 0 to 0xFFFF\n");
        return 2;
      }
      p[5] = static_cast<uint16_t>(*v);
      if (uint16_t st = DigitalOut(p, nullptr, nullptr, nullptr); st != 0) return report("DigitalOut", st);
    } else if (!args.empty()) {
      std::fprintf(stderr, "ctlio: '%s' is not a value\n", args[0].c_str());
      return 2;
    }
    uint16_t st = DigitalOutReadBack(p, nullptr, nullptr, nullptr);
    if (st == 0) std::printf("do = 0x%X\n", p[5]);
    rc = report("DigitalOutReadBack", st);
  } else if (what == "counter" && channel) {
    p[5] = static_cast<uint16_t>(*channel);
    if (*code == 0x3033) {
      uint16_t st = CounterIn_3033(p, nullptr, nullptr, nullptr);
      if (st == 0) std::printf("counter %lld = %lu\n", *channel, static_cast<unsigned long>(p[7]) << 16 | p[8]);
      rc = report("CounterIn_3033", st);
    } else {
      uint16_t st = DigitalInCounterRead(p, nullptr, nullptr, nullptr);
      if (st == 0) std::printf("counter %lld = %u\n", *channel, p[7]);
      rc = report("DigitalInCounterRead", st);
    }
  } else {
    std::fprintf(stderr, "ctlio: use ai CH, ai-all, ao CH [VALUE], di, do [VALUE] or counter CH\n");
  }
  Close_Com(static_cast<uint8_t>(l.port));
  return rc;
}

int cmd_scan(const Line& l, int first, int last) {
  if (!open_line(l)) return 1;
  if (l.slot >= 0) {
    int rc = scan_slot(l.port, l.checksum, l.timeout, l.slot, first, last);
    Close_Com(static_cast<uint8_t>(l.port));
    return rc;
  }
  int found = 0;
  for (int a = first; a <= last; ++a) {
    uint16_t p[16] = {static_cast<uint16_t>(l.port), static_cast<uint16_t>(a), 0,
                      static_cast<uint16_t>(l.checksum), static_cast<uint16_t>(l.timeout), 0, 0};
    uint16_t st = ReadConfigStatus(p, nullptr, nullptr, nullptr);
    if (st == 15) continue;  // nobody at this address
    if (st != 0) {
      std::printf("0x%02X  answers, but not to the configuration query (status %u)\n", a, st);
      ++found;
      continue;
    }
    std::printf("0x%02X  type 0x%02X  baud code 0x%02X  format 0x%02X", a, p[8], p[9], p[10]);
    if (ToReadHostWatchdog(p, nullptr, nullptr, nullptr) == 0)
      std::printf("  host watchdog %s, %u.%u s", p[5] ? "on" : "off", p[7] / 10, p[7] % 10);
    std::printf("\n");
    ++found;
  }
  std::printf("%d module%s on COM%d\n", found, found == 1 ? "" : "s", l.port);
  Close_Com(static_cast<uint8_t>(l.port));
  return 0;
}

void line_options(CLI::App* c, Line& l) {
  c->add_option("PORT", l.port, "COM port (1 to 37)")->required()->check(CLI::Range(1, 37));
  c->add_option("--baud", l.baud, "Baud rate (1200 to 115200)");
  c->add_flag("--checksum", l.checksum, "Checksummed frames");
  c->add_option("--timeout", l.timeout, "Wait per reply character, tenths of a second (0 to 255)")
      ->check(CLI::Range(0, 255));
  c->add_option("--slot", l.slot, "A serial module in this slot (0 to 9)")->check(CLI::Range(0, 9));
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
  remote->add_option("--code", code, "Module code, the model number in hex digits (0x3099)")->required();
  remote->add_option("WHAT", what, "ai CH | ai-all | ao CH [VALUE] | di | do [VALUE] | counter CH")->required();
  remote->add_option("ARGS", args, "Channel and value");
  actions.push_back([=] { return remote->parsed() ? cmd_remote(remote_line, address, code, what, args) : -1; });

  auto* scan = app.add_subcommand("scan", "List the remote modules that answer on a COM port");
  line_options(scan, scan_line);
  scan_line.timeout = 1;
  scan->add_option("--first", first, "First address")->check(CLI::Range(0, 255));
  scan->add_option("--last", last, "Last address")->check(CLI::Range(0, 255));
  actions.push_back([=] { return scan->parsed() ? cmd_scan(scan_line, first, last) : -1; });
}
