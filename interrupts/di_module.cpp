// interrupts/di_module.cpp: the eight-channel digital input module that
// latches edges and interrupts.
//
// A write of 0 to a channel's register clears both of its latches, rising
// and falling. Whoever clears a latch therefore first reads the other kind
// and keeps what it finds in `g_kept`, so a pulse that latched both edges
// is read as a rising and a falling event, never as one of them. Every read-count-clear runs with the slot's
// signal held, so the application and the module's handler never serve the
// same latch at once.
#include "interrupts/di_module.h"

#include <array>
#include <cstdio>

#include "ctlio/di_interrupt.h"
#include "interrupts/controller.h"
#include "platform/state_hooks.h"
#include "slot/requests.h"

namespace ctlio::interrupts {
namespace {

// Registers of the module (the controller's are in controller.h).
constexpr uint32_t kId = 0, kFallingEnables = 8, kRisingEnables = 9, kControl = 10, kFallingEvents = 11,
                   kRisingEvents = 12, kInputs = 13;
constexpr uint8_t kModuleId = 0x48;
constexpr int kChannels = 8;

constexpr int kOk = 0, kFailed = -1;

// Events found latched by a clear made for the other kind, not yet read.
struct Kept {
  uint8_t rising = 0, falling = 0;
};
std::array<Kept, kSignalSlots> g_kept{};

}  // namespace
}  // namespace ctlio::interrupts

extern "C" {
CTLIO_API ctlio_slot_isr isr5032 = nullptr;
CTLIO_API uint8_t RR_Enable[9] = {};
CTLIO_API uint8_t FR_Enable[9] = {};
CTLIO_API uint32_t q5032_RisingEventCount[72] = {};
CTLIO_API uint32_t q5032_FallingEventCount[72] = {};
CTLIO_API extern const uint8_t iCh[8];
const uint8_t iCh[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
CTLIO_API int Lib_Ver = 0x1040;
}

namespace ctlio::interrupts {
namespace {

// Its slot-0 entry does nothing: the backplane controller is no DI module.
constexpr IsrTable kIsrForSlot = isr_for_slot<&isr5032, false>();
ModuleInterrupt g_interrupt{isr5032, kIsrForSlot};

const state_hooks::Reset reset_handlers(state_hooks::Stage::Handlers, [] { g_interrupt.reset(); });
const state_hooks::Reset reset_state(state_hooks::Stage::Devices, [] {
  g_kept = {};
  for (int s = 0; s < kSignalSlots; ++s) RR_Enable[s] = FR_Enable[s] = 0;
  for (int i = 0; i < kSignalSlots * kChannels; ++i) q5032_RisingEventCount[i] = q5032_FallingEventCount[i] = 0;
  Lib_Ver = 0x1040;
});

constexpr bool good_slot(int slot) { return slot >= 1 && slot <= 8; }
constexpr bool good(int slot, int ch) { return good_slot(slot) && ch >= 0 && ch < kChannels; }
constexpr int cell(int slot, int ch) { return slot * kChannels + ch; }

Result<uint8_t> get(int slot, uint32_t reg) { return slot::requests::read_byte(slot, reg); }
Result<void> put(int slot, uint32_t reg, uint8_t v) { return slot::requests::write_byte(slot, reg, v); }

// The two edge kinds, as the functions of each see them.
struct Edge {
  uint32_t enable, events;
  uint8_t* enables;  // RR_Enable or FR_Enable
  uint32_t* counts;
  uint8_t Kept::*kept;
};
const Edge kRising{kRisingEnables, kRisingEvents, RR_Enable, q5032_RisingEventCount, &Kept::rising};
const Edge kFalling{kFallingEnables, kFallingEvents, FR_Enable, q5032_FallingEventCount, &Kept::falling};

// Clears the channel's latches, keeping an event of a kind in `keep` that is
// latched there (its register is read first). Nothing is kept or cleared
// when a read fails.
Result<void> clear_latches(int slot, int ch, std::initializer_list<const Edge*> keep) {
  const uint8_t bit = iCh[ch];
  Kept found;
  for (const Edge* e : keep) {
    auto v = get(slot, e->events);
    if (!v) return v.failure();
    found.*(e->kept) = static_cast<uint8_t>(*v & bit);
  }
  if (auto w = put(slot, static_cast<uint32_t>(ch), 0); !w) return w;
  g_kept[slot].rising |= found.rising;
  g_kept[slot].falling |= found.falling;
  return {};
}

int set_enable(const Edge& e, int slot, int ch, int enable) {
  if (!good(slot, ch)) return kFailed;
  SignalHold hold(slot);
  auto v = get(slot, e.enable);
  if (!v) return kFailed;
  const uint8_t mask = enable ? static_cast<uint8_t>(*v | iCh[ch]) : static_cast<uint8_t>(*v & ~iCh[ch]);
  e.enables[slot] = mask;
  if (!put(slot, e.enable, mask)) return kFailed;
  // Reconfiguring starts the channel afresh: both latches go, kept ones too.
  if (!put(slot, static_cast<uint32_t>(ch), 0)) return kFailed;
  g_kept[slot].rising &= static_cast<uint8_t>(~iCh[ch]);
  g_kept[slot].falling &= static_cast<uint8_t>(~iCh[ch]);
  return kOk;
}

int read_enable(const Edge& e, int slot, int ch) {
  if (!good(slot, ch)) return kFailed;
  auto v = get(slot, e.enable);
  return v ? (*v & iCh[ch] ? 1 : 0) : kFailed;
}

int read_event(const Edge& e, int slot, int ch) {
  if (!good(slot, ch)) return kFailed;
  SignalHold hold(slot);
  const uint8_t bit = iCh[ch];
  auto v = get(slot, e.events);
  if (!v) return kFailed;
  uint8_t& kept = g_kept[slot].*(e.kept);
  const bool latched = (*v & bit) != 0;
  if (!latched && !(kept & bit)) return 0;
  if (latched) {
    const Edge& other = &e == &kRising ? kFalling : kRising;
    if (!clear_latches(slot, ch, {&other})) return kFailed;  // still latched: read again later
  }
  kept &= static_cast<uint8_t>(~bit);
  ++e.counts[cell(slot, ch)];
  return bit;
}

uint32_t read_count(const Edge& e, int slot, int ch) {
  return good(slot, ch) ? e.counts[cell(slot, ch)] : 0xFFFFFFFFu;
}

int clear_count(const Edge& e, int slot, int ch) {
  if (!good(slot, ch)) return kFailed;
  e.counts[cell(slot, ch)] = 0;
  return kOk;
}

struct sigaction g_alarm_saved = [] {
  struct sigaction a {};
  a.sa_handler = SIG_DFL;
  sigemptyset(&a.sa_mask);
  return a;
}();

}  // namespace

ModuleInterrupt& di_module_interrupt() { return g_interrupt; }

// Both edge enables go, so no edge latches and raises the line once the
// previous action of the slot's signal is back.
Result<void> di_module_source_off(int slot) {
  if (!good_slot(slot)) return Failure{Fault::BadArgument};
  RR_Enable[slot] = FR_Enable[slot] = 0;
  return first_failure({put(slot, kRisingEnables, 0), put(slot, kFallingEnables, 0)});
}

}  // namespace ctlio::interrupts

using namespace ctlio::interrupts;

extern "C" {

CTLIO_API int Q5032W_GetLibVersion(void) { return Lib_Ver; }

CTLIO_API int Q5032W_Init(int slot) {
  if (!good_slot(slot) || !slot_bit(slot)) return kFailed;
  auto id = get(slot, kId);
  if (!id || *id != kModuleId) return kFailed;
  {
    SignalHold hold(slot);
    for (uint32_t ch = 0; ch < kChannels; ++ch)
      if (!put(slot, ch, 0)) return kFailed;
    g_kept[slot] = {};
  }
  if (!put(slot, kControl, 0)) return kFailed;
  RR_Enable[slot] = FR_Enable[slot] = 0;
  return status(set_master_mask(slot, true));
}

CTLIO_API int Q5032W_Set_RisingReg(int slot, int channel, int enable) { return set_enable(kRising, slot, channel, enable); }
CTLIO_API int Q5032W_Set_FallingReg(int slot, int channel, int enable) {
  return set_enable(kFalling, slot, channel, enable);
}
CTLIO_API int Q5032W_Read_RisingReg(int slot, int channel) { return read_enable(kRising, slot, channel); }
CTLIO_API int Q5032W_Read_FallingReg(int slot, int channel) { return read_enable(kFalling, slot, channel); }

CTLIO_API int Q5032W_Read_RisingEvent(int slot, int channel) { return read_event(kRising, slot, channel); }
CTLIO_API int Q5032W_Read_FallingEvent(int slot, int channel) { return read_event(kFalling, slot, channel); }

CTLIO_API uint32_t Q5032W_Read_RisingEventCount(int slot, int channel) { return read_count(kRising, slot, channel); }
CTLIO_API uint32_t Q5032W_Read_FallingEventCount(int slot, int channel) {
  return read_count(kFalling, slot, channel);
}
CTLIO_API int Q5032W_Clear_RisingEventCount(int slot, int channel) { return clear_count(kRising, slot, channel); }
CTLIO_API int Q5032W_Clear_FallingEventCount(int slot, int channel) { return clear_count(kFalling, slot, channel); }

CTLIO_API int Q5032W_DI_ALL(int slot) {
  if (!good_slot(slot)) return kFailed;
  auto v = get(slot, kInputs);
  return v ? static_cast<uint8_t>(~*v) : kFailed;
}

CTLIO_API int Q5032W_DI_Ch(int slot, int channel) {
  if (!good(slot, channel)) return kFailed;
  int all = Q5032W_DI_ALL(slot);
  return all < 0 ? kFailed : (all & iCh[channel] ? 1 : 0);
}

CTLIO_API int Q5032W_UnFreezeINT(int slot, int channel) {
  if (!good(slot, channel) || !slot_bit(slot)) return kFailed;
  if (!set_master_mask(slot, true)) return kFailed;
  SignalHold hold(slot);
  return status(clear_latches(slot, channel, {&kRising, &kFalling}));
}

CTLIO_API int Q5032W_InstallISR(int slot, ctlio_slot_isr handler) {
  if (!good_slot(slot)) return kFailed;
  auto outcome = g_interrupt.install(slot, handler, [](int) { return load_timeout_timer(32, 0, 32, 0); });
  switch (outcome) {
    case ModuleInterrupt::Outcome::Installed: return kOk;
    case ModuleInterrupt::Outcome::ActionFailed: std::fputs("Failure of signal action.", stdout); break;
    case ModuleInterrupt::Outcome::SignalFailed: std::fputs("Failure of signal condiction.", stdout); break;
    case ModuleInterrupt::Outcome::BadArgument:
    case ModuleInterrupt::Outcome::SourceFailed: break;
  }
  return kFailed;
}

CTLIO_API int Q5032W_UnInstallISR(int slot) { return g_interrupt.uninstall(slot, di_module_source_off); }

CTLIO_API void sig_handler(void) {
  (void)ctlio::platform::set_signal_action(SIGALRM, g_alarm_saved, nullptr);
  (void)load_timeout_timer(0xFF, 0xFF, 0xFF, 0xFF);
}

}  // extern "C"
