/** @file
 * @brief Analog output module with FRAM
 *
 * `ctlio/analog_output_fram.h`: the analog output module with FRAM
 * (q5090U_...), eight channels (a four-channel variant is driven by the same
 * functions).
 *
 * Each channel has six output ranges: 0 is 0 to 5 V, 1 is 0 to 10 V, 2 is
 * -5 to +5 V, 3 is -10 to +10 V, 4 is 4 to 20 mA, 5 is 0 to 20 mA. A value
 * code is 16 bits: unsigned in the unipolar ranges, signed (two's
 * complement in the same 16 bits) in ranges 2 and 3. The converters take
 * 24-bit frames; the module's FRAM keeps the calibration, the calibration
 * dates and three sets of output frames (power-on, safe and retentive
 * values) that the module's own controller replays after a reset or when
 * its module watchdog expires.
 *
 * Slots are 0 to 8; open the slot and the system register space (slot 9,
 * where the slot's interrupt is masked) and call q5090U_Init first. A channel at
 * or above the module's channel count addresses its last channel (channel 9
 * on a four-channel module is channel 3). Results:
 *    0  done
 *   -1  slot outside 0 to 8, a register access failed, the FRAM never
 *       became ready (nothing is reported from it), or a function that
 *       needs the slot's master-mask bit on slot 8 (which has none; refused
 *       before anything is changed)
 *   -2  negative channel
 *   -3  range outside 0 to 5
 *   -4  a NULL output pointer
 *   -7  the module watchdog expired and its may-overwrite flag is off: the
 *       output is refused and nothing is written
 * q5090U_Init returns 0xFFFF when the slot holds no such module.
 *
 * Converter codes: a 16-bit value h becomes the code
 * ((h + 32768) * gain >> 16) + offset in ranges 2 and 3 (h signed), and
 * (h * gain >> 16) + offset in the others, computed in 64 bits and held at
 * 65535, with the user calibration of the slot, channel and range. A gain
 * of 0 or 0xFFFF (never calibrated, or erased FRAM) means no calibration:
 * the code is the nominal one (h, or h + 32768 in ranges 2 and 3) and the
 * offset is not added.
 *
 * Module watchdog: q5090U_SetModuleWDTConfig arms it with a time-out code of
 * 0.432 s steps, held within 1 to 255 (0.432 s to 110.16 s; a longer
 * time-out gives the longest, a shorter one the shortest). When it expires
 * the module puts its safe values out and interrupts; WDTISR, installed by
 * q5090U_SetModuleWDTConfig, records the expiry (wdt_Happened, FRAM byte 1
 * = 2) and gives the slot's signal back its previous action. The expiry is
 * sticky until an output with may-overwrite set or q5090U_ResetModuleWDT.
 *
 * Master mask: the functions that the module's documents describe as
 * writing the whole slot-interrupt master mask change only this slot's bit
 * (see ctlio/interrupts.h).
 *
 * Signals and threads: WDTISR runs in signal context. Every FRAM access and
 * every output holds the slot's signal back, so the handler never splits a
 * transaction; it runs when the access ends. The tables are process-wide:
 * serialise the other calls on one module from the application's thread.
 */
#ifndef CTLIO_ANALOG_OUTPUT_FRAM_H
#define CTLIO_ANALOG_OUTPUT_FRAM_H

#include <stdint.h>

#include "ctlio/export.h"
#include "ctlio/interrupts.h"

#ifdef __cplusplus
extern "C" {
#endif

/** @name Range conversions
 * FloatToHex_6090 gives the code of a value, truncated toward zero and held
 * within the code's span (0..65535, or -32768..32767 in ranges 2 and 3, so a
 * value beyond the range never wraps to the opposite end); a range above 5,
 * or a value that is not a number, gives 0. HexToFloat_6090 gives the value
 * of a code (the low 16 bits of `code`, unsigned or signed by the range); a
 * range above 5 gives 0. Both are evaluated in double with every
 * intermediate rounded to double, so the 64-bit and 32-bit builds agree.
 * CheckRange clamps a value to its range ([0, 5], [0, 10], [-5, 5],
 * [-10, 10], [4, 20], [0, 20]); any other range gives the value unchanged.
 * Pure functions: any thread, no slot needed. */
///@{
CTLIO_API int32_t FloatToHex_6090(int range, float value);
CTLIO_API float HexToFloat_6090(int range, int32_t code);
CTLIO_API float CheckRange(int range, float value);
///@}

/** @name Calibration tables
 * Index slot * 48 + channel * 6 + range. iDAGain and iDAOffset are the user
 * calibration words as read from the FRAM; fDAGain is the gain divided by
 * 5, 10, 10, 20, 16 or 20 (ranges 0 to 5), fDAOffset the offset. */
///@{
CTLIO_API extern uint16_t iDAGain[432];
CTLIO_API extern uint16_t iDAOffset[432];
CTLIO_API extern float fDAGain[432];
CTLIO_API extern float fDAOffset[432];
///@}

/** @name Output mirrors
 * Index slot * 8 + channel: range, 16-bit value and value in engineering
 * units of the current output, of the power-on value and of the safe value,
 * as the library last set or loaded them. */
///@{
CTLIO_API extern int32_t CurrentChGain[72];
CTLIO_API extern uint16_t CurrentDAHex[72];
CTLIO_API extern float CurrentDA[72];
CTLIO_API extern int32_t PowerOnChGain[72];
CTLIO_API extern uint16_t PowerOnDAHex[72];
CTLIO_API extern float PowerOnDA[72];
CTLIO_API extern int32_t SafeChGain[72];
CTLIO_API extern uint16_t SafeDAHex[72];
CTLIO_API extern float SafeDA[72];
///@}

/** @name Per-slot state (slots 0 to 8)
 * slotMaxCh: channel count (8 until initialised). latticeFirm: firmware
 * version. Retentive: 1 while the power-on values follow every output.
 * PowerOnEnStatus: 1 power-on values, 2 retentive. needKeepCurrentDA: 1
 * (the default) when q5090U_ProcessSafeValue stores the safe values as the
 * current ones in the FRAM. wdt_Happened: the module watchdog expired.
 * wdt_EnableStatus: the watchdog is armed. wdt_CanOverwrite: outputs may
 * clear an expiry. The WDTISR handler writes wdt_Happened and
 * wdt_EnableStatus in signal context. */
///@{
CTLIO_API extern int32_t slotMaxCh[9];
CTLIO_API extern int32_t latticeFirm[9];
CTLIO_API extern int32_t Retentive[9];
CTLIO_API extern int32_t PowerOnEnStatus[9];
CTLIO_API extern int32_t needKeepCurrentDA[9];
CTLIO_API extern int32_t wdt_Happened[9];
CTLIO_API extern int32_t wdt_EnableStatus[9];
CTLIO_API extern int32_t wdt_CanOverwrite[9];
///@}

/** @name Range cache
 * The slot last written (preSlot) and the range last sent to each channel
 * (preChGain, index slot * 8 + channel), -1 when unknown: an output in the
 * cached range sends only its value frame. Cleared for a slot by
 * q5090U_Init, a watchdog expiry, q5090U_ResetModuleWDT,
 * q5090U_SetPowerOnEnStatus and q5090U_ProcessSafeValue, since the module
 * may have put other ranges out meanwhile. */
///@{
CTLIO_API extern int32_t preSlot;
CTLIO_API extern int32_t preChGain[72];
///@}

/** The watchdog handler cell: InstallWDTISR stores the handler here; the
 * slot's signal calls it with the slot number (slot 0 included). */
CTLIO_API extern ctlio_slot_isr isr5090;

/** Identifies the module, gives back the slot signal's previous action,
 * switches the module's interrupt off and unmasks its slot (its own
 * master-mask bit only), then rebuilds the mirrors from the module state
 * and the FRAM (prepares the FRAM on a new module) and reads the firmware
 * version. 0; 0xFFFF when register 0 is not 5 or register 4 is neither
 * 0x80 (eight channels) nor 0xC0 (four); -1 for a bad slot, slot 8, a
 * failed access or a FRAM that never became ready. */
CTLIO_API int q5090U_Init(int slot);

/** @name Outputs
 * q5090U_WriteAO clamps the value to the range (CheckRange) and puts out its
 * code; q5090U_WriteAOHex puts out a 16-bit value. Both keep range, value
 * and float as the current output (and as the power-on value while
 * retentive). After a module watchdog expiry they return -7 unless
 * may-overwrite is set, in which case the expiry is cleared first. */
///@{
CTLIO_API int q5090U_WriteAO(int slot, int channel, int range, float value);
CTLIO_API int q5090U_WriteAOHex(int slot, int channel, int range, uint16_t value);
///@}

/** @name Power-on and safe values
 * Keep the value as the channel's power-on or safe value and store its
 * frames in the FRAM (page 1 or 2); the output itself does not change. The
 * float forms clamp the value to the range first. */
///@{
CTLIO_API int q5090U_WritePowerOn_AO(int slot, int channel, int range, float value);
CTLIO_API int q5090U_WriteSafe_AO(int slot, int channel, int range, float value);
CTLIO_API int q5090U_WritePowerOnHex_AO(int slot, int channel, int range, uint16_t value);
CTLIO_API int q5090U_WriteSafeHex_AO(int slot, int channel, int range, uint16_t value);
///@}

/** @name Read-backs
 * Range and value of the current output, the power-on value or the safe
 * value, from the mirrors. */
///@{
CTLIO_API int q5090U_ReadAO(int slot, int channel, int* range, float* value);
CTLIO_API int q5090U_ReadPowerOn_AO(int slot, int channel, int* range, float* value);
CTLIO_API int q5090U_ReadSafe_AO(int slot, int channel, int* range, float* value);
CTLIO_API int q5090U_ReadAOHex(int slot, int channel, int* range, uint16_t* value);
CTLIO_API int q5090U_ReadPowerOnHex_AO(int slot, int channel, int* range, uint16_t* value);
CTLIO_API int q5090U_ReadSafeHex_AO(int slot, int channel, int* range, uint16_t* value);
///@}

/** Selects the values the module puts out at power-on: 2 retentive (the
 * last outputs), anything else the power-on values. Every channel's
 * power-on value and output then become 0 V in range 3. 0, or the first
 * failure of those writes. */
CTLIO_API int q5090U_SetPowerOnEnStatus(int slot, int status);
/** PowerOnEnStatus of the slot (1 power-on values, 2 retentive). */
CTLIO_API int q5090U_GetPowerOnEnStatus(int slot, int* status);
/** Sets needKeepCurrentDA (see q5090U_ProcessSafeValue). */
CTLIO_API int q5090U_SaveCurrentDA(int slot, int flag);
/** Takes the safe values, which the module puts out after a watchdog
 * expiry, as the current outputs in the mirrors; while retentive they also
 * become the power-on values and the retentive frame images; with
 * needKeepCurrentDA they are stored as the current values in the FRAM. */
CTLIO_API int q5090U_ProcessSafeValue(int slot);

/** Configures the module watchdog. `timeout` in seconds becomes a code of
 * 0.432 s steps, held within 1 to 255, written to register 15; `overwrite`
 * (>= 1) lets outputs clear an expiry. An enable of 1 or more installs
 * WDTISR on the slot's signal and switches the module's interrupt on
 * (needs the slot's master-mask bit: slot 8 is refused); 0 switches it off,
 * masks the slot and gives the signal its previous action back. 0, or -1
 * when a step failed; a failed enable leaves the watchdog switched off
 * (FRAM byte 2 = 0), its interrupt off and WDTISR not installed. */
CTLIO_API int q5090U_SetModuleWDTConfig(int slot, uint16_t enable, int timeout, int overwrite);
/** Enable, time-out (seconds, as given, at most 255) and may-overwrite flag
 * as stored in the FRAM. */
CTLIO_API int q5090U_GetModuleWDTConfig(int slot, uint16_t* enable, int* timeout, int* overwrite);
/** Restarts the module watchdog's time-out. */
CTLIO_API int q5090U_RefreshModuleWDT(int slot);
/** Clears an expiry: FRAM watchdog enable 0, last output status 3
 * (normal), wdt_Happened 0. */
CTLIO_API int q5090U_ResetModuleWDT(int slot);
/** wdt_Happened of the slot (1 after an expiry), or -1 for a bad slot. */
CTLIO_API int q5090U_GetModuleWDTStatus(int slot);
/** The last output status the FRAM holds (1 power-on, 2 watchdog expired,
 * 3 normal); 2 also switches the module's interrupt off and sets
 * wdt_Happened. -1 on failure. */
CTLIO_API int q5090U_GetModuleLastOutputStatus(int slot);

/** Installs `handler` for the module's watchdog interrupt on the slot
 * through the one registration sequence (ctlio/interrupts.h); the module's
 * source (its own master-mask bit, then register 17 = 2) goes on last. A
 * failure at any step leaves the process as it was. 0, or -1 (bad slot,
 * slot 8, NULL handler, a refused step). */
CTLIO_API int InstallWDTISR(int slot, ctlio_slot_isr handler);
/** The module's watchdog handler (signal context): switches the module's
 * interrupt off, gives the slot's signal its previous action back, records
 * the expiry in the FRAM and in wdt_Happened, and clears the range cache. */
CTLIO_API void WDTISR(int slot);

/** @name Calibration
 * Gain and offset words of a channel and range: the user set (page 5) or
 * the default set (page 6). q5090U_ReadAO_GainOffset also stores the user
 * set in the calibration tables; q5090U_RecoverAODefaultSetting copies the
 * default set over the user set for every channel and range 0 to 5. */
///@{
CTLIO_API int q5090U_WriteAO_GainOffset(int slot, int channel, int range, uint16_t gain, uint16_t offset);
CTLIO_API int q5090U_SaveAO_DefaultGainOffset(int slot, int channel, int range, uint16_t gain, uint16_t offset);
CTLIO_API int q5090U_ReadAO_GainOffset(int slot, int channel, int range, uint16_t* gain, uint16_t* offset);
CTLIO_API int q5090U_LoadAO_DefaultGainOffset(int slot, int channel, int range, uint16_t* gain, uint16_t* offset);
CTLIO_API int q5090U_RecoverAODefaultSetting(int slot);
///@}

/** @name Calibration dates
 * Year, month and day of the user (page 7) or default (page 8) calibration
 * of a channel and range. */
///@{
CTLIO_API int q5090U_SaveUserDate(int slot, int channel, int range, uint16_t year, uint8_t month, uint8_t day);
CTLIO_API int q5090U_SaveDefaultDate(int slot, int channel, int range, uint16_t year, uint8_t month, uint8_t day);
CTLIO_API int q5090U_LoadUserDate(int slot, int channel, int range, uint16_t* year, uint8_t* month, uint8_t* day);
CTLIO_API int q5090U_LoadDefaultDate(int slot, int channel, int range, uint16_t* year, uint8_t* month, uint8_t* day);
///@}

/** Sends the two converters' power-up frames. */
CTLIO_API int q5090U_InitDC2DC(int slot);
/** Factory preparation: erases the FRAM (page 0 to 0, pages 1 to 15 to
 * 0xFF, calibration included) and writes the module mark. */
CTLIO_API int q5090U_InitCalibration(int slot);

/** @name FRAM bytes
 * One byte of page 0 to 31 (the page is taken modulo 32) at address 0 to
 * 255. A read waits a bounded number of converter frames for the module to
 * grant the FRAM, and is -1 (nothing stored in `*value`) when it did not. */
///@{
CTLIO_API int q5090U_FRAM_ReadByte(int slot, int page, int address, uint8_t* value);
CTLIO_API int q5090U_FRAM_WriteByte(int slot, int page, int address, uint8_t value);
///@}

/** Polls the converter's busy bit while set, at most 200 times; the number
 * of busy polls (200: gave up, the frame counts as sent). The first
 * argument is not used. */
CTLIO_API int q5090U_WaitDA(int unused, int slot);
/** Sends or stores the frames of a converter code: set -1 sends them; 0
 * puts them out as the current output (and into the retentive images while
 * retentive); 1 and 2 store them as the power-on or safe frames; other
 * sets do nothing. */
CTLIO_API int q5090U_DA(int slot, int channel, int range, uint16_t code, int set);
/** Firmware version (register 19). */
CTLIO_API int q5090U_GetFirmwareVersion(int slot, int* version);
/** 0x2000. */
CTLIO_API int q5090U_GetLibVersion(void);

/** @name Raw registers
 * In reads a register of the slot (0 to 255, or -1 on failure); Ou writes
 * one (0 or -1). */
///@{
CTLIO_API int In(int slot, int reg);
CTLIO_API int Ou(int slot, int reg, uint8_t value);
///@}

#ifdef __cplusplus
}
#endif

#endif
