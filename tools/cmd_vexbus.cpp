// tools/cmd_vexbus.cpp: ctlio vexbus, the Vexbus network through its master
// module in a slot, or through its serial gateway on a COM port.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

struct VexbusArgs {
  std::string target, action;
  std::vector<std::string> args;
  int bits = 12, range = 8, type = 3, address = 1, timeout = 5;
  bool sixteen = false, checksum = false, json = false;
  LineFormat format;
};

int usage(const VexbusArgs& a) {
  errf("bad arguments for '%s' (see ctlio vexbus --help)\n", a.action.c_str());
  return kUsage;
}

// The action's arguments as numbers, each within 0 to its limit.
bool numbers(const VexbusArgs& a, std::initializer_list<long long> limits, std::vector<long long>& out) {
  if (a.args.size() != limits.size()) return false;
  size_t i = 0;
  for (long long limit : limits) {
    auto v = parse_number(a.args[i++]);
    if (!v || *v < 0 || *v > limit) return false;
    out.push_back(*v);
  }
  return true;
}

int failed(const char* what, int r) {
  errf("%s failed (%d)\n", what, r);
  return kFailed;
}

void print_word(bool json, const char* kind, long long port, long long group, int value) {
  if (json) outf("{\"port\":%lld,\"group\":%lld,\"%s\":%d}\n", port, group, kind, value);
  else outf("port %lld group %lld %s 0x%04X\n", port, group, kind, value);
}

int on_slot(const VexbusArgs& a, int slot) {
  if (!open_slot_or_say(slot)) return kFailed;
  Open_Slot(9);  // the tick counter of the analog time-outs
  if (q5216W_Init(slot) != 0) {
    errf("slot %d holds no Vexbus master module\n", slot);
    return kFailed;
  }
  std::vector<long long> n;
  if (a.action == "status" && numbers(a, {1}, n)) {
    const int s = Get_DIs_Communication_Status(slot, static_cast<int>(n[0]));
    if (s < 0) return failed("status", s);
    if (a.json) outf("{\"port\":%lld,\"online\":%d}\n", n[0], s);
    else outf("port %lld on-line groups 0x%02X\n", n[0], s);
    return kOk;
  }
  if (a.action == "di" && numbers(a, {3, 7}, n)) {
    const int v = q5216W_ReadDIGroup(slot, static_cast<int>(n[0]), static_cast<int>(n[1]));
    if (v < 0) return failed("read", v);
    print_word(a.json, "inputs", n[0], n[1], v);
    return kOk;
  }
  if (a.action == "do" && numbers(a, {3, 7, 0xFFFF}, n)) {
    const int r = q5216W_WriteDOGroup(slot, static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<uint32_t>(n[2]));
    if (r != 0) return failed("write", r);
    print_word(a.json, "outputs", n[0], n[1], static_cast<int>(iDO_Group_Value[slot * 32 + n[0] * 8 + n[1]]));
    return kOk;
  }
  if (a.action == "ai" && numbers(a, {3, 7, a.bits == 16 ? 0 : 15}, n)) {  // a 16-bit module has channel 0 only
    float v = 0;
    const int r = q5216W_ReadAI_Ch(slot, static_cast<int>(n[0]), static_cast<int>(n[1]), a.bits, a.range,
                                   static_cast<int>(n[2]), &v);
    if (r < 0) return failed(r == -1 ? "reading (no such channel within the time-out)" : "reading", r);
    print_reading(a.json, n[2], v, 0);
    return kOk;
  }
  if (a.action == "ai-all" && numbers(a, {3, 7}, n)) {
    int ranges[16];
    for (int& r : ranges) r = a.range;
    float v[16] = {};
    const int r = q5216W_ReadAI_All(slot, static_cast<int>(n[0]), static_cast<int>(n[1]), a.bits, a.sixteen ? 1 : 0,
                                    ranges, v);
    if (r < 0) return failed(r == -1 ? "reading (not every channel came within the time-out)" : "reading", r);
    print_readings(a.json, v, a.bits == 16 ? 1 : a.sixteen ? 16 : 8);
    return kOk;
  }
  if (a.action == "ao" && a.args.size() == 4) {
    VexbusArgs head = a;
    head.args.pop_back();
    auto value = parse_decimal(a.args[3]);
    if (!numbers(head, {3, 7, 3}, n) || !value) return usage(a);
    const int code = AOFloatToHex(*value, a.type);
    const int r = q5216W_WriteAOFloat(slot, static_cast<int>(n[0]), static_cast<int>(n[1]), 0, static_cast<int>(n[2]),
                                      a.type, *value);
    if (r != 0) return failed("output", r);
    if (a.json) outf("{\"port\":%lld,\"group\":%lld,\"ao\":%lld,\"code\":%d}\n", n[0], n[1], n[2], code);
    else outf("port %lld group %lld ao %lld code 0x%03X (%.4f)\n", n[0], n[1], n[2], code,
              static_cast<double>(AOHexToFloat(code, a.type)));
    return kOk;
  }
  return usage(a);
}

int on_gateway(const VexbusArgs& a, int port) {
  if (!open_com_or_say(port, a.format.baud, parity_code(a.format.parity), a.format.stop)) return kFailed;
  const auto p = static_cast<uint8_t>(port), addr = static_cast<uint8_t>(a.address), cs = static_cast<uint8_t>(a.checksum);
  const auto t = static_cast<uint16_t>(a.timeout);
  std::vector<long long> n;
  int rc = kUsage;
  if (a.action == "counts" && numbers(a, {}, n)) {
    uint16_t c[4] = {};
    uint16_t st = GetChCount_VB(p, addr, cs, t, &c[0], &c[1], &c[2], &c[3]);
    if (st == 0) {
      if (a.json) outf("{\"counts\":[%u,%u,%u,%u]}\n", c[0], c[1], c[2], c[3]);
      else outf("channel counts %u %u %u %u\n", c[0], c[1], c[2], c[3]);
    }
    rc = report_status("GetChCount_VB", st);
  } else if (a.action == "image" && numbers(a, {}, n)) {
    uint32_t first[8] = {}, second[8] = {};
    uint16_t st = DigitalIOReadBackAll_VB(p, addr, cs, t, first, second);
    if (st == 0) {
      if (a.json) outf("{\"first\":[");
      for (int g = 0; g < 8; ++g) {
        if (a.json) outf("%s%u", g ? "," : "", first[g]);
        else outf("group %d 0x%04X 0x%04X\n", g, first[g], second[g]);
      }
      if (a.json) {
        outf("],\"second\":[");
        for (int g = 0; g < 8; ++g) outf("%s%u", g ? "," : "", second[g]);
        outf("]}\n");
      }
    }
    rc = report_status("DigitalIOReadBackAll_VB", st);
  } else if (a.action == "status" && numbers(a, {9}, n)) {
    uint16_t flags[8] = {};
    uint16_t st = DigitalOnLineStatus_VB(p, addr, cs, t, static_cast<uint8_t>(n[0]), flags);
    if (st == 0) {
      int byte = 0;
      for (int k = 0; k < 8; ++k) byte |= flags[k] << k;
      if (a.json) outf("{\"kind\":%lld,\"online\":%d}\n", n[0], byte);
      else outf("kind %lld on-line modules 0x%02X\n", n[0], byte);
    }
    rc = report_status("DigitalOnLineStatus_VB", st);
  } else if (a.action == "read" && numbers(a, {9, 8}, n)) {
    uint32_t v = 0;
    uint16_t st = DigitalIOReadBackGroup_VB(p, addr, cs, t, static_cast<uint8_t>(n[0]), static_cast<uint16_t>(n[1]), &v);
    if (st == 0) {
      if (a.json) outf("{\"kind\":%lld,\"group\":%lld,\"value\":%u}\n", n[0], n[1], v);
      else outf("kind %lld group %lld 0x%04X\n", n[0], n[1], v);
    }
    rc = report_status("DigitalIOReadBackGroup_VB", st);
  } else if (a.action == "do" && numbers(a, {15, 0xFFFF}, n)) {
    uint16_t st = DigitalOutGroup_VB(p, addr, cs, t, static_cast<uint16_t>(n[0]), static_cast<uint32_t>(n[1]));
    if (st == 0) {
      if (a.json) outf("{\"group\":%lld,\"outputs\":%lld}\n", n[0], n[1]);
      else outf("group %lld outputs 0x%04llX\n", n[0], n[1]);
    }
    rc = report_status("DigitalOutGroup_VB", st);
  } else {
    rc = usage(a);
  }
  Close_Com(p);
  return rc;
}

int cmd_vexbus(const VexbusArgs& a) {
  if (a.target.rfind("com", 0) == 0) {
    auto port = parse_number(a.target.substr(3));
    if (!port || *port < 1 || *port > 50) {
      errf("'%s': the gateway's COM port is com1 to com50\n", a.target.c_str());
      return kUsage;
    }
    return on_gateway(a, static_cast<int>(*port));
  }
  auto slot = parse_number(a.target);
  if (!slot || *slot < 1 || *slot > 8) {
    errf("'%s' is neither a slot (1 to 8) nor a gateway's COM port (com1 to com50)\n", a.target.c_str());
    return kUsage;
  }
  return on_slot(a, static_cast<int>(*slot));
}

}  // namespace

void add_vexbus_commands(CLI::App& app, CommandActions& actions) {
  static VexbusArgs a;
  auto* c = app.add_subcommand(
      "vexbus",
      "Vexbus network. Through the master module in SLOT: status PORT, di PORT GROUP, do PORT GROUP VALUE, "
      "ai PORT GROUP CH, ai-all PORT GROUP, ao PORT GROUP CH VALUE. Through the serial gateway on comN: "
      "counts, image, status KIND, read KIND GROUP, do GROUP VALUE");
  c->add_option("SLOT", a.target, "Slot of the master module (1 to 8), or comN for the serial gateway")->required();
  c->add_option("ACTION", a.action, "What to do (see above)")->required();
  c->add_option("ARGS", a.args, "Port (0 to 3), group (0 to 7), channel and value");
  c->add_option("--bits", a.bits, "Analog resolution, 12 or 16")->check(CLI::IsMember({12, 16}))->capture_default_str();
  c->add_option("--range", a.range, "Analog input range type (7 4-20 mA, 8 +-10 V, 9 +-5 V, 10 +-1 V, 11 +-500 mV, "
                                    "12 +-150 mV, 13 +-20 mA, 26 0-20 mA)")
      ->check(CLI::IsMember({7, 8, 9, 10, 11, 12, 13, 26}))
      ->capture_default_str();
  c->add_option("--type", a.type, "Analog output type (0 0-20 mA, 1 4-20 mA, 2 0-10 V, 3 +-10 V, 4 0-5 V, 5 +-5 V)")
      ->check(CLI::Range(0, 5))
      ->capture_default_str();
  c->add_flag("--sixteen", a.sixteen, "ai-all: a 16-channel remote module");
  c->add_option("--address", a.address, "Gateway address (0 to 255)")->check(CLI::Range(0, 255))->capture_default_str();
  c->add_option("--timeout", a.timeout, "Gateway time-out per character, tenths of a second")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  c->add_flag("--checksum", a.checksum, "The gateway uses the checksum");
  line_format_options(c, a.format);
  c->add_flag("--json", a.json, "JSON output");
  actions.push_back([=] { return c->parsed() ? cmd_vexbus(a) : -1; });
}
