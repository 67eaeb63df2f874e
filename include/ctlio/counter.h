/** @file
 * @brief Counter modules
 *
 * `ctlio/counter.h`: counter/frequency modules on the parallel bus.
 *
 * Timer-chip counter module (q5033_...): eight 16-bit down-counters in
 * 8254 timer chips, extended by the library to 32-bit counts (held as
 * 64-bit totals of the pulses seen) by reading each counting channel at
 * least once per 65535 pulses (q5033_AutoScan serves one module per call).
 * Slot indices 0 to 8 (0 addresses slot 1 like 1), channels 0 to 7; modes
 * 0 pulse/direction (pair), 1 up/down (pair), 2 frequency, 3 up counter.
 * Settings live in the module's 93C46 EEPROM; q5033_InitDriver restores
 * them (factory defaults when the mark is missing) and writes a word only
 * when it changes. Results: 0 (or the value or mask stated), or
 *   -1  the module does not identify itself, a register access failed, or
 *       an EEPROM word address above 63
 *   -2  slot index outside 0 to 8
 *   -3  channel outside 0 to 7 (or a selector outside its range), or a
 *       NULL output pointer
 *   -4  mode outside its range
 *  -15  (q5033_InitDriver, q5033_RecoverDefaultSetting) the EEPROM did not
 *   15  (the other calls) finish a write within its deadline
 * Filter widths are 1 to 32767 microseconds (0 is 1, larger values 32767).
 *
 * 32-bit counter/frequency module (q5028W_...): eight channels of 32-bit
 * hardware counters with a period counter of a 100 MHz reference per
 * channel. Slots are 1 to 8, channels 0 to 7; open the slot first and call
 * q5028W_InitDriver once. Channel pairs are (0,1), (2,3), (4,5), (6,7).
 * Channel modes: 0 pulse/direction (pair), 1 up/down (pair), 2 frequency,
 * 3 up counter, 4 A/B phase (pair). Settings live in the module's serial
 * EEPROM (64 words) and are restored by q5028W_InitDriver; a module whose
 * EEPROM lacks its mark gets the factory defaults. An EEPROM word is only
 * written when its value changes. Results:
 *    0  done
 *   -1  the module does not identify itself, or a register access failed
 *       (outputs are then left untouched)
 *   -2  slot outside 1 to 8
 *   -3  channel outside 0 to 7, or a NULL output pointer
 *  -10  mode or EEPROM word address out of range
 *  -15  frequency time-out: no period was measured within the time-out
 *   15  the EEPROM did not finish a write within its deadline (dead or
 *       absent chip); the setting is applied to the module but not stored
 * Time-outs count GetTimeTicks() ticks (default 1000).
 *
 * The latch selector and the EEPROM lines make every call a sequence of
 * register accesses that must not interleave: serialise the calls on one
 * module, and never call them from a signal handler.
 */
#ifndef CTLIO_COUNTER_H
#define CTLIO_COUNTER_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The driver's version, 0x6005. */
CTLIO_API int q5028W_GetLibVersion(void);
/** Stores the module's firmware version in `*version`; 0 or a negative result. */
CTLIO_API int q5028W_GetFirmwareVersion(int slot, uint16_t* version);
/** Identifies the module and restores its settings from the EEPROM (the
 * factory defaults when the EEPROM lacks its mark); call it once after
 * opening the slot. 0 or a negative result. */
CTLIO_API int q5028W_InitDriver(int slot);
/** Puts every channel back to the factory defaults (up counters, nothing
 * inverted or filtered) and stores them in the EEPROM. 0 or a negative result. */
CTLIO_API int q5028W_RecoverDefaultSetting(int slot);
/** Mode 5 is accepted and changes nothing; modes above 5 give -10. */
///@{
CTLIO_API int q5028W_SetChannelMode(int slot, int channel, int mode);
CTLIO_API int q5028W_ReadChannelMode(int slot, int channel, uint8_t* mode);
///@}
/** Inverts (on non-zero) the channel's input or not; stored in the EEPROM. */
CTLIO_API int q5028W_SetXorRegister(int slot, int channel, int on);
/** Whether the channel's input is inverted (0 or 1). */
CTLIO_API int q5028W_ReadXorRegister(int slot, int channel, uint8_t* on);
/** Switches the channel's input filter on or off; stored in the EEPROM. */
CTLIO_API int q5028W_SetLowPassFilter_Status(int slot, int channel, int on);
/** Gives the bit (0 or 1) as its result too. */
CTLIO_API int q5028W_ReadLowPassFilter_Status(int slot, int channel, uint8_t* on);
/** Filter width of the channel's group (0-1, 2-3, 4-7) in microseconds,
 * clamped to 1 to 32767. */
CTLIO_API int q5028W_SetLowPassFilter_Us(int slot, int channel, uint32_t us);
/** The filter width of the channel's group in microseconds. */
CTLIO_API int q5028W_ReadLowPassFilter_Us(int slot, int channel, uint32_t* us);
/** Switches the channel's edge detection on or off; stored in the EEPROM. */
CTLIO_API int q5028W_SetEdgeDetectMode(int slot, int channel, int on);
/** Whether the channel's edge detection is on (0 or 1). */
CTLIO_API int q5028W_GetEdgeDetectMode(int slot, int channel, uint8_t* on);
/** Mode 1 selects the eleven-period measurement; it is stored with the
 * channel's other settings. */
CTLIO_API int q5028W_SetFreqMode(int slot, int channel, int mode);
/** The channel's frequency measurement mode. */
CTLIO_API int q5028W_ReadFreqMode(int slot, int channel, uint8_t* mode);
/** The time-out of the channel's frequency measurement in ticks; stored in the EEPROM. */
CTLIO_API int q5028W_SetFreqTimeoutValue(int slot, int channel, uint16_t ticks);
/** The stored time-out (0 to 65535), or -2 / -3. */
CTLIO_API int q5028W_ReadFreqTimeoutValue(int slot, int channel);

/** Counts. overflow is 1 when the count is below the previous reading of the
 * channel. The pair reads give the even channel's count less the odd one's. */
///@{
CTLIO_API int q5028W_ReadCntUp(int slot, int channel, uint32_t* count, uint32_t* overflow);
CTLIO_API int q5028W_ReadCntUpDown(int slot, int channel, int32_t* count, uint32_t* overflow);
CTLIO_API int q5028W_ReadCntABPhase(int slot, int channel, int32_t* count, uint32_t* overflow);
CTLIO_API int q5028W_ReadCntPulseDir(int slot, int channel, int32_t* count, uint32_t* overflow);
///@}
/** The channel's input frequency in Hz; -15 when no period completed within the time-out. */
CTLIO_API int q5028W_ReadFreq(int slot, int channel, uint32_t* hz);
/** As q5028W_ReadFreq, in single precision. */
CTLIO_API int q5028W_ReadFreq_Float(int slot, int channel, float* hz);
/** Clears the channel's count (and forgets its previous reading). */
CTLIO_API int q5028W_ClrCnt(int slot, int channel);
/** Clears every channel's count. */
CTLIO_API int q5028W_ClrCnt_All(int slot);
/** Input levels after inversion (and filter): channel n in bit n. */
///@{
CTLIO_API int q5028W_ReadDI_Xor(int slot, uint8_t* di);
CTLIO_API int q5028W_ReadDI_XorLPF(int slot, uint8_t* di);
///@}

/** EEPROM words 0 to 63. A read that fails stores 0. */
///@{
CTLIO_API int q5028W_EepReadWord(int slot, int address, uint16_t* value);
CTLIO_API int q5028W_EepWriteWord(int slot, int address, uint16_t value);
///@}
/** Allows EEPROM writes (the 93C46 write-enable command). */
CTLIO_API int q5028W_EepWriteEnable(int slot);
/** Forbids EEPROM writes again. */
CTLIO_API int q5028W_EepWriteDisable(int slot);

/** Low-level operations. Init5028Slot checks the module and resets the
 * inversion, pair and filter registers; GetID gives register 0 (or -1 /
 * -2); EnableF/DisableF and EnableHS/DisableHS switch the frequency and the
 * eleven-period measurement of a channel; ClearUpOverflow forgets the
 * channel's previous reading. sort orders n values ascending in place. */
///@{
CTLIO_API int Init5028Slot(int slot);
CTLIO_API int GetID(int slot);
CTLIO_API int SelectLED(int slot, uint8_t value);
CTLIO_API int EnableF(int slot, int channel);
CTLIO_API int DisableF(int slot, int channel);
CTLIO_API int EnableHS(int slot, int channel);
CTLIO_API int DisableHS(int slot, int channel);
CTLIO_API int ClearUpOverflow(int slot, int channel);
CTLIO_API void sort(uint32_t* values, int n);
///@}

/** Timer-chip counter module. */
/** A hook every exported operation of the driver calls first; it does nothing. */
CTLIO_API void SetB1A5A6(void);
/** The driver's version. */
CTLIO_API int q5033_GetLibVersion(void);
/** Copies the driver's build date text into `dst` and returns `dst`. */
CTLIO_API char* q5033_GetLibDate(char* dst);
/** A mask of the pulse/direction pairs whose first input reads high. */
CTLIO_API int q5033_InitDriver(int slot);
/** Puts every channel back to the factory defaults and stores them in the EEPROM. */
CTLIO_API int q5033_RecoverDefaultSetting(int slot);
/** 0, or for mode 0 the input level of the pair's first channel. */
CTLIO_API int q5033_SetChannelMode(int slot, int channel, int mode);
/** The channel's mode. */
CTLIO_API int q5033_ReadChannelMode(int slot, int channel, uint32_t* mode);
/** Inverts (on non-zero) the channel's input or not; stored in the EEPROM. */
CTLIO_API int q5033_SetXorRegister(int slot, int channel, int on);
/** Whether the channel's input is inverted (0 or 1). */
CTLIO_API int q5033_ReadXorRegister(int slot, int channel, uint32_t* on);
/** Switches the channel's input filter on or off; stored in the EEPROM. */
CTLIO_API int q5033_SetLowPassFilter_Status(int slot, int channel, int on);
/** Whether the channel's input filter is on (0 or 1). */
CTLIO_API int q5033_ReadLowPassFilter_Status(int slot, int channel, uint32_t* on);
/** The filter width in microseconds; stored in the EEPROM. */
CTLIO_API int q5033_SetLowPassFilter_Us(int slot, int channel, uint16_t us);
/** The filter width in microseconds. */
CTLIO_API int q5033_ReadLowPassFilter_Us(int slot, int channel, uint32_t* us);
/** Which of the three update times (0 to 2) a frequency channel uses. */
///@{
CTLIO_API int q5033_SetFreqMode(int slot, int channel, int mode);
CTLIO_API int q5033_ReadFreqMode(int slot, int channel, uint32_t* mode);
///@}
/** Window lengths in ms, kept as given; stored clamped to 10 to 5000. */
///@{
CTLIO_API int q5033_SetFreqUpdateTime(int slot, uint32_t t0, uint32_t t1, uint32_t t2);
CTLIO_API int q5033_ReadFreqUpdateTime(int slot, uint32_t* t0, uint32_t* t1, uint32_t* t2);
///@}
/** count: the low 32 bits of the pulses since the last clear; overflow: the
 * high 32 bits. The pair reads give the even channel's total less the odd
 * one's, split as overflow x 2^31 + count (both carry the sign). */
///@{
CTLIO_API int q5033_ReadCntUp(int slot, int channel, uint32_t* count, uint32_t* overflow);
CTLIO_API int q5033_ReadCntUpDown(int slot, int channel, int32_t* count, int32_t* overflow);
CTLIO_API int q5033_ReadCntPulseDir(int slot, int channel, int32_t* count, int32_t* overflow);
///@}
/** Hz over the channel's window; 0 until the first window closes. */
CTLIO_API int q5033_ReadFreq(int slot, int channel, uint32_t* hz);
/** Clears the channel's count. */
CTLIO_API int q5033_ClrCnt(int slot, int channel);
/** Clears every channel's count. */
CTLIO_API int q5033_ClrCnt_All(int slot);
/** Input levels after inversion: channel n in bit n. */
CTLIO_API int q5033_ReadDI_Xor(int slot, uint32_t* di);
/** Input levels after inversion and filter: channel n in bit n. */
CTLIO_API int q5033_ReadDI_XorLPF(int slot, uint32_t* di);
/** Reads every channel of the next module found in slots 1 to 8. */
CTLIO_API int q5033_AutoScan(void);
/** Selectors 0 to 7 are the input counters, 8 to 10 the filter clocks
 * (write only). Read8254 gives the 16-bit value or a negative result. */
///@{
CTLIO_API int Write8254(int slot, int selector, uint8_t control, uint16_t count);
CTLIO_API int Read8254(int slot, int selector);
///@}
/** Reloads the channel's input counter with 0. */
CTLIO_API int Init8254(int slot, int channel);
/** (aHi:aLo) - (bHi:bLo) = hi x 2^31 + val, truncating toward zero. */
CTLIO_API void convert_32_31(uint32_t aLo, uint32_t aHi, uint32_t bLo, uint32_t bHi, int32_t* val, int32_t* hi);
/** Allows EEPROM writes (the 93C46 write-enable command). */
CTLIO_API int q5033_EepWriteEnable(int slot);
/** Forbids EEPROM writes again. */
CTLIO_API int q5033_EepWriteDisable(int slot);
/** Writes EEPROM word `address` (0 to 63): 0; -1 for an address above 63; 15 on time-out. */
CTLIO_API int q5033_EepWriteWord(int slot, int address, uint16_t value);
/** Reads EEPROM word `address` (0 to 63) into `*value`. */
CTLIO_API int q5033_EepReadWord(int slot, int address, uint16_t* value);
/** Selects the EEPROM and clocks a start bit. */
CTLIO_API int CommuEEP(int slot);

#ifdef __cplusplus
}
#endif

#endif
