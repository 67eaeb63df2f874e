/** @file
 * @brief Slot interrupts
 *
 * `ctlio/interrupts.h`: slot interrupts and the backplane's interrupt
 * controller.
 *
 * Delivery: a module that interrupts makes the slot driver send the
 * real-time signal SIGRTMIN + slot to the process that registered for the
 * slot (setSignal). The module families install a handler for that signal
 * which calls the application's handler with the slot number; while it
 * runs, its own signal is blocked. Registering switches the whole process to
 * round-robin real-time scheduling at the lowest priority.
 *
 * Controller: the trigger type of each slot (0 rising edge, 1 level,
 * 2 falling edge) selects its enable and acknowledge registers in the system
 * register space (slot 9, open it first). Slots 0 to 7 have a bit in the
 * controller's 8-bit masks; slot 8 has none. Every bit change is a read and
 * a write of the register, not atomic against other processes; within the
 * process every slot's signal is held back between the two, so a handler
 * that changes its own bit (Q5032W_UnFreezeINT) never loses or undoes the
 * application's change.
 *
 * Master mask (offset 34): bit N belongs to slot N here too, for
 * pac_EnableSlotInterrupt and for every module family (DI interrupt module,
 * AO module with FRAM, FIFO AI modules) alike. Some module documentation
 * numbers this mask from slot 1 (bit slot - 1); that numbering is not used.
 * A module function that needs the master-mask bit of a slot without one
 * (slot 8) is refused with -1 before anything is changed. Module functions
 * change only their own slot's bit: the whole mask is never written, since
 * setting every bit would unmask slots whose signal has no handler.
 *
 * Registration of a module's handler (Q5032W_InstallISR, InstallWDTISR,
 * q5020W_InstallZelvoISR, q5085W_InstallZelvoISR) runs in one order:
 * real-time scheduling, the handler cell, the action of SIGRTMIN + slot,
 * setSignal, and the module's own interrupt source last. A failure at any
 * step undoes the earlier ones. Un-installation switches the source off
 * first, then puts back the action the first installation replaced, and
 * changes nothing when nothing was installed. Both hold every slot's signal
 * back while they run; an interrupt that comes meanwhile is delivered when
 * they end. The library's signal handlers keep the interrupted code's errno.
 * These holds act on the calling thread: in a process with several threads,
 * block SIGRTMIN to SIGRTMIN + 8 in every thread but the one that calls the
 * module functions, so the handlers run on that thread.
 *
 * Handler tables: the dispatchers SlotRisingIsr, SlotLevelIsr and SecondIsr
 * are called by the application (from its own signal handler or from the
 * vector IntVect[BP_IntType] that Install_5KIsr fills); they serve the
 * pending sources round-robin, call the installed handlers and acknowledge.
 * Unused cells hold the do-nothing handlers; a dispatcher never calls a
 * null cell.
 *
 * Results: 0 on success; -1 for a slot or index out of range or a failed
 * register access; -2 for a null handler. Handlers run in signal context:
 * keep them short and call only what is safe there.
 */
#ifndef CTLIO_INTERRUPTS_H
#define CTLIO_INTERRUPTS_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A slot handler gets the slot index; the others get nothing. */
typedef void (*ctlio_slot_isr)(int slot);
typedef void (*ctlio_isr)(void);

/** Trigger type per slot 0 to 8: 0 rising edge, 1 level, 2 falling edge. */
CTLIO_API extern int32_t _pac_TriggerType[9];
/** Stores `type` (0, 1 or 2; anything else stores 0) for slot 0 to 8 and
 * gives the stored type; -1 for a bad slot. */
CTLIO_API int pac_SetTriggerType(int8_t slot, int type);
/** Enables (non-zero flag) or disables the slot's interrupt in the enable
 * register of its trigger type and in the master mask; enabling also
 * acknowledges what is pending. Set the trigger type first. */
CTLIO_API int pac_EnableSlotInterrupt(uint8_t slot, int8_t enable);
/** Acknowledges the slot's interrupt in the register of its trigger type. */
CTLIO_API int pac_InterruptDone(int slot);
/** Undoes the digital-input interrupt module's handler installation on
 * `slot` (as Q5032W_UnInstallISR): writes 0 to the module's edge enables
 * (registers 9 and 8: its source off), then restores the signal action
 * saved then and clears the handler.
 * sigaction's result; -1 when nothing was installed there. */
CTLIO_API int pac_UnregisterSlotInterrupt(int slot);

/** Handler tables and the do-nothing handlers they start with. */
///@{
CTLIO_API void NullRisingIsr(int slot);
CTLIO_API void NullLevelIsr(int slot);
CTLIO_API void NullFallingIsr(void);
CTLIO_API void NullSecondIsr(void);
CTLIO_API extern ctlio_slot_isr RisingIsr[8];
CTLIO_API extern ctlio_slot_isr LevelIsr[8];
CTLIO_API extern ctlio_isr SlotFallingIsr;
CTLIO_API extern ctlio_isr Timer1Isr;
CTLIO_API extern ctlio_isr Timer2Isr;
CTLIO_API extern ctlio_isr TimerOutIsr;
CTLIO_API extern ctlio_isr ModulePlugIsr;
CTLIO_API extern ctlio_isr BatteryLowIsr;
///@}
/** Lowest and highest index with a level handler enabled (Max -1: none). */
///@{
CTLIO_API extern int32_t MinLevelIsrSlot;
CTLIO_API extern int32_t MaxLevelIsrSlot;
///@}

/** Slot handlers, index 0 to 7 (level: below the backplane's slot count):
 * the handler is stored and the index's enable bit set (Install) or the
 * do-nothing handler put back and the bit cleared (UnInstall). 0; -1 bad
 * index or refused register access; -2 null handler. */
///@{
CTLIO_API int InstallSlotRisingIsr(int index, ctlio_slot_isr handler);
CTLIO_API int UnInstallSlotRisingIsr(int index);
CTLIO_API int InstallSlotLevelIsr(int index, ctlio_slot_isr handler);
CTLIO_API int UnInstallSlotLevelIsr(int index);
///@}

/** Handlers of serial ports 2 to 4, the module plug, the time-out timer
 * (with its two reload values) and timers 1 and 2 (with their values): Install
 * stores the handler and enables its source; UnInstall puts back the
 * do-nothing handler and disables it. 0; -1 refused register access; -2 null
 * handler. */
///@{
CTLIO_API int InstallComIsr_2(ctlio_isr handler);
CTLIO_API int InstallComIsr_3(ctlio_isr handler);
CTLIO_API int InstallComIsr_4(ctlio_isr handler);
CTLIO_API int UnInstallComIsr_2(void);
CTLIO_API int UnInstallComIsr_3(void);
CTLIO_API int UnInstallComIsr_4(void);
CTLIO_API int InstallModulePlugIsr(ctlio_isr handler);
CTLIO_API int UnInstallModulePlugIsr(void);
CTLIO_API int InstallTimerOutIsr(ctlio_isr handler, uint8_t first, uint8_t second);
CTLIO_API int UnInstallTimerOutIsr(void);
CTLIO_API int InstallTimer1Isr(ctlio_isr handler, uint8_t value);
CTLIO_API int InstallTimer2Isr(ctlio_isr handler, uint8_t value);
CTLIO_API int UnInstallTimer1Isr(void);
CTLIO_API int UnInstallTimer2Isr(void);
///@}

/** Dispatchers: each serves what is pending and acknowledges it. */
///@{
CTLIO_API void SlotRisingIsr(void);
CTLIO_API void SlotLevelIsr(void);
CTLIO_API void SecondIsr(void);
///@}
/** Battery bits 1 and 2 of system register 14; -1 when unreadable. */
CTLIO_API int GetBatteryStatus(void);

/** The backplane vector: Install_5KIsr puts the backplane dispatcher into
 * IntVect[BP_IntType], enables the backplane interrupt at the controller
 * register BP_IntCon (0xFF38 of the system register space) and resets the
 * controller's enables and pending bits; UnInstall_5KIsr (also run at exit)
 * puts back what it replaced. Old_BP_Isr is 0 while not installed.
 * Install: 0, or -1 when BP_IntType is outside IntVect or the controller
 * cannot be read or refuses a write (the vector is then put back and
 * nothing counts as installed). A second install changes nothing. */
///@{
CTLIO_API extern ctlio_isr IntVect[16];
CTLIO_API extern int32_t BP_IntType;
CTLIO_API extern uint32_t BP_IntCon;
CTLIO_API extern uintptr_t Old_BP_Isr;
CTLIO_API extern uint8_t Old_BP_IntCon;
CTLIO_API int Install_5KIsr(void);
CTLIO_API int UnInstall_5KIsr(void);
///@}

#ifdef __cplusplus
}
#endif

#endif
