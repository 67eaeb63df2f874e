// tools/cmd_can.cpp: ctlio can, the CAN gateway in a slot: send a frame,
// fetch a received one, show the gateway's settings and status.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

struct CanArgs {
  int slot = 0;
  std::string id;
  std::string data;
  bool extended = false, remote = false, json = false;
  int length = -1;
  LineFormat line{115200, "none", 1};
};

const char* can_status_text(int32_t code) {
  switch (code) {
    case 21: return "no reply, port or argument failure";
    case 22: return "no frame waiting";
    case 23: return "gateway error 11";
    case 25: return "malformed reply or gateway error";
    case 26: return "gateway error 7";
    default: return "unknown";
  }
}

int fail(const char* what, int32_t code) {
  errf("%s failed: %d (%s)\n", what, code, can_status_text(code));
  return kFailed;
}

// The backplane channel and COM port 1, which the gateway is reached by.
bool open_gateway(const CanArgs& a) {
  if (Open_SlotAll() != 0) {
    errf("cannot open the slot devices\n");
    return false;
  }
  return open_com_or_say(1, a.line.baud, parity_code(a.line.parity), a.line.stop);
}

// Data bytes as hex digits ("11AA0D"); false when they are not.
bool parse_data(const std::string& hex, std::vector<uint8_t>& out) {
  if (hex.size() % 2 != 0 || hex.size() > 16) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto v = parse_number("0x" + hex.substr(i, 2));
    if (!v) return false;
    out.push_back(static_cast<uint8_t>(*v));
  }
  return true;
}

std::string hex_bytes(const uint8_t* b, size_t n) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(t, sizeof t, "%02X", b[i]);
    s += t;
  }
  return s;
}

int cmd_send(const CanArgs& a) {
  auto id = parse_number(a.id);
  const long long largest = a.extended ? 0x1FFFFFFF : 0x7FF;
  if (!id || *id < 0 || *id > largest) {
    errf("ID must be 0 to 0x%llX%s, not '%s'\n", largest, a.extended ? "" : " (--ext for 29 bits)", a.id.c_str());
    return kUsage;
  }
  std::vector<uint8_t> data;
  if (!parse_data(a.data, data)) {
    errf("DATA must be 0 to 8 bytes as hex digits, not '%s'\n", a.data.c_str());
    return kUsage;
  }
  if (a.remote && !data.empty()) {
    errf("a remote request carries no DATA (give its length with --length)\n");
    return kUsage;
  }
  const int length = a.remote ? (a.length < 0 ? 0 : a.length) : static_cast<int>(data.size());
  if (!open_gateway(a)) return kFailed;
  int32_t r = SendCANMsg(static_cast<uint8_t>(a.slot), a.extended, static_cast<uint32_t>(*id), a.remote,
                         static_cast<uint8_t>(length), data.data());
  return r == 0 ? kOk : fail("SendCANMsg", r);
}

int cmd_recv(const CanArgs& a) {
  if (!open_gateway(a)) return kFailed;
  uint8_t ext = 0, remote = 0, length = 0, data[8] = {};
  uint32_t id = 0;
  int32_t r = GetCANMsg(static_cast<uint8_t>(a.slot), &ext, &id, &remote, &length, data);
  if (r == 22) {
    errf("no frame waiting\n");
    return kFailed;
  }
  if (r != 0) return fail("GetCANMsg", r);
  const std::string bytes = remote ? "" : hex_bytes(data, length);
  if (a.json)
    outf("{\"id\":%u,\"extended\":%s,\"remote\":%s,\"length\":%u,\"data\":\"%s\"}\n", id, ext ? "true" : "false",
         remote ? "true" : "false", length, bytes.c_str());
  else
    outf("%s 0x%0*X%s [%u] %s\n", ext ? "ext" : "std", ext ? 8 : 3, id, remote ? " remote" : "", length, bytes.c_str());
  return kOk;
}

int cmd_status(const CanArgs& a) {
  if (!open_gateway(a)) return kFailed;
  const auto slot = static_cast<uint8_t>(a.slot);
  uint32_t rate = 0, code = 0, mask = 0;
  uint8_t btr0 = 0, btr1 = 0, no_ack = 0, second = 0, status = 0, status2 = 0;
  if (int32_t r = GetCANBaud(slot, &rate, &btr0, &btr1); r != 0) return fail("GetCANBaud", r);
  if (int32_t r = GetCANMask(slot, &code, &mask); r != 0) return fail("GetCANMask", r);
  if (int32_t r = GetQ42KCANConfig(slot, &no_ack, &second); r != 0) return fail("GetQ42KCANConfig", r);
  if (int32_t r = GetStatus(slot, &status, &status2); r != 0) return fail("GetStatus", r);
  if (a.json) {
    outf("{\"slot\":%d,\"bit_rate\":%u,\"btr0\":%u,\"btr1\":%u,\"code\":%u,\"mask\":%u,\"no_ack\":%u,\"flag2\":%u,"
         "\"status\":%u,\"status2\":%u}\n",
         a.slot, rate, btr0, btr1, code, mask, no_ack, second, status, status2);
    return kOk;
  }
  if (rate != 0) outf("bit rate %u\n", rate);
  else outf("bit rate from BTR0 0x%02X BTR1 0x%02X\n", btr0, btr1);
  outf("acceptance code 0x%08X mask 0x%08X\n", code, mask);
  outf("acknowledges %s, flag 2 %u\n", no_ack ? "off" : "on", second);
  outf("status 0x%02X, 0x%X\n", status, status2);
  return kOk;
}

}  // namespace

void add_can_commands(CLI::App& app, CommandActions& actions) {
  auto* can = app.add_subcommand("can",
                                 "CAN gateway module in a slot, reached over the backplane serial channel "
                                 "(COM port 1): send a frame, fetch a received one, show the settings and status");
  can->require_subcommand(1);
  static CanArgs a;
  can->add_option("SLOT", a.slot, "Slot of the gateway (1 to 8)")->required()->check(CLI::Range(1, 8));
  line_format_options(can, a.line);

  auto* send = can->add_subcommand("send", "Send one CAN frame");
  send->add_option("ID", a.id, "Identifier (11 bits, 29 with --ext)")->required();
  send->add_option("DATA", a.data, "0 to 8 data bytes as hex digits, e.g. 11AA0D");
  send->add_flag("--ext", a.extended, "29-bit identifier");
  send->add_flag("--remote", a.remote, "Remote request (no data)");
  send->add_option("--length", a.length, "Data length code of a remote request (0 to 8)")->check(CLI::Range(0, 8));

  auto* recv = can->add_subcommand("recv", "Fetch the oldest received frame (exit 1 when none is waiting)");
  recv->add_flag("--json", a.json, "JSON output");

  auto* status = can->add_subcommand("status", "Bit rate, acceptance filter, configuration flags and status");
  status->add_flag("--json", a.json, "JSON output");

  actions.push_back([=] {
    if (!can->parsed()) return -1;
    if (send->parsed()) return cmd_send(a);
    if (recv->parsed()) return cmd_recv(a);
    return cmd_status(a);
  });
}
