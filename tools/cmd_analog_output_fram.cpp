// tools/cmd_analog_output_fram.cpp: ctlio ao-fram, one channel of the analog
// output module with FRAM: its output, power-on and safe values.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

struct AoFramArgs {
  int slot = 0, channel = 0, range = -1;
  std::string value;
  bool power_on = false, safe = false, json = false;
};

constexpr float kLow[6] = {0, 0, -5, -10, 4, 0}, kHigh[6] = {5, 10, 5, 10, 20, 20};
const char* unit_of(int range) { return range >= 4 ? "mA" : "V"; }

struct Value {
  int range = 0;
  float value = 0;
};

void print(const AoFramArgs& a, const Value (&v)[3]) {
  const char* names[3] = {"output", "power-on", "safe"};
  const char* keys[3] = {"output", "power_on", "safe"};
  if (a.json) {
    outf("{\"slot\":%d,\"channel\":%d", a.slot, a.channel);
    for (int i = 0; i < 3; ++i)
      outf(",\"%s\":{\"range\":%d,\"value\":%.4f,\"unit\":\"%s\"}", keys[i], v[i].range,
           static_cast<double>(v[i].value), unit_of(v[i].range));
    outf("}\n");
    return;
  }
  outf("slot %d channel %d", a.slot, a.channel);
  for (int i = 0; i < 3; ++i)
    outf("%s %s %.4f %s (range %d)", i ? "," : "", names[i], static_cast<double>(v[i].value), unit_of(v[i].range),
         v[i].range);
  outf("\n");
}

int cmd_ao_fram(const AoFramArgs& a) {
  const bool write = !a.value.empty();
  if (a.power_on && a.safe) {
    errf("--power-on and --safe exclude each other\n");
    return kUsage;
  }
  if (!write && (a.range >= 0 || a.power_on || a.safe)) {
    errf("RANGE and VALUE go together\n");
    return kUsage;
  }
  const auto parsed = write ? parse_decimal(a.value) : std::optional<float>(0.0f);
  if (write && (!parsed || !(*parsed >= kLow[a.range] && *parsed <= kHigh[a.range]))) {
    errf("VALUE must be %g to %g %s in range %d, not '%s'\n", kLow[a.range], kHigh[a.range], unit_of(a.range), a.range,
         a.value.c_str());
    return kUsage;
  }
  // The module's interrupt is masked and unmasked in the system register space.
  for (int s : {a.slot, 9})
    if (!open_slot_or_say(s)) return kFailed;
  if (int r = q5090U_Init(a.slot); r != 0) {
    errf("slot %d holds no analog output module with FRAM (%d)\n", a.slot, r);
    return kFailed;
  }
  if (write) {
    const int r = a.power_on ? q5090U_WritePowerOn_AO(a.slot, a.channel, a.range, *parsed)
                  : a.safe   ? q5090U_WriteSafe_AO(a.slot, a.channel, a.range, *parsed)
                             : q5090U_WriteAO(a.slot, a.channel, a.range, *parsed);
    if (r == -7) {
      errf("output refused: the module watchdog expired\n");
      return kFailed;
    }
    if (r != 0) {
      errf("write failed (%d)\n", r);
      return kFailed;
    }
  }
  Value v[3];
  if (q5090U_ReadAO(a.slot, a.channel, &v[0].range, &v[0].value) != 0 ||
      q5090U_ReadPowerOn_AO(a.slot, a.channel, &v[1].range, &v[1].value) != 0 ||
      q5090U_ReadSafe_AO(a.slot, a.channel, &v[2].range, &v[2].value) != 0) {
    errf("read-back failed\n");
    return kFailed;
  }
  print(a, v);
  return kOk;
}

}  // namespace

void add_analog_output_fram_commands(CLI::App& app, CommandActions& actions) {
  auto* c = app.add_subcommand("ao-fram",
                               "Analog output module with FRAM: set one channel's output (or, with --power-on or "
                               "--safe, the value the module puts out after a reset or a watchdog expiry), then show "
                               "the channel's output, power-on and safe values. Without RANGE and VALUE it only shows "
                               "them, as the module's FRAM holds them. Ranges: 0 0-5 V, 1 0-10 V, 2 -5-5 V, 3 -10-10 V, "
                               "4 4-20 mA, 5 0-20 mA.");
  static AoFramArgs a;
  c->add_option("SLOT", a.slot, "Slot number (1 to 8)")->required()->check(CLI::Range(1, 8));
  c->add_option("CH", a.channel, "Channel (0 to 7)")->required()->check(CLI::Range(0, 7));
  c->add_option("RANGE", a.range, "Range code (0 to 5)")->check(CLI::Range(0, 5));
  c->add_option("VALUE", a.value, "Volts or milliamperes, within the range");
  c->add_flag("--power-on", a.power_on, "Store VALUE as the channel's power-on value");
  c->add_flag("--safe", a.safe, "Store VALUE as the channel's safe value");
  c->add_flag("--json", a.json, "JSON output");
  actions.push_back([=] {
    if (!c->parsed()) return -1;
    if (a.range >= 0 && a.value.empty()) {
      errf("RANGE and VALUE go together\n");
      return kUsage;
    }
    return cmd_ao_fram(a);
  });
}
