// tools/cmd_multifunction.cpp: ctlio mf, the multi-function module's analog
// and digital I/O.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// Reads and writes the multi-function module's analog and digital channels, one subcommand per
// run. The analog commands open the slot and then initialise the module, which loads the
// calibration but also resets the outputs; the digital ones only check the module's ID, so they
// leave the outputs as they stand. The range number chosen on the command line indexes the unit
// and limit tables. All four commands read their input from one static MfArgs filled during
// parsing.
struct MfArgs {
  int slot = 0, channel = 0, range = 0;
  std::string value;
  bool json = false;
};

// Ranges 0 to 3 are volts and range 4 milliamperes, inputs and outputs alike.
const char* const kUnits[5] = {"V", "V", "V", "V", "mA"};
// Indexed by range like kUnits: range 3 allows 0 to 5, and range 4 allows 0 to 20. The --range
// check keeps the index within 0 to 4.
constexpr float kOutputLow[5] = {-10, -5, 0, 0, 0}, kOutputHigh[5] = {10, 5, 10, 5, 20};

constexpr int kModuleId = 4;

// The digital commands touch no calibration: the module's ID is checked alone.
bool identified(int slot) {
  if (!open_slot_or_say(slot)) return false;
  // Needs the slot opened first, which the line above does.
  const int id = inB(slot, 0);
  if (id == kModuleId) return true;
  errf("slot %d holds no multi-function module (ID %d)\n", slot, id);
  return false;
}

// The analog commands need the calibration, which initialisation reads.
bool init(int slot) {
  // The slot must already be open; callers ensure this by putting open_slot_or_say first in the ||
  // chain.
  const int r = q5081W_Init(slot);
  // A silent EEPROM is a warning, not a failure: the command goes on with default calibration. Of
  // the nonzero results only -7 is accepted; -6 and the rest make the function return false.
  if (r == -7) {
    errf("slot %d: the calibration EEPROM does not answer, defaults applied\n", slot);
    return true;
  }
  if (r == -6)
    errf("slot %d: a converter of the multi-function module stays busy\n", slot);
  else if (r != 0)
    errf("slot %d holds no multi-function module (%d)\n", slot, r);
  return r == 0;
}

// An empty string for other codes lets callers always append it to their message.
const char* why(int r) { return r == -6 ? ": converter busy" : ""; }

int cmd_ai(const MfArgs& a) {
  if (!open_slot_or_say(a.slot) || !init(a.slot)) return kFailed;
  float value = 0;
  int16_t hex = 0;
  int r = q5081W_ReadAI(a.slot, a.channel, a.range, &value);
  // The hex value takes a second call, made only if the first one worked; sharing r lets one error
  // branch serve both.
  if (r == 0) r = q5081W_ReadAIHex(a.slot, a.channel, a.range, &hex);
  if (r != 0) {
    errf("reading slot %d input %d failed (%d%s)\n", a.slot, a.channel, r, why(r));
    return kFailed;
  }
  if (a.json)
    outf("{\"slot\":%d,\"channel\":%d,\"range\":%d,\"value\":%.5f,\"unit\":\"%s\",\"calibrated\":%d}\n", a.slot,
         a.channel, a.range, static_cast<double>(value), kUnits[a.range], hex);
  else
    outf("slot %d ai %d: %.5f %s (calibrated 0x%04X)\n", a.slot, a.channel, static_cast<double>(value),
         kUnits[a.range], static_cast<uint16_t>(hex));
  return kOk;
}

int cmd_ao(const MfArgs& a) {
  const auto parsed = parse_decimal(a.value);
  const float low = kOutputLow[a.range], high = kOutputHigh[a.range];
  // Checked before the module is touched, because initialising resets the outputs and a mistyped
  // value should not do that. The negated form also rejects NaN, for which both comparisons are
  // false. In range 4, "25" is refused because the limit is 20.
  if (!parsed || !(*parsed >= low && *parsed <= high)) {
    errf("VALUE must be %g to %g %s in range %d, not '%s'\n", low, high, kUnits[a.range], a.range,
         a.value.c_str());
    return kUsage;
  }
  if (!open_slot_or_say(a.slot) || !init(a.slot)) return kFailed;
  if (int r = q5081W_WriteAO(a.slot, a.channel, a.range, *parsed); r != 0) {
    errf("output failed (%d%s)\n", r, why(r));
    return kFailed;
  }
  float back = 0;
  uint16_t code = 0;
  // By now the output has been written, so a failure here leaves the new value in place. What is
  // printed is the value read back, not the one asked for.
  if (q5081W_ReadbackAO(a.slot, a.channel, &back) != 0 || q5081W_ReadbackAOHex(a.slot, a.channel, &code) != 0) {
    errf("read-back failed\n");
    return kFailed;
  }
  if (a.json)
    outf("{\"slot\":%d,\"channel\":%d,\"range\":%d,\"value\":%.3f,\"unit\":\"%s\",\"code\":%u}\n", a.slot, a.channel,
         a.range, static_cast<double>(back), kUnits[a.range], code);
  else
    outf("slot %d ao %d: %.3f %s (code 0x%04X)\n", a.slot, a.channel, static_cast<double>(back),
         kUnits[a.range], code);
  return kOk;
}

int cmd_di(const MfArgs& a) {
  if (!identified(a.slot)) return kFailed;
  uint8_t di = 0, dout = 0, di_bits[2], do_bits[2];
  // Only negative results are errors here, unlike the write in cmd_do, where anything but 0 is.
  // The two bit arrays start uninitialised and are read only after this call succeeds.
  if (int r = q5081W_ReadDIO(a.slot, &di, &dout, di_bits, do_bits); r < 0) {
    errf("reading slot %d failed (%d)\n", a.slot, r);
    return kFailed;
  }
  if (a.json) outf("{\"slot\":%d,\"di\":%u,\"do\":%u}\n", a.slot, di, dout);
  else outf("di 0x%X (di0 %u, di1 %u), do 0x%X\n", di, di_bits[0], di_bits[1], dout);
  return kOk;
}

int cmd_do(const MfArgs& a) {
  if (!identified(a.slot)) return kFailed;
  // Dereferenced without a test because the option's check has already limited the text to a
  // number from 0 to 3. A new caller must guarantee the same.
  const auto v = static_cast<uint8_t>(*parse_number(a.value));
  if (int r = q5081W_WriteDO(a.slot, v); r != 0) {
    errf("writing slot %d failed (%d)\n", a.slot, r);
    return kFailed;
  }
  if (a.json) outf("{\"slot\":%d,\"do\":%u}\n", a.slot, v);
  else outf("do 0x%X\n", v);
  return kOk;
}

}  // namespace

void add_multifunction_commands(CLI::App& app, CommandActions& actions) {
  auto* mf = app.add_subcommand("mf",
                                "Multi-function module: analog inputs and outputs, digital inputs and outputs. "
                                "ai and ao initialise the module first (for its calibration), which sets both "
                                "outputs to 0 V and the digital outputs to 0.");
  static MfArgs a;
  mf->add_option("SLOT", a.slot, "Slot number (1 to 8)")->required()->check(CLI::Range(1, 8));
  mf->require_subcommand(1);
  mf->add_flag("--json", a.json, "JSON output");
  // Each analog subcommand gets its own help text but writes the same a.range; only one subcommand
  // runs, so they cannot clash.
  auto range = [](CLI::App* c, const char* text) {
    c->add_option("--range", a.range, text)->check(CLI::Range(0, 4))->capture_default_str();
  };
  auto* ai = mf->add_subcommand("ai", "A calibrated reading of one input");
  ai->add_option("CH", a.channel, "Input (0 to 5)")->required()->check(CLI::Range(0, 5));
  range(ai, "0 +-10 V, 1 +-5 V, 2 +-2.5 V, 3 +-1.25 V, 4 +-20 mA");
  auto* ao = mf->add_subcommand("ao", "Set one output");
  ao->add_option("CH", a.channel, "Output (0 or 1)")->required()->check(CLI::Range(0, 1));
  // No check here, since the allowed span depends on --range; cmd_ao tests it once both are known.
  ao->add_option("VALUE", a.value, "Volts, or milliamperes in range 4")->required();
  range(ao, "0 +-10 V, 1 +-5 V, 2 0 to 10 V, 3 0 to 5 V, 4 0 to 20 mA");
  auto* di = mf->add_subcommand("di", "Read the digital inputs and the output states");
  auto* dout = mf->add_subcommand("do", "Write the two digital outputs");
  dout->add_option("VALUE", a.value, "Output bits (0 to 3)")->required()->check([](const std::string& s) {
    return number_check(s, 3);
  });
  // Together with the flag on mf itself, this accepts --json both before and after the
  // subcommand's name.
  for (CLI::App* c : {ai, ao, di, dout}) c->add_flag("--json", a.json, "JSON output");
  // Returns -1 when mf was not the command given. One subcommand is required, so what is left
  // after the three tests is do.
  actions.push_back([=] {
    if (!mf->parsed()) return -1;
    if (ai->parsed()) return cmd_ai(a);
    if (ao->parsed()) return cmd_ao(a);
    if (di->parsed()) return cmd_di(a);
    return cmd_do(a);
  });
}
