// interrupts/backplane_isr.cpp: the handler tables of the backplane's slot,
// timer, serial-port and module-plug interrupts, their dispatchers and the
// backplane vector.
#include <cstdlib>

#include "ctlio/interrupts.h"
#include "ctlio/system.h"
#include "interrupts/controller.h"
#include "platform/state_hooks.h"
#include "slot/board/ops.h"

using namespace ctlio::interrupts;

namespace {
// Default cell value of the three serial-port handlers, so a serial source with nothing installed
// still has something to call.
void NullIsr() {}
ctlio_isr Com2Isr = NullIsr, Com3Isr = NullIsr, Com4Isr = NullIsr;

// The last index each dispatcher served.
int g_rising_last = 0;
// Starts below any index; SlotLevelIsr raises it to the lower bound before its first search.
int g_level_last = -1;
// Set once atexit has accepted the hook, so repeated installs do not add it again.
bool g_exit_hook = false;
// Last value sent to the source-enable register, which reads back status instead. Starting from
// the read value would turn pending sources into enables.
uint8_t g_source_enables = 0;

// What the controller interface block expects.
constexpr uint8_t kBackplaneIntEnable = 5;
// Recorded in Old_BP_Isr when the replaced vector was null, because 0 there means "not installed".
constexpr uintptr_t kEmptyVectorMark = 0x71887188u;
constexpr int kVectorCells = sizeof(IntVect) / sizeof(IntVect[0]);

constexpr uint8_t bit(int i) { return static_cast<uint8_t>(1u << i); }

bool valid_index(int i) { return i >= 0 && i < kMaskSlots; }

// Level handlers are limited by the backplane's slot count where the board
// tells it, and by the table in any case.
int level_slot_limit() {
  // A null pointer means the board has no slot-count service, so the full eight slots are allowed.
  // A count that cannot be read becomes 0, and then every level index is refused.
  auto slot_count = ctlio::slot::board::ops().slot_count;
  if (!slot_count) return kMaskSlots;
  int n = slot_count().value_or(0);
  return n < 0 ? 0 : n > kMaskSlots ? kMaskSlots : n;
}

// Narrows the search of SlotLevelIsr to the enabled slots: mask 0x14 gives bounds 2 and 4. An
// empty mask leaves the lower bound at the limit and the upper at -1, a reversed range that
// SlotLevelIsr takes as nothing to serve.
void recompute_level_bounds(uint8_t mask) {
  int limit = level_slot_limit();
  int32_t lo = limit, hi = -1;
  for (int i = 0; i < limit; ++i)
    if (mask & bit(i)) {
      if (i > hi) hi = i;
      if (i < lo) lo = i;
    }
  MinLevelIsrSlot = lo;
  MaxLevelIsrSlot = hi;
}

// Stores a handler and sets its source enable.
int install(ctlio_isr& cell, ctlio_isr handler, uint8_t source) {
  if (handler == nullptr) return -2;
  // The handler goes in before the enable, so the first interrupt already finds it. It stays in
  // the cell when the register write fails and -1 is returned.
  cell = handler;
  return status(change_source_enables(source, 0));
}

int call(ctlio_isr h) {
  if (h) h();
  return 0;
}

// Runs from the backplane vector. It reads the source status once and serves one source, the first
// match in the order below, not in bit order: with 0x14 pending, the rising-edge slots go before
// the falling edge. The slot and second-level dispatchers read their own registers to find the
// handler. Both closing writes are made even when the status read failed or no source matched.
void backplane_dispatch() {
  auto sources = read_system_register(kSources);
  if (sources) {
    uint8_t s = *sources;
    if (s & 0x04) SlotRisingIsr();
    else if (s & 0x08) SlotLevelIsr();
    else if (s & 0x01) SecondIsr();
    else if (s & 0x20) call(Com2Isr);
    else if (s & 0x40) call(Com3Isr);
    else if (s & 0x80) call(Com4Isr);
    else if (s & 0x10) call(SlotFallingIsr);
  }
  // Register writes of the dispatch are not checked: nothing could act on a refusal.
  (void)write_system_register(kDispatchDone, 0);
  (void)write_system_register(kEndOfInterrupt, static_cast<uint8_t>(BP_IntType));
}

void uninstall_at_exit() { UnInstall_5KIsr(); }

}  // namespace

namespace ctlio::interrupts {
Result<void> write_source_enables(uint8_t value) {
  // Updated before the write and kept if that is refused, so the next change sends these bits
  // again.
  g_source_enables = value;
  return write_system_register(kSources, value);
}
Result<void> change_source_enables(uint8_t set, uint8_t clear) {
  // Clear wins over set. With 0x28 enabled, clearing 0x08 writes 0x20 and leaves the serial source
  // on.
  return write_source_enables(static_cast<uint8_t>((g_source_enables | set) & ~clear));
}
}  // namespace ctlio::interrupts

extern "C" {

CTLIO_API void NullRisingIsr(int) {}
CTLIO_API void NullLevelIsr(int) {}
CTLIO_API void NullFallingIsr(void) {}
CTLIO_API void NullSecondIsr(void) {}

// Exported and writable by the application, so the dispatchers test each entry for null before
// calling it.
CTLIO_API ctlio_slot_isr RisingIsr[8] = {NullRisingIsr, NullRisingIsr, NullRisingIsr, NullRisingIsr,
                                         NullRisingIsr, NullRisingIsr, NullRisingIsr, NullRisingIsr};
CTLIO_API ctlio_slot_isr LevelIsr[8] = {NullLevelIsr, NullLevelIsr, NullLevelIsr, NullLevelIsr,
                                        NullLevelIsr, NullLevelIsr, NullLevelIsr, NullLevelIsr};
CTLIO_API ctlio_isr SlotFallingIsr = NullFallingIsr;
CTLIO_API ctlio_isr Timer1Isr = NullSecondIsr;
CTLIO_API ctlio_isr Timer2Isr = NullSecondIsr;
CTLIO_API ctlio_isr TimerOutIsr = NullSecondIsr;
CTLIO_API ctlio_isr ModulePlugIsr = NullSecondIsr;
CTLIO_API ctlio_isr BatteryLowIsr = NullSecondIsr;
// With the upper bound of -1 this is the empty range, held until a level handler is installed.
CTLIO_API int32_t MinLevelIsrSlot = 8;
CTLIO_API int32_t MaxLevelIsrSlot = -1;

CTLIO_API ctlio_isr IntVect[16] = {};
CTLIO_API int32_t BP_IntType = 12;
CTLIO_API uint32_t BP_IntCon = 0xFF38;
CTLIO_API uintptr_t Old_BP_Isr = 0;
CTLIO_API uint8_t Old_BP_IntCon = 0;

// Gives -1 for an index outside 0 to 7 or a refused register step, and -2 for a null handler,
// which leaves table and register alone.
CTLIO_API int InstallSlotRisingIsr(int index, ctlio_slot_isr handler) {
  if (!valid_index(index)) return -1;
  if (handler == nullptr) return -2;
  RisingIsr[index] = handler;
  return status(set_bits(kRisingEnable, bit(index)));
}

CTLIO_API int UnInstallSlotRisingIsr(int index) {
  if (!valid_index(index)) return -1;
  // The do-nothing handler goes in first, so an edge arriving before the enable bit is cleared no
  // longer reaches the application.
  RisingIsr[index] = NullRisingIsr;
  return status(clear_bits(kRisingEnable, bit(index)));
}

CTLIO_API int InstallSlotLevelIsr(int index, ctlio_slot_isr handler) {
  if (index < 0 || index >= level_slot_limit()) return -1;
  if (handler == nullptr) return -2;
  LevelIsr[index] = handler;
  int r = status(set_bits(kLevelEnable, bit(index)));
  // The bounds come from the register as it now reads, not from the index: adding slot 5 to
  // enables 0x02 gives 0x22, so bounds 1 and 5. This runs even when setting the bit failed.
  recompute_level_bounds(read_system_register(kLevelEnable).value_or(0));
  return r;
}

CTLIO_API int UnInstallSlotLevelIsr(int index) {
  if (index < 0 || index >= level_slot_limit()) return -1;
  LevelIsr[index] = NullLevelIsr;
  int r = status(clear_bits(kLevelEnable, bit(index)));
  recompute_level_bounds(read_system_register(kLevelEnable).value_or(0));
  return r;
}

CTLIO_API int InstallComIsr_2(ctlio_isr handler) { return install(Com2Isr, handler, 0x20); }
CTLIO_API int InstallComIsr_3(ctlio_isr handler) { return install(Com3Isr, handler, 0x40); }
CTLIO_API int InstallComIsr_4(ctlio_isr handler) { return install(Com4Isr, handler, 0x80); }

CTLIO_API int UnInstallComIsr_2(void) {
  Com2Isr = NullIsr;
  return status(change_source_enables(0, 0x20));
}
CTLIO_API int UnInstallComIsr_3(void) {
  Com3Isr = NullIsr;
  return status(change_source_enables(0, 0x40));
}
CTLIO_API int UnInstallComIsr_4(void) {
  Com4Isr = NullIsr;
  return status(change_source_enables(0, 0x80));
}

CTLIO_API int InstallModulePlugIsr(ctlio_isr handler) {
  // As an enable, 0x08 selects the module-plug source; in the status that backplane_dispatch
  // reads, 0x08 means level slots. The plug handler is reached through SecondIsr, where it is bit
  // 3.
  return install(ModulePlugIsr, handler, 0x08);
}

CTLIO_API int UnInstallModulePlugIsr(void) {
  ModulePlugIsr = NullSecondIsr;
  return status(change_source_enables(0, 0x08));
}

CTLIO_API int InstallTimerOutIsr(ctlio_isr handler, uint8_t first, uint8_t second) {
  // The times are written only once handler and enable are in place; a null handler or refused
  // enable returns here.
  if (int r = install(TimerOutIsr, handler, 0x04); r != 0) return r;
  // Each time goes into two neighbouring registers, 16 and 17, then 18 and 19. All four writes run
  // even if one fails, and the first failure decides the result.
  return status(first_failure({write_system_register(kTimeOutFirst, first), write_system_register(kTimeOutFirst + 1, first),
                               write_system_register(kTimeOutSecond, second),
                               write_system_register(kTimeOutSecond + 1, second)}));
}

CTLIO_API int UnInstallTimerOutIsr(void) {
  TimerOutIsr = NullSecondIsr;
  return status(first_failure({change_source_enables(0, 0x04), write_system_register(kTimeOutFirst, 0),
                               write_system_register(kTimeOutSecond, 0)}));
}

CTLIO_API int InstallTimer1Isr(ctlio_isr handler, uint8_t value) {
  if (handler == nullptr) return -2;
  // Stored before the timer register is loaded, so a tick cannot reach the previous handler. No
  // source enable is changed here.
  Timer1Isr = handler;
  return status(write_system_register(kTimer1, value));
}

CTLIO_API int InstallTimer2Isr(ctlio_isr handler, uint8_t value) {
  if (handler == nullptr) return -2;
  Timer2Isr = handler;
  return status(write_system_register(kTimer2, value));
}

CTLIO_API int UnInstallTimer1Isr(void) {
  Timer1Isr = NullSecondIsr;
  return status(write_system_register(kTimer1, 0));
}

CTLIO_API int UnInstallTimer2Isr(void) {
  Timer2Isr = NullSecondIsr;
  return status(write_system_register(kTimer2, 0));
}

// Serves one pending slot per call, searching round-robin from the slot after the last one served
// so that a busy slot cannot starve the others. After slot 2, pending 0x05 picks slot 0, and slot
// 2 waits for a later call.
CTLIO_API void SlotRisingIsr(void) {
  auto pending = read_system_register(kRisingAck);
  if (!pending) return;
  int last = valid_index(g_rising_last) ? g_rising_last : 0;
  for (int k = 1; k <= kMaskSlots; ++k) {
    int i = (last + k) % kMaskSlots;
    if (!(*pending & bit(i))) continue;
    g_rising_last = i;
    // The slot is acknowledged after its handler returns, and only its own bit, so other pending
    // slots stay pending.
    if (ctlio_slot_isr h = RisingIsr[i]) h(i);
    (void)write_system_register(kRisingAck, bit(i));
    return;
  }
}

CTLIO_API void SlotLevelIsr(void) {
  auto pending = read_system_register(kLevelAck);
  if (!pending) return;
  // The bounds are the application's to write: never index outside them.
  int lo = MinLevelIsrSlot, hi = MaxLevelIsrSlot;
  // Also catches the reversed range that stands for no enabled slots.
  if (lo < 0 || hi >= kMaskSlots || lo > hi) return;
  if (g_level_last < lo) g_level_last = lo;
  int i = g_level_last;
  for (int k = 0; k <= hi - lo; ++k) {
    // Steps upward and wraps from the upper bound to the lower. With bounds 2 to 5 and last slot
    // 4, the order is 5, 2, 3, 4.
    i = i >= hi ? lo : i + 1;
    if (!(*pending & bit(i))) continue;
    g_level_last = i;
    if (ctlio_slot_isr h = LevelIsr[i]) h(i);
    (void)write_system_register(kLevelAck, bit(i));
    return;
  }
  g_level_last = i;
}

// Unlike the slot dispatchers, this serves every pending second-level source in one call, lowest
// bit first: status 0x05 runs Timer1Isr, then TimerOutIsr. Writing back the value read
// acknowledges just those sources, not one that arose while the handlers ran.
CTLIO_API void SecondIsr(void) {
  auto status = read_system_register(kSecondLevel);
  if (!status) return;
  // The order is the bit order of the status register, so entries must not be rearranged.
  const ctlio_isr cells[] = {Timer1Isr, Timer2Isr, TimerOutIsr, ModulePlugIsr, BatteryLowIsr};
  for (int b = 0; b < 5; ++b)
    if (*status & bit(b)) call(cells[b]);
  (void)write_system_register(kSecondLevel, *status);
}

CTLIO_API int GetBatteryStatus(void) {
  auto v = read_system_register(kBattery);
  // Bits 1 and 2 are returned in place, so a good read gives 0, 2, 4 or 6.
  return v ? (*v & 0x06) : -1;
}

CTLIO_API int Install_5KIsr(void) {
  // A second install changes nothing; saving again would record this file's own dispatcher as the
  // old vector.
  if (Old_BP_Isr != 0) return 0;
  if (BP_IntType < 0 || BP_IntType >= kVectorCells) return -1;
  auto control = read_system_register(BP_IntCon);
  if (!control) return -1;
  ctlio_isr old = IntVect[BP_IntType];
  Old_BP_Isr = old ? reinterpret_cast<uintptr_t>(old) : kEmptyVectorMark;
  Old_BP_IntCon = *control;

  // Sources and slot enables go off and old edges are acknowledged before the control register is
  // written, so nothing left over is dispatched. Failures are collected rather than returned at
  // once, so every step runs.
  bool failed = !write_source_enables(0);
  for (uint32_t enable : {kRisingEnable, kLevelEnable, kFallingEnable}) {
    failed |= !write_system_register(enable, 0);
    failed |= !write_system_register(enable + 1, 0xFF);  // its acknowledge register
  }
  failed |= !write_system_register(BP_IntCon, kBackplaneIntEnable);
  IntVect[BP_IntType] = backplane_dispatch;
  failed |= !write_system_register(kDispatchDone, 0);
  if (failed) {
    // A controller that refused its set-up is not reported as installed.
    IntVect[BP_IntType] = old;
    // Cleared so that a later install tries again and an uninstall does nothing.
    Old_BP_Isr = 0;
    (void)write_system_register(BP_IntCon, Old_BP_IntCon);
    return -1;
  }
  // The flag stays false if atexit refuses, and the next successful install asks again.
  if (!g_exit_hook) g_exit_hook = std::atexit(uninstall_at_exit) == 0;
  return 0;
}

CTLIO_API int UnInstall_5KIsr(void) {
  if (Old_BP_Isr == 0) return 0;
  ctlio_isr old = Old_BP_Isr == kEmptyVectorMark ? nullptr : reinterpret_cast<ctlio_isr>(Old_BP_Isr);
  // Uses the current BP_IntType, so it must still hold the value it had at install for the right
  // vector to come back.
  if (BP_IntType >= 0 && BP_IntType < kVectorCells) IntVect[BP_IntType] = old;
  // Cleared before the register write, so the dispatcher counts as removed even when -1 is
  // returned.
  Old_BP_Isr = 0;
  return status(write_system_register(BP_IntCon, Old_BP_IntCon));
}

}  // extern "C"

namespace ctlio::state_hooks {
namespace {
void reset_interrupts() {
  reset_trigger_types();
  for (auto& h : RisingIsr) h = NullRisingIsr;
  for (auto& h : LevelIsr) h = NullLevelIsr;
  SlotFallingIsr = NullFallingIsr;
  Timer1Isr = Timer2Isr = TimerOutIsr = ModulePlugIsr = BatteryLowIsr = NullSecondIsr;
  Com2Isr = Com3Isr = Com4Isr = NullIsr;
  MinLevelIsrSlot = 8;
  MaxLevelIsrSlot = -1;
  for (auto& v : IntVect) v = nullptr;
  BP_IntType = 12;
  BP_IntCon = 0xFF38;
  Old_BP_Isr = 0;
  Old_BP_IntCon = 0;
  g_rising_last = 0;
  g_level_last = -1;
  g_source_enables = 0;
}
const Reset registered_interrupts(Stage::Handlers, reset_interrupts);
}  // namespace
}  // namespace ctlio::state_hooks
