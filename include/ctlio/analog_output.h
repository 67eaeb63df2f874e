/** @file
 * @brief Analog output module
 *
 * `ctlio/analog_output.h`: the four-channel analog output module (Q5086_...).
 *
 * Each channel has a 14-bit converter (codes 0 to 16383) behind a +-10 V
 * voltage output and a 0 to 20 mA current output. The module's 93C46
 * EEPROM holds per channel the codes that give +10 V, -10 V, 20 mA and
 * 0 mA; Q5086_Initial reads them once into Vmax86, Vmin86, Imax86 and
 * Imin86 (index slot * 4 + channel) and derives the scale factors every
 * output uses. A pair of codes that is no calibration (a code above 16383,
 * as an erased EEPROM reads, or a top code not above the bottom one) is
 * replaced by the nominal pair 16383 and 0, so an uncalibrated module still
 * starts at 0 V instead of full scale.
 *
 * Slots are 1 to 8, channels 0 to 3; open the slot first and call
 * Q5086_Initial once (before it every output writes code 0). Results:
 *    0  done
 *   -1  the module does not identify itself (ID not 5, or firmware 0x80 or
 *       0xC0, the variants this driver does not serve), or a register
 *       access failed
 *   -2  slot outside 1 to 8
 *   -3  channel outside 0 to 3 (Q5086_ReadGainOffsetInfo: below 0), or a
 *       NULL output pointer
 *   -4  a value that is not a number, or so large that its code is beyond
 *       a 32-bit integer: nothing is written or kept
 * Arguments are checked before anything is written or kept. A code beyond
 * 0 to 16383 is held at the nearer end.
 *
 * Codes: volts and milliamperes are truncated toward zero from
 * value * gain + offset, evaluated in double with every intermediate
 * rounded to double, so both the 64-bit and the 32-bit (x87) builds give
 * the same code. The gains and offsets are kept as floats:
 *   voltage gain (Vmax - Vmin) / 20, offset (Vmax + Vmin) / 2 + 0.5;
 *   current gain (Imax - Imin) / 20, offset Imin.
 * The 16-bit code outputs scale a signed code: voltage
 * ((code * (Vmax - Vmin)) >> 16) + (Vmax + Vmin) / 2, current
 * ((code * (Imax - Imin)) >> 15) + Imin. Millivolts and microamperes give
 * (value * (max - min)) / 20000 + offset, in 64-bit arithmetic.
 *
 * Read-backs return what the application last asked for, not what the
 * module reports: one float per channel for Q5086_VoltageOut and
 * Q5086_CurrentOut (so either read-back returns the other's value), and
 * one code per channel for the two 16-bit code outputs. A bad slot or
 * channel reads back NaN, or INT32_MIN from the code read-backs (never a
 * code).
 *
 * Q5086_ReadGainOffsetInfo reads the channel's two calibration words from
 * the EEPROM again (type 0 voltage, else current). A channel above 3 gives
 * gain 0 and offset 0.5 (voltage) or 0 (current) and result 0, as callers
 * of older releases rely on.
 *
 * Out_Delay_5086 keeps the slot's Q5086_SetDelay value; the outputs do not
 * use it: every output write waits 200 microseconds for the converter.
 *
 * The tables and the EEPROM line shadow are process-wide: serialise the
 * calls on one module, and never call them from a signal handler.
 */
#ifndef CTLIO_ANALOG_OUTPUT_H
#define CTLIO_ANALOG_OUTPUT_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Calibration codes read by Q5086_Initial, index slot * 4 + channel: the
 * codes of +10 V, -10 V, 20 mA and 0 mA. */
///@{
CTLIO_API extern int32_t Vmax86[36];
CTLIO_API extern int32_t Vmin86[36];
CTLIO_API extern int32_t Imax86[36];
CTLIO_API extern int32_t Imin86[36];
///@}
/** Per slot, the value last given to Q5086_SetDelay (not used by the outputs). */
CTLIO_API extern uint32_t Out_Delay_5086[9];

/** The driver's version, 0x3005. */
CTLIO_API int Q5086_GetLibVersion(void);
/** Identifies the module and reads its calibration from the EEPROM once;
 * call it before any output. 0 or a negative result (see above). */
CTLIO_API int Q5086_Initial(int slot);
/** Register 4, or a negative result. */
CTLIO_API int Q5086_GetFirmwareVersion(int slot);
/** Sets the channel's voltage output to `volts` (-10 to +10 V). */
CTLIO_API int Q5086_VoltageOut(int slot, int channel, float volts);
/** Sets the channel's current output to `milliamperes` (0 to 20 mA). */
CTLIO_API int Q5086_CurrentOut(int slot, int channel, float milliamperes);
/** Sets the voltage output from a signed 16-bit code (-32768 is -10 V, 32767 just below +10 V). */
CTLIO_API int Q5086_VoltageOut_Hex(int slot, int channel, int16_t code);
/** Sets the current output from a 16-bit code (0 is 0 mA, 32767 just below 20 mA). */
CTLIO_API int Q5086_CurrentOut_Hex(int slot, int channel, int16_t code);
/** Sets the voltage output in millivolts. */
CTLIO_API int Q5086_VoltageOut_mV(int slot, int channel, int32_t millivolts);
/** Sets the current output in microamperes (0.001 mA). */
CTLIO_API int Q5086_CurrentOut_0001mA(int slot, int channel, int32_t microamperes);
/** The last value given to Q5086_VoltageOut or Q5086_CurrentOut for the channel (NaN: bad slot or
 * channel). */
CTLIO_API float Q5086_VoltageOut_Readback(int slot, int channel);
/** As Q5086_VoltageOut_Readback. */
CTLIO_API float Q5086_CurrentOut_Readback(int slot, int channel);
/** The last code given to Q5086_VoltageOut_Hex for the channel (INT32_MIN: bad slot or channel). */
CTLIO_API int32_t Q5086_VoltageOut_Hex_Readback(int slot, int channel);
/** The last code given to Q5086_CurrentOut_Hex for the channel (INT32_MIN: bad slot or channel). */
CTLIO_API int32_t Q5086_CurrentOut_Hex_Readback(int slot, int channel);
/** The channel's calibration codes of +10 V and -10 V, as Q5086_Initial read them. */
CTLIO_API int Q5086_ReadVoltageGain(int slot, int channel, int32_t* vmax, int32_t* vmin);
/** The channel's calibration codes of 20 mA and 0 mA, as Q5086_Initial read them. */
CTLIO_API int Q5086_ReadCurrentGain(int slot, int channel, int32_t* imax, int32_t* imin);
/** The gain and offset of the channel (type 0 voltage, else current) from the EEPROM words (see
 * above). */
CTLIO_API int Q5086_ReadGainOffsetInfo(int slot, int channel, int type, float* gain, float* offset);
/** Stores `value` in Out_Delay_5086[slot] (the outputs do not use it). */
CTLIO_API int Q5086_SetDelay(int slot, uint32_t value);
/** The value stored by Q5086_SetDelay. */
CTLIO_API int Q5086_GetDelay(int slot, uint32_t* value);

#ifdef __cplusplus
}
#endif

#endif
