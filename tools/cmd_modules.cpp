// tools/cmd_modules.cpp: ctlio counter, encoder and pwm, for bringing up
// the counter, encoder and PWM modules.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// Runs the counter, encoder and pwm subcommands. add_module_commands binds the command line to
// static variables and queues one action per subcommand. The action whose subcommand was given
// calls its cmd_ function, which opens the slot, matches the action word, turns the remaining
// arguments into numbers and calls the library. The slot has to be open before the driver calls,
// and the counter and encoder drivers are initialised ahead of every action. Errors become exit
// codes through fail and usage.
bool open_or_say(int slot) {
  if (Open_Slot(slot) == 0) {
    Open_Slot(0);
    Open_Slot(9);  // the tick counter of the frequency time-outs
    return true;
  }
  errf("cannot open /dev/slot%d\n", slot);
  return false;
}

// Returns the exit code as well as printing, so that callers can leave with a single return
// statement.
int fail(const char* what, int r) {
  errf("%s failed (%d)\n", what, r);
  return kFailed;
}

// Arguments after the action, as numbers.
bool numbers(const std::vector<std::string>& args, size_t count, std::vector<long long>& out) {
  // The count must match exactly, so a surplus argument is refused just like a missing one. On a
  // bad number out keeps the values parsed before it, so callers use out only after a true result.
  if (args.size() != count) return false;
  for (const auto& a : args) {
    auto v = parse_number(a);
    if (!v) return false;
    out.push_back(*v);
  }
  return true;
}

int usage(const std::string& what) {
  errf("bad arguments for '%s' (see --help)\n", what.c_str());
  return kUsage;
}

// numbers() sits behind && in each condition, so it runs only for the matching action and n is
// filled once. Wrong arguments make the condition false and fall through to the usage error, as an
// unknown action does.
int cmd_counter(int slot, bool timer_chip, const std::string& action, const std::vector<std::string>& args) {
  if (!open_or_say(slot)) return kFailed;
  std::vector<long long> n;
  int r = timer_chip ? q5033_InitDriver(slot) : q5028W_InitDriver(slot);
  // Only negative results and 15 count as failure here and for 'mode'; other positive results
  // pass. The read actions are stricter and accept only 0.
  if (r < 0 || r == 15) return fail("init", r);
  if (action == "init") {
    outf("slot %d initialised\n", slot);
  } else if (action == "read" && numbers(args, 1, n)) {
    uint32_t count = 0, over = 0;
    r = timer_chip ? q5033_ReadCntUp(slot, static_cast<int>(n[0]), &count, &over)
                   : q5028W_ReadCntUp(slot, static_cast<int>(n[0]), &count, &over);
    if (r != 0) return fail("read", r);
    outf("channel %lld count %u overflow %u\n", n[0], count, over);
  } else if (action == "pair" && numbers(args, 1, n)) {
    int32_t count = 0;
    uint32_t over = 0;
    // The two drivers take the overflow of a pair through different pointer types, hence one
    // signed and one unsigned variable. Neither is printed.
    int32_t over_signed = 0;
    r = timer_chip ? q5033_ReadCntUpDown(slot, static_cast<int>(n[0]), &count, &over_signed)
                   : q5028W_ReadCntUpDown(slot, static_cast<int>(n[0]), &count, &over);
    if (r != 0) return fail("read", r);
    // The argument is a channel, while the output names its pair: channels 4 and 5 both print as
    // pair 2.
    outf("pair %lld count %d\n", n[0] / 2, count);
  } else if (action == "freq" && numbers(args, 1, n)) {
    uint32_t hz = 0;
    r = timer_chip ? q5033_ReadFreq(slot, static_cast<int>(n[0]), &hz) : q5028W_ReadFreq(slot, static_cast<int>(n[0]), &hz);
    if (r != 0) return fail("frequency", r);
    outf("channel %lld %u Hz\n", n[0], hz);
  } else if (action == "mode" && numbers(args, 2, n)) {
    r = timer_chip ? q5033_SetChannelMode(slot, static_cast<int>(n[0]), static_cast<int>(n[1]))
                   : q5028W_SetChannelMode(slot, static_cast<int>(n[0]), static_cast<int>(n[1]));
    if (r < 0 || r == 15) return fail("mode", r);
    outf("channel %lld mode %lld\n", n[0], n[1]);
  } else if (action == "clear" && numbers(args, 1, n)) {
    r = timer_chip ? q5033_ClrCnt(slot, static_cast<int>(n[0])) : q5028W_ClrCnt(slot, static_cast<int>(n[0]));
    if (r < 0) return fail("clear", r);
    outf("channel %lld cleared\n", n[0]);
  } else {
    return usage(action);
  }
  return 0;
}

int cmd_encoder(int slot, const std::string& action, const std::vector<std::string>& args) {
  if (!open_or_say(slot)) return kFailed;
  std::vector<long long> n;
  // Any non-zero result stops the command here, whereas the position read below fails only on a
  // negative one.
  if (int r = q5049W_Init(slot); r != 0) return fail("init", r);
  if (action == "init") {
    outf("slot %d firmware %d\n", slot, q5049W_GetFirmwareVersion(slot));
  } else if (action == "read" && numbers(args, 1, n)) {
    int32_t v = 0;
    int r = q5049W_Read32BitEncoder(slot, static_cast<int>(n[0]), &v);
    if (r < 0) return fail("read", r);
    outf("channel %lld position %d\n", n[0], v);
  } else if (action == "mode" && numbers(args, 2, n)) {
    int r = q5049W_SetMode(slot, static_cast<int>(n[0]), static_cast<int>(n[1]));
    if (r != 0) return fail("mode", r);
    // The mask keeps the index within 0 to 3 whatever number was typed. The line is reached only
    // after q5049W_SetMode returned 0.
    outf("channel %lld mode %s\n", n[0], ModeStr[n[1] & 3]);
  } else if (action == "reset" && numbers(args, 1, n)) {
    int r = q5049W_ResetEncoder(slot, static_cast<int>(n[0]));
    if (r != 0) return fail("reset", r);
    outf("channel %lld reset\n", n[0]);
  } else {
    return usage(action);
  }
  return 0;
}

// Unlike the counter and encoder commands, this one initialises the module only for 'init'. That
// action reports all channels stopped, so running it ahead of every action would undo an earlier
// 'start'.
int cmd_pwm(int slot, const std::string& action, const std::vector<std::string>& args) {
  if (!open_or_say(slot)) return kFailed;
  std::vector<long long> n;
  if (action == "init") {
    if (int r = q5091W_Init(slot); r != 0) return fail("init", r);
    outf("slot %d: all channels stopped\n", slot);
  } else if (action == "set" && numbers(args, 3, n)) {
    const int ch = static_cast<int>(n[0]);
    // The library takes frequency and duty in tenths, while the command line takes whole Hz and
    // percent: 'set 0 50 25' passes 500 and 250.
    if (int r = q5091W_SetPWMDuty_Deci(slot, ch, static_cast<uint32_t>(n[1] * 10), static_cast<uint32_t>(n[2] * 10)); r != 0)
      return fail("set", r);
    uint32_t f = 0, d = 0;
    q5091W_GetRealPWMDuty_Deci(slot, ch, &f, &d);
    // Prints the values read back from the module, which may differ from those requested. Tenths
    // are split by division and remainder, so f = 505 prints as 50.5 Hz.
    outf("channel %d %u.%u Hz %u.%u %%\n", ch, f / 10, f % 10, d / 10, d % 10);
  } else if ((action == "start" || action == "stop") && numbers(args, 1, n)) {
    const int ch = static_cast<int>(n[0]);
    int r = action == "start" ? q5091W_PWM_Start(slot, ch) : q5091W_PWM_Stop(slot, ch);
    if (r != 0) return fail(action.c_str(), r);
    outf("channel %d %s\n", ch, action == "start" ? "started" : "stopped");
  } else if (action == "status" && args.empty()) {
    uint32_t mask = 0, di = 0, flags[8] = {};
    if (int r = q5091W_GetPWMActiveState(slot, &mask, flags); r != 0) return fail("status", r);
    if (int r = q5091W_GetDI(slot, &di, flags); r != 0) return fail("inputs", r);
    outf("running 0x%02X inputs 0x%02X\n", mask, di);
  } else {
    return usage(action);
  }
  return 0;
}

}  // namespace

// CLI11 keeps references to the bound variables and fills them while parsing, after this function
// has returned. They are static for that reason; plain locals would be gone by then.
void add_module_commands(CLI::App& app, CommandActions& actions) {
  auto* counter = app.add_subcommand("counter", "Counter/frequency modules: init, read CH, pair CH, freq CH, mode CH M, clear CH");
  static int counter_slot = 0;
  static bool timer_chip = false;
  static std::string counter_action;
  static std::vector<std::string> counter_args;
  counter->add_option("SLOT", counter_slot, "Slot number (1 to 8)")->required()->check(CLI::Range(1, 8));
  counter->add_option("ACTION", counter_action, "init, read, pair, freq, mode or clear")->required();
  // Not required, since 'init' takes no arguments. How many are needed depends on the action, so
  // the cmd_ functions check the count.
  counter->add_option("ARGS", counter_args, "Channel, and the mode for 'mode'");
  counter->add_flag("--timer-chip", timer_chip, "The 8254 counter module instead of the 32-bit one");

  auto* encoder = app.add_subcommand("encoder", "32-bit encoder module: init, read CH, mode CH M, reset CH");
  static int encoder_slot = 0;
  static std::string encoder_action;
  static std::vector<std::string> encoder_args;
  encoder->add_option("SLOT", encoder_slot, "Slot number (1 to 8)")->required()->check(CLI::Range(1, 8));
  encoder->add_option("ACTION", encoder_action, "init, read, mode or reset")->required();
  encoder->add_option("ARGS", encoder_args, "Channel (0 to 2), and the mode (0 to 3) for 'mode'");

  auto* pwm = app.add_subcommand("pwm", "PWM module: init, set CH HZ DUTY, start CH, stop CH, status");
  static int pwm_slot = 0;
  static std::string pwm_action;
  static std::vector<std::string> pwm_args;
  pwm->add_option("SLOT", pwm_slot, "Slot number (1 to 8)")->required()->check(CLI::Range(1, 8));
  pwm->add_option("ACTION", pwm_action, "init, set, start, stop or status")->required();
  pwm->add_option("ARGS", pwm_args, "Channel, and frequency (Hz) and duty (%) for 'set'");

  // The lambda copies the subcommand pointer but reads the static variables when it runs, so it
  // sees the parsed values. A result of -1 means that this subcommand was not given.
  actions.push_back([=] { return counter->parsed() ? cmd_counter(counter_slot, timer_chip, counter_action, counter_args) : -1; });
  actions.push_back([=] { return encoder->parsed() ? cmd_encoder(encoder_slot, encoder_action, encoder_args) : -1; });
  actions.push_back([=] { return pwm->parsed() ? cmd_pwm(pwm_slot, pwm_action, pwm_args) : -1; });
}
