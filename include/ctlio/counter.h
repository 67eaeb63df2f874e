/* ctlio/counter.h: counter/frequency modules on the parallel bus.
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

CTLIO_API int q5028W_GetLibVersion(void);
CTLIO_API int q5028W_GetFirmwareVersion(int slot, uint16_t* version);
CTLIO_API int q5028W_InitDriver(int slot);
CTLIO_API int q5028W_RecoverDefaultSetting(int slot);
/* Mode 5 is accepted and changes nothing; modes above 5 give -10. */
CTLIO_API int q5028W_SetChannelMode(int slot, int channel, int mode);
CTLIO_API int q5028W_ReadChannelMode(int slot, int channel, uint8_t* mode);
CTLIO_API int q5028W_SetXorRegister(int slot, int channel, int on);
CTLIO_API int q5028W_ReadXorRegister(int slot, int channel, uint8_t* on);
CTLIO_API int q5028W_SetLowPassFilter_Status(int slot, int channel, int on);
/* Gives the bit (0 or 1) as its result too. */
CTLIO_API int q5028W_ReadLowPassFilter_Status(int slot, int channel, uint8_t* on);
/* Filter width of the channel's group (0-1, 2-3, 4-7) in microseconds,
 * clamped to 1 to 32767. */
CTLIO_API int q5028W_SetLowPassFilter_Us(int slot, int channel, uint32_t us);
CTLIO_API int q5028W_ReadLowPassFilter_Us(int slot, int channel, uint32_t* us);
CTLIO_API int q5028W_SetEdgeDetectMode(int slot, int channel, int on);
CTLIO_API int q5028W_GetEdgeDetectMode(int slot, int channel, uint8_t* on);
/* Mode 1 selects the eleven-period measurement; it is stored with the
 * channel's other settings. */
CTLIO_API int q5028W_SetFreqMode(int slot, int channel, int mode);
CTLIO_API int q5028W_ReadFreqMode(int slot, int channel, uint8_t* mode);
CTLIO_API int q5028W_SetFreqTimeoutValue(int slot, int channel, uint16_t ticks);
/* The stored time-out (0 to 65535), or -2 / -3. */
CTLIO_API int q5028W_ReadFreqTimeoutValue(int slot, int channel);

/* Counts. overflow is 1 when the count is below the previous reading of the
 * channel. The pair reads give the even channel's count less the odd one's. */
CTLIO_API int q5028W_ReadCntUp(int slot, int channel, uint32_t* count, uint32_t* overflow);
CTLIO_API int q5028W_ReadCntUpDown(int slot, int channel, int32_t* count, uint32_t* overflow);
CTLIO_API int q5028W_ReadCntABPhase(int slot, int channel, int32_t* count, uint32_t* overflow);
CTLIO_API int q5028W_ReadCntPulseDir(int slot, int channel, int32_t* count, uint32_t* overflow);
CTLIO_API int q5028W_ReadFreq(int slot, int channel, uint32_t* hz);
CTLIO_API int q5028W_ReadFreq_Float(int slot, int channel, float* hz);
CTLIO_API int q5028W_ClrCnt(int slot, int channel);
CTLIO_API int q5028W_ClrCnt_All(int slot);
/* Input levels after inversion (and filter): channel n in bit n. */
CTLIO_API int q5028W_ReadDI_Xor(int slot, uint8_t* di);
CTLIO_API int q5028W_ReadDI_XorLPF(int slot, uint8_t* di);

/* EEPROM words 0 to 63. A read that fails stores 0. */
CTLIO_API int q5028W_EepReadWord(int slot, int address, uint16_t* value);
CTLIO_API int q5028W_EepWriteWord(int slot, int address, uint16_t value);
CTLIO_API int q5028W_EepWriteEnable(int slot);
CTLIO_API int q5028W_EepWriteDisable(int slot);

/* Low-level operations. Init5028Slot checks the module and resets the
 * inversion, pair and filter registers; GetID gives register 0 (or -1 /
 * -2); EnableF/DisableF and EnableHS/DisableHS switch the frequency and the
 * eleven-period measurement of a channel; ClearUpOverflow forgets the
 * channel's previous reading. sort orders n values ascending in place. */
CTLIO_API int Init5028Slot(int slot);
CTLIO_API int GetID(int slot);
CTLIO_API int SelectLED(int slot, uint8_t value);
CTLIO_API int EnableF(int slot, int channel);
CTLIO_API int DisableF(int slot, int channel);
CTLIO_API int EnableHS(int slot, int channel);
CTLIO_API int DisableHS(int slot, int channel);
CTLIO_API int ClearUpOverflow(int slot, int channel);
CTLIO_API void sort(uint32_t* values, int n);

#ifdef __cplusplus
}
#endif

#endif
