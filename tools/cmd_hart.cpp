// tools/cmd_hart.cpp: ctlio hart, the HART gateway at address 00 on COM
// port 1: a channel's reading, the module's configuration, and the primary
// variable of a channel's field device.
#include <CLI/CLI.hpp>
#include <cstring>
#include <string>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// Runs one HART gateway operation per call and prints its result as text or JSON. CLI11 fills a
// single static HartArgs while parsing; the action queued by add_hart_commands then picks
// cmd_read, cmd_config or cmd_pv, and each of these opens COM port 1 before its first hart_ call.
// A nonzero status ends the command through fail, except the two range statuses of a reading,
// which are printed along with the value.
struct HartArgs {
  int channel = 0, timeout = 5;
  bool checksum = false, hex = false, json = false;
  std::string text;
  LineFormat line{9600, "none", 1};
};

const char* hart_status_text(long code) {
  switch (code) {
    case 12: return "wrong or unreadable reply";
    case 13: return "bad argument";
    case 51: return "no frame received";
    case 52: return "reply of the wrong length";
    default: return protocol_status_text(static_cast<unsigned>(code));
  }
}

// Returns kFailed so that a caller can report and leave in one statement.
int fail(const char* what, long code) {
  errf("%s failed: %ld (%s)\n", what, code, hart_status_text(code));
  return kFailed;
}

bool open_port(const HartArgs& a) { return open_com_or_say(1, a.line.baud, parity_code(a.line.parity), a.line.stop); }

int cmd_read(const HartArgs& a) {
  if (!open_port(a)) return kFailed;
  const auto ch = static_cast<uint8_t>(a.channel);
  const uint16_t cs = a.checksum ? 1 : 0, to = static_cast<uint16_t>(a.timeout);
  if (a.hex) {
    uint16_t v = 0;
    uint16_t st = hart_ReadChhVal(ch, &v, cs, to);
    // Statuses 19 and 20 are let through: the count is still printed, marked under or over range.
    // Other nonzero statuses end the command before v is used.
    if (st != 0 && st != 19 && st != 20) return fail("hart_ReadChhVal", st);
    const char* range = st == 19 ? "under range" : st == 20 ? "over range" : "";
    if (a.json) outf("{\"channel\":%d,\"count\":%u,\"range\":\"%s\"}\n", a.channel, v, range);
    else outf("ch %d = 0x%04X%s%s\n", a.channel, v, *range ? " " : "", range);
    return kOk;
  }
  float v = 0;
  uint16_t st = hart_ReadChfVal(ch, &v, cs, to);
  if (st != 0 && st != 19 && st != 20) return fail("hart_ReadChfVal", st);
  print_reading(a.json, a.channel, v, st);
  return kOk;
}

int cmd_config(const HartArgs& a) {
  if (!open_port(a)) return kFailed;
  const uint16_t cs = a.checksum ? 1 : 0, to = static_cast<uint16_t>(a.timeout);
  // Setting comes before the reads, so the configuration printed below is the one read back after
  // the change. An empty TEXT counts as not given and changes nothing.
  if (!a.text.empty())
    if (uint16_t st = hart_SetConfiguration(a.text.c_str(), cs, to); st != 0) return fail("hart_SetConfiguration", st);
  // The calls below are given no buffer size, so these 251 bytes are all the room a reply has.
  char config[251] = "", name[251] = "", firmware[251] = "";
  if (uint16_t st = hart_GetConfiguration(config, cs, to); st != 0) return fail("hart_GetConfiguration", st);
  if (uint16_t st = hart_GetModuleName(name, cs, to); st != 0) return fail("hart_GetModuleName", st);
  if (uint16_t st = hart_GetFwVersion(firmware, cs, to); st != 0) return fail("hart_GetFwVersion", st);
  if (a.json)
    outf("{\"configuration\":%s,\"name\":%s,\"firmware\":%s}\n", json_text(config).c_str(), json_text(name).c_str(),
         json_text(firmware).c_str());
  else
    outf("configuration %s\nname %s\nfirmware %s\n", config, name, firmware);
  return kOk;
}

// HART command 1 to the channel's device at polling address 0.
int cmd_pv(const HartArgs& a) {
  if (!open_port(a)) return kFailed;
  const auto ch = static_cast<uint8_t>(a.channel);
  const uint16_t cs = a.checksum ? 1 : 0, to = static_cast<uint16_t>(a.timeout);
  // The braces zero the fields not set below, so no leftover stack bytes go out in the frame.
  HartFrame request{};
  request.preambleCount = 5;
  request.delimiter = 0x02;
  request.command = 1;
  if (uint16_t st = hart_Send(&request, ch, cs, to); st != 0) return fail("hart_Send", st);
  HartFrame reply{};
  if (int32_t st = hart_Recv(&reply, ch, cs, to); st != 0) return fail("hart_Recv", st);
  // Byte count 7 is the least that holds a command 1 answer: two status bytes, the unit code and a
  // four-byte float. The check must precede the decoding, which reads data[0] to data[4].
  if (reply.command != 1 || reply.byteCount < 7) {
    errf("the device answered command %u with %u bytes, status 0x%04X\n", reply.command, reply.byteCount, reply.status);
    return kFailed;
  }
  // HART sends the float's high byte first. Bytes 41 20 00 00 give 0x41200000, which is 10.0. The
  // casts come before the shifts because a byte of 0x80 or more, as in a negative value, would
  // overflow a signed int when shifted by 24.
  const uint32_t bits = static_cast<uint32_t>(reply.data[1]) << 24 | static_cast<uint32_t>(reply.data[2]) << 16 |
                        static_cast<uint32_t>(reply.data[3]) << 8 | reply.data[4];
  float pv;
  // Copying the bits reinterprets them as a float without breaking the aliasing rules, as a
  // pointer cast would.
  std::memcpy(&pv, &bits, sizeof pv);
  if (a.json) outf("{\"channel\":%d,\"pv\":%.4f,\"unit\":%u}\n", a.channel, static_cast<double>(pv), reply.data[0]);
  else outf("ch %d pv = %.4f (unit %u)\n", a.channel, static_cast<double>(pv), reply.data[0]);
  return kOk;
}

}  // namespace

void add_hart_commands(CLI::App& app, CommandActions& actions) {
  auto* hart = app.add_subcommand("hart",
                                  "HART gateway module at address 00 on COM port 1: a channel's reading, the "
                                  "module's configuration, a field device's primary variable");
  hart->require_subcommand(1);
  // Static because the options keep references to its fields, and parsing happens after this
  // function has returned.
  static HartArgs a;
  hart->add_option("CH", a.channel, "Channel (0 to 7)")->required()->check(CLI::Range(0, 7));
  hart->add_flag("--checksum", a.checksum, "Checksummed framing");
  hart->add_option("--timeout", a.timeout, "Time-out per reply character, tenths of a second")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  line_format_options(hart, a.line);

  auto* read = hart->add_subcommand("read", "The channel's present reading");
  read->add_flag("--hex", a.hex, "The module sends hex counts (configured so)");
  read->add_flag("--json", a.json, "JSON output");

  auto* config = hart->add_subcommand("config", "The module's configuration, name and firmware (CH is not used)");
  config->add_option("TEXT", a.text, "Set this configuration first (at most 10 characters)");
  config->add_flag("--json", a.json, "JSON output");

  auto* pv = hart->add_subcommand("pv", "The primary variable of the channel's field device (HART command 1)");
  pv->add_flag("--json", a.json, "JSON output");

  // The copy capture takes the subcommand pointers; the static a is not captured, so the action
  // sees the values parsed later. -1 says that hart was not the command given. With exactly one
  // subcommand required, the last return is reached for pv alone.
  actions.push_back([=] {
    if (!hart->parsed()) return -1;
    if (read->parsed()) return cmd_read(a);
    if (config->parsed()) return cmd_config(a);
    return cmd_pv(a);
  });
}
