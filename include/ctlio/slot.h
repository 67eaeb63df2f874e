/** @file
 * @brief Slots, registers and module identification
 *
 * `ctlio/slot.h`: slot devices, register access, module identification and
 * platform detection.
 *
 * Slots: 0 is the backplane controller's own device, 1 to 8 are the I/O
 * slots, 9 is the system register space. Open the slots with Open_Slot or
 * Open_SlotAll before any other call and close them at the end; no module
 * function opens a slot by itself.
 *
 * Errors: a slot number outside 0 to 9, or a slot that is not open, is never
 * used to index a table or to issue a request. Register reads then give 0,
 * register writes -1. Nothing is cached and nothing is locked: every access
 * is one request to the slot driver. Serialise calls from several threads;
 * never call from a signal handler other than the library's own.
 */
#ifndef CTLIO_SLOT_H
#define CTLIO_SLOT_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Opens "/dev/slotN" for slot 0 to 9. 0 opened; 2 bad slot or open failed
 * (an entry that was open stays open). Reopening closes the old descriptor. */
CTLIO_API int Open_Slot(int slot);
/** Opens slots 0 to 8 in order, then slot 9 where the board has it.
 * 0 all opened; 2 at the first failure, with the earlier slots left open. */
CTLIO_API int Open_SlotAll(void);
/** 0 closed; -1 bad slot, slot not open or close failed. */
CTLIO_API int Close_Slot(int slot);
/** Closes every open slot; 0, or -1 when a close failed. */
CTLIO_API int Close_SlotAll(void);

/** Byte and word registers of a slot. Reads give the value (0 when the request
 * fails); writes give 0 on success and -1 on failure. */
///@{
CTLIO_API int inb(int slot, unsigned int offset);
CTLIO_API int outb(int slot, unsigned int offset, uint8_t value);
CTLIO_API int inw(int slot, unsigned int offset);
CTLIO_API int outw(int slot, unsigned int offset, uint16_t value);
///@}
/** Port = slot in bits 24 to 31, offset in bits 0 to 15; bits 16 to 23 ignored. */
///@{
CTLIO_API int inp(uint32_t port);
CTLIO_API int outp(uint32_t port, uint8_t value);
///@}

/** Routes the backplane serial channel to the module in `slot` (mask 1 << slot,
 * slot taken modulo 32). 0 on success, -1 on failure. */
CTLIO_API int ChangeToSlot(int slot);
/** Asks the driver to send `signo` to `pid` on the slot's interrupt.
 * 0 on success; -1 after printing "FAILURE?". */
CTLIO_API int setSignal(int slot, int signo, int pid);

/** Module identification from the ID byte at offset 0. Unknown IDs (and IDs
 * above the model table) give type 0 and the bare series base: 5000, or 6000
 * on platform 4. */
CTLIO_API int GetModuleType(int slot);
/** The module's model number as an integer (5057 for a 5057): the series
 * base (5000, or 6000 on platform 4) plus the model table's suffix, or the
 * bare base for an empty slot or an unknown ID. */
CTLIO_API int GetNameOfModule(int slot);
/** Writes the full model name ("5090U", "5144W-V1A/V2C/V2E") into `name`,
 * which must hold 18 bytes. Gives the length written, or for the register
 * probed on variant modules, the value read when it names no variant (0,
 * with the plain name, when that register cannot be read); -1 when `name`
 * is NULL. */
CTLIO_API int GetExactlyNameOfModule(int slot, char* name);

/** Board detection: 1 Geode, 2 Atom Z520, 3 R3600 with PCI vendor e159,
 * 4 Atom E38xx, 5 R3600 without it, 100 unrecognised, 0 probe failed
 * (after printing "popen() error!"). Codes 1 to 5 are cached. */
CTLIO_API uint32_t GetPlatform(void);

#ifdef __cplusplus
}
#endif

#endif
