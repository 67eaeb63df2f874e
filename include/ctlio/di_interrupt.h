/** @file
 * @brief Digital input interrupt module
 *
 * `ctlio/di_interrupt.h`: the eight-channel digital input module that latches
 * edges and interrupts (Q5032W_..., module ID 0x48).
 *
 * Each channel latches a rising edge (the input becomes active) and a
 * falling edge (it becomes inactive) when that edge is enabled for it. While
 * any event is latched the module holds its slot's interrupt line up; a
 * read of an event clears the channel's latch and counts the event in the
 * channel's counter. The module clears both latches of a channel at once,
 * so an edge of the other kind found latched at that moment is kept by the
 * library and reported by the next read of that kind: a short pulse that
 * latched both edges counts once rising and once falling.
 *
 * Slots are 1 to 8, channels 0 to 7. Q5032W_Init and Q5032W_UnFreezeINT set
 * the slot's own bit of the controller's master mask (bit N for slot N, as
 * in ctlio/interrupts.h), so they refuse slot 8, which has none. The slot
 * and the system register space (slot 9) must be open.
 *
 * Interrupts: Q5032W_InstallISR makes the slot's signal call the handler in
 * isr5032 with the slot number (one handler serves every slot). The
 * controller passes the slot's interrupt once its trigger type is set and
 * it is enabled (pac_SetTriggerType, pac_EnableSlotInterrupt); the module's
 * line stays up while an event is latched, which suits the level type (1).
 * A handler reads the events (Q5032W_Read_RisingEvent,
 * Q5032W_Read_FallingEvent), then re-enables with Q5032W_UnFreezeINT. The
 * event reads and clears hold the slot's signal back while they run, so the
 * application and its handler never count one event twice; they are safe
 * to call from the handler. Q5032W_UnInstallISR (and
 * pac_UnregisterSlotInterrupt) switch the module's edge enables off before
 * the previous signal action comes back.
 *
 * Results: 0 (or the value stated), or -1 for a slot or channel out of
 * range, a module that does not identify itself (Q5032W_Init), a refused
 * register access or a failed registration.
 */
#ifndef CTLIO_DI_INTERRUPT_H
#define CTLIO_DI_INTERRUPT_H

#include <stdint.h>

#include "ctlio/export.h"
#include "ctlio/interrupts.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The application's handler, called with the slot number in signal
 * context; set by Q5032W_InstallISR, cleared when the last slot uninstalls. */
CTLIO_API extern ctlio_slot_isr isr5032;

/** @name Per-slot state (index 0 to 8 by slot)
 * RR_Enable and FR_Enable: the rising- and falling-edge enable masks last
 * written. q5032_RisingEventCount and q5032_FallingEventCount: the event
 * counters, index slot * 8 + channel; they grow until cleared and are
 * shared with the handler without locking (32-bit cells: a read is whole). */
///@{
CTLIO_API extern uint8_t RR_Enable[9];
CTLIO_API extern uint8_t FR_Enable[9];
CTLIO_API extern uint32_t q5032_RisingEventCount[72];
CTLIO_API extern uint32_t q5032_FallingEventCount[72];
///@}

/** The channel masks: iCh[n] is 1 << n. */
CTLIO_API extern const uint8_t iCh[8];
/** The driver's version, 0x1040. */
CTLIO_API extern int Lib_Ver;

/** The driver's version (Lib_Ver, 0x1040). */
CTLIO_API int Q5032W_GetLibVersion(void);

/** Initialises the module: clears every channel's latched events and the
 * control register 10, clears RR_Enable and FR_Enable of the slot and sets
 * the slot's bit of the controller's master mask. The edge enables
 * themselves are left as they are. 0; -1 when the module does not identify
 * itself (nothing is written), for slot 8 or a bad slot (nothing is read),
 * or when a register access fails. */
CTLIO_API int Q5032W_Init(int slot);

/** @name Edge enables
 * Set (non-zero `enable`) or clear the channel's bit of the rising- (or
 * falling-) edge enable mask, record the mask in RR_Enable (FR_Enable),
 * then clear the channel's latched events, both kinds, as the module does.
 * Read_ gives the channel's enable bit (0 or 1). 0 or -1. */
///@{
CTLIO_API int Q5032W_Set_RisingReg(int slot, int channel, int enable);
CTLIO_API int Q5032W_Set_FallingReg(int slot, int channel, int enable);
CTLIO_API int Q5032W_Read_RisingReg(int slot, int channel);
CTLIO_API int Q5032W_Read_FallingReg(int slot, int channel);
///@}

/** @name Latched events
 * The channel's mask (iCh[channel]) when a rising (falling) edge has been
 * latched since the last read, else 0; -1 on a bad argument or a failed
 * access (nothing is counted then). A latched event is counted and the
 * channel's latch is cleared; an event of the other kind latched with it is
 * kept for the next read of that kind. Signal-safe. */
///@{
CTLIO_API int Q5032W_Read_RisingEvent(int slot, int channel);
CTLIO_API int Q5032W_Read_FallingEvent(int slot, int channel);
///@}

/** @name Event counters
 * The channel's counter (0xFFFFFFFF for a bad slot or channel), and
 * setting it to 0 (0, or -1 for a bad slot or channel). */
///@{
CTLIO_API uint32_t Q5032W_Read_RisingEventCount(int slot, int channel);
CTLIO_API uint32_t Q5032W_Read_FallingEventCount(int slot, int channel);
CTLIO_API int Q5032W_Clear_RisingEventCount(int slot, int channel);
CTLIO_API int Q5032W_Clear_FallingEventCount(int slot, int channel);
///@}

/** The input levels, a bit per channel (1: the input is active), 0 to 0xFF;
 * -1 on failure. */
CTLIO_API int Q5032W_DI_ALL(int slot);
/** The channel's input level (0 or 1); -1 on failure. */
CTLIO_API int Q5032W_DI_Ch(int slot, int channel);

/** Re-enables the slot's interrupt after a handler ran: sets the slot's
 * bit of the master mask, then clears the channel's latch so the module's
 * line can drop (an event latched there is kept for the next read, not
 * lost). 0 or -1 (slot 8 and bad arguments before anything changes).
 * Signal-safe. */
CTLIO_API int Q5032W_UnFreezeINT(int slot, int channel);

/** Installs `handler` for the slot's interrupt: real-time round-robin
 * scheduling, isr5032, the action of SIGRTMIN + slot, setSignal, then the
 * time-out timer of the controller is switched off and loaded with 32. On a
 * failure everything before is undone and -1 is returned; a refused
 * sigaction prints "Failure of signal action.", a refused setSignal
 * "Failure of signal condiction." (no line end). -1 also for a bad slot or
 * a NULL handler. 0 installed. */
CTLIO_API int Q5032W_InstallISR(int slot, ctlio_slot_isr handler);
/** Uninstalls: clears the module's edge enables (RR_Enable and FR_Enable
 * too), then puts back the signal action the first installation replaced.
 * sigaction's result; -1 when nothing is installed on the slot. */
CTLIO_API int Q5032W_UnInstallISR(int slot);

/** For the application's SIGALRM handling: puts SIGALRM back to its default
 * action (the library saves no other), switches the controller's time-out
 * timer off and writes 0xFF to its values (system registers 16 to 19).
 * Signal-safe. */
CTLIO_API void sig_handler(void);

#ifdef __cplusplus
}
#endif

#endif
