/** @file
 * @brief Multi-function module
 *
 * `ctlio/multifunction.h`: the multi-function module (q5081W_...).
 *
 * Six analog inputs behind one 12-bit converter with five ranges, two
 * analog outputs (16-bit converter) with five ranges, two digital inputs and
 * two digital outputs. The calibration lives in a 24-series I2C EEPROM that
 * the library drives bit by bit through register 23 of the slot (EEP_81...),
 * with the line state shared with the register-7 EEPROM (eepConfig).
 *
 * Input ranges: 0 = +-10 V, 1 = +-5 V, 2 = +-2.5 V, 3 = +-1.25 V,
 * 4 = +-20 mA. Output ranges: 0 = +-10 V, 1 = +-5 V, 2 = 0 to 10 V,
 * 3 = 0 to 5 V, 4 = 0 to 20 mA. Output codes are straight binary: code
 * 32768 is 0 V in the two bipolar ranges.
 *
 * Slots are 0 to 8, input channels 0 to 5, output channels and digital bits
 * 0 and 1, ranges 0 to 4. Open the slot and call q5081W_Init first. Results
 * of the q5081W_ functions, Debug, outB, inB and us_delay: 0 (or the value
 * named), or one of
 *   -1  the module is not a q5081W (ID not 4), or a register access failed
 *       (slot not open)
 *   -2  slot outside 0 to 8
 *   -3  channel (or digital bit) out of range, negative ones included
 *   -4  range outside 0 to 4
 *   -5  a bad argument: NULL output pointer, a value that is not a number,
 *       a negative count, a Debug number outside 0 to 33, a negative
 *       register
 *   -6  a converter stayed busy: the result registers still hold the last
 *       conversion, so nothing is reported or stored
 *   -7  the calibration EEPROM did not answer (absent, or a bus failure)
 * Arguments are checked before any register is touched, and an output that
 * is refused stores nothing.
 *
 * Calibration. Inputs: v = ((gain * ((raw << 4) AND 0xFFF0)) >> 15) +
 * offset, with the 16-bit pattern of the shifted 12-bit result taken as
 * signed, evaluated in 64 bits and held to -32768..32767; gain is unsigned
 * (32768 is unity), offset signed. Outputs: gain and offset unsigned 16-bit
 * codes (nominal gain 0xFFFF, nominal offset 32768 in ranges 0 and 1, else
 * 0); every code is evaluated in 64 bits and held to 0..65535 before it is
 * sent, so a value beyond the range gives the range's end, never a wrapped
 * code. A gain of 0 or 0xFFFF is no calibration: inputs are then read with
 * unity gain and no offset, outputs with the nominal gain and offset. An
 * erased input calibration word (0xFFFF, or 0x00FF) reads as the module's
 * default: gain 32824 (ranges 0 and 1), 33012 (2 and 3) or 32921 (4); offset
 * 16 (ranges 0 and 1) or 8 (2 to 4) -- an offset of 0xFFFF only when its
 * gain word is erased too, as -1 is a real offset.
 *
 * Averaging: q5081W_ADHex averages avgCnt conversions (3 until
 * q5081W_Init, which sets 1) as signed 12-bit values, so readings that
 * straddle 0 V average to about 0 V; the result is the 12-bit pattern.
 *
 * Timing: every conversion and every output frame ends with a 2 ms sleep.
 * A converter is polled at most 65535 times and for at most 100 ms.
 *
 * Caches: the last input selection (slot, range, reference code) and the
 * last output selection (slot, range, channel) are process-wide and skip
 * programming the same range again; EEP_81Init clears both. Whether an
 * input range change needs the settling delay (a first selection, or a
 * change between ranges 0-1 and 2-4) is judged per module, so modules in
 * several slots do not disturb each other's settling.
 *
 * No call is thread-safe or signal-safe: serialise them, and never call
 * them from a signal handler. Buffers belong to the caller.
 */
#ifndef CTLIO_MULTIFUNCTION_H
#define CTLIO_MULTIFUNCTION_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Settling delay: the number of register-3 reads us_delay makes (300 after
 * q5081W_Init or Check_CPUSpeed). */
CTLIO_API extern int32_t waitDelay;
/** Busy polls counted by the input conversions of q5081W_ADHex (and by
 * waitReady with a non-zero count flag). */
CTLIO_API extern uint32_t lpp;

/** Initialises the module: settling delay 300, one conversion per reading,
 * the EEPROM lines idle and both selection caches cleared, input range 0,
 * the input and output calibration read, both outputs at 0.0 in range 0 and
 * the digital outputs at 0. -1 when the module ID is not 4. -7 when the
 * EEPROM does not answer: the module then runs on the defaults (see the
 * manual above) with its outputs at 0 V. -6 when a converter stays busy. */
CTLIO_API int q5081W_Init(int slot);

/** Analog inputs: one reading of `channel` (0 to 5) in `range` (0 to 4), averaged over the
 * slot's conversion count. q5081W_ReadAI stores volts or milliamperes (the
 * calibrated value divided by 3276.8, 6553.6, 13107.2, 26214.4 or 1638.4);
 * q5081W_ReadAI_x1000 the value x 1000 (v * 10000 divided by 32768, 65535,
 * 131072, 262144 or 16384, truncated toward zero); q5081W_ReadAIHex the
 * calibrated value itself. 0, or a negative result and nothing stored. */
///@{
CTLIO_API int q5081W_ReadAI(int slot, int channel, int range, float* value);
CTLIO_API int q5081W_ReadAI_x1000(int slot, int channel, int range, int16_t* value);
CTLIO_API int q5081W_ReadAIHex(int slot, int channel, int range, int16_t* value);
///@}

/** The averaged raw 12-bit result of `channel` in `range` (0 to 4095), or a
 * negative result. */
CTLIO_API int q5081W_ADHex(int slot, int channel, int range);

/** Sets the conversions averaged per reading (0 counts as 1); returns the
 * count stored, or -2 / -5 (negative count). */
CTLIO_API int q5081W_Set_AVGCnt(int slot, int count);

/** Programs the input range and reference code (held to 1023) unless that
 * slot, range and code are the last selection; settles and makes the dummy
 * conversions a change needs. 0, or a negative result (the cache then keeps
 * no selection). */
CTLIO_API int q5081W_SetRefGain(int slot, int range, uint16_t ref);

/** Analog outputs: each selects the output range (q5081W_AO_ChGain), keeps what the
 * read-backs return and sends the code (q5081W_DA).
 * q5081W_WriteAO: code = value * (gain / span) + offset, truncated toward
 * zero; spans 20, 10, 10, 5, 20 for ranges 0 to 4. Keeps value x 1000
 * (truncated, held to -32768..32767) and the code. -5 for NaN.
 * q5081W_WriteAOHex: code = ((gain * value) >> 16) + offset; `value` is
 * signed in the bipolar ranges 0 and 1 (0 is mid-scale) and unsigned in the
 * others. Keeps `value` as the code read-back.
 * q5081W_WriteAO_x1000: code = offset + (value * gain) / divisor, divisor
 * 20000, 10000, 10000, 5000, 20000 (signed division). Keeps value and code.
 * 0, or a negative result. */
///@{
CTLIO_API int q5081W_WriteAO(int slot, int channel, int range, float value);
CTLIO_API int q5081W_WriteAOHex(int slot, int channel, int range, uint16_t value);
CTLIO_API int q5081W_WriteAO_x1000(int slot, int channel, int range, int16_t value);
///@}

/** Output read-backs: what the last output of the channel kept: the value x 1000 divided by
 * 1000.0, the value x 1000, the code. 0, or a negative result. */
///@{
CTLIO_API int q5081W_ReadbackAO(int slot, int channel, float* value);
CTLIO_API int q5081W_ReadbackAO_x1000(int slot, int channel, int16_t* value);
CTLIO_API int q5081W_ReadbackAOHex(int slot, int channel, uint16_t* code);
///@}

/** Programs the output range of `channel` (three converter frames) unless
 * that slot, range and channel are the last selection. 0, or a negative
 * result. */
CTLIO_API int q5081W_AO_ChGain(int slot, int channel, int range);

/** Sends `code` to the output converter of `channel` and waits for it. The
 * range is checked only. 0, or a negative result. */
CTLIO_API int q5081W_DA(int slot, int channel, int range, uint16_t code);

/** Reads the digital I/O: `di` the two inputs (register 1 bits 0 and 1,
 * inverted), `dout` the two output states (bits 4 and 5), `di_bits` and
 * `do_bits` (two bytes each) bit 0 and bit 1 of each. Returns register 1
 * (0 to 255), or a negative result. */
CTLIO_API int q5081W_ReadDIO(int slot, uint8_t* di, uint8_t* dout, uint8_t di_bits[2], uint8_t do_bits[2]);
/** Keeps `value` and writes value AND 3 to the digital outputs. 0, or a
 * negative result. */
CTLIO_API int q5081W_WriteDO(int slot, uint8_t value);
/** Sets (state non-zero) or clears digital output `bit` (0 or 1) in the kept
 * value and writes it. 0, or a negative result. */
CTLIO_API int q5081W_WriteDOBit(int slot, int bit, int state);

/** Register 31, or a negative result. */
CTLIO_API int q5081W_GetFirmwareVer(int slot);
/** 0x1006. */
CTLIO_API int q5081W_GetLibVersion(void);
/** Set or return waitDelay (a count of 0 or less gives no delay). */
///@{
CTLIO_API void q5081W_SetDelay(int32_t count);
CTLIO_API int32_t q5081W_GetDelay(void);
///@}
/** waitDelay = 300. */
CTLIO_API void Check_CPUSpeed(void);
/** The settling delay: reads register 3 waitDelay times. 0, or a negative
 * result. */
CTLIO_API int us_delay(int slot);

/** Waits for a converter. kind 1, the output converter (register 3 bit 4):
 * -1 when it is ready, 65535 when it stays busy. Any other kind, the input
 * converter (bit 1): 0 when ready, 2 (the busy bit) when it stays busy; a
 * non-zero `count` adds each busy poll to lpp. A ready converter is
 * followed by a 2 ms sleep. -2 when the slot is bad or its register cannot
 * be read. */
CTLIO_API int waitReady(int slot, int kind, int count);

/** Input calibration in the EEPROM: channel 0 to 5, range 0 to 4. Write stores the user words (block 0 word
 * 5c + r the gain, block 1 the offset), SaveAIDefault the default words
 * (30 + 5c + r). Read returns the user words with the erased ones replaced
 * by the defaults (see the manual above); LoadAIDefault the default words
 * as stored. RecoverAIDefaultSetting copies every default to the user
 * words. 0, or a negative result. The tables q5081W_ReadAI uses are loaded
 * by q5081W_Init. */
///@{
CTLIO_API int q5081W_WriteAIGainOffset(int slot, int channel, int range, uint16_t gain, int16_t offset);
CTLIO_API int q5081W_SaveAIDefaultSetting(int slot, int channel, int range, uint16_t gain, int16_t offset);
CTLIO_API int q5081W_ReadAIGainOffset(int slot, int channel, int range, uint16_t* gain, int16_t* offset);
CTLIO_API int q5081W_LoadAIDefaultSetting(int slot, int channel, int range, uint16_t* gain, int16_t* offset);
CTLIO_API int q5081W_RecoverAIDefaultSetting(int slot);
///@}

/** Output calibration in the EEPROM: channel 0 or 1, range 0 to 4: user words 60 + 5c + r, default words
 * 70 + 5c + r of blocks 0 (gain) and 1 (offset). q5081W_ReadAO_GainOffset
 * also loads them into the tables the outputs use. Recover copies every
 * default to the user words. 0, or a negative result. */
///@{
CTLIO_API int q5081W_WriteAO_GainOffset(int slot, int channel, int range, uint16_t gain, uint16_t offset);
CTLIO_API int q5081W_SaveAO_DefaultGainOffset(int slot, int channel, int range, uint16_t gain, uint16_t offset);
CTLIO_API int q5081W_ReadAO_GainOffset(int slot, int channel, int range, uint16_t* gain, uint16_t* offset);
CTLIO_API int q5081W_LoadAO_DefaultGainOffset(int slot, int channel, int range, uint16_t* gain, uint16_t* offset);
CTLIO_API int q5081W_RecoverAODefaultSetting(int slot);
///@}

/** Save mark: q5081W_SaveMark writes 0x5081 to word 127 of block 0 (0, or a negative
 * result); q5081W_HasSaveMark returns 1 when it holds 0x5081, 0 when not,
 * or a negative result. */
///@{
CTLIO_API int q5081W_SaveMark(int slot);
CTLIO_API int q5081W_HasSaveMark(int slot);
///@}

/** Calibration dates: three words (year, month, day, as given) per channel and range: block 2
 * the user dates, block 3 the default dates; inputs at words 15c + 3r,
 * outputs at 90 + 15c + 3r. 0, or a negative result (nothing stored by the
 * loads). */
///@{
CTLIO_API int q5081W_AI_SaveUserDate(int slot, int channel, int range, uint16_t year, uint16_t month, uint16_t day);
CTLIO_API int q5081W_AI_SaveDefaultDate(int slot, int channel, int range, uint16_t year, uint16_t month, uint16_t day);
CTLIO_API int q5081W_AO_SaveUserDate(int slot, int channel, int range, uint16_t year, uint16_t month, uint16_t day);
CTLIO_API int q5081W_AO_SaveDefaultDate(int slot, int channel, int range, uint16_t year, uint16_t month, uint16_t day);
CTLIO_API int q5081W_AI_LoadUserDate(int slot, int channel, int range, uint16_t* year, uint16_t* month, uint16_t* day);
CTLIO_API int q5081W_AI_LoadDefaultDate(int slot, int channel, int range, uint16_t* year, uint16_t* month, uint16_t* day);
CTLIO_API int q5081W_AO_LoadUserDate(int slot, int channel, int range, uint16_t* year, uint16_t* month, uint16_t* day);
CTLIO_API int q5081W_AO_LoadDefaultDate(int slot, int channel, int range, uint16_t* year, uint16_t* month, uint16_t* day);
///@}

/** Register-23 I2C EEPROM: the register-7 EEP_ functions (ctlio/memory.h) on register 23, with the
 * same arguments and results: 0 or the value read, -1 bad slot (0 to 8) or
 * failed register access, -2 no acknowledge, -9 address outside 0 to 255
 * (or a transfer past the block), -10 block outside 0 to 7, -11 NULL buffer
 * or negative count. EEP_81Init also clears both selection caches.
 * EEP_81WriteWord and EEP_81ReadWord address 16-bit words: index 0 to 127,
 * low byte at byte 2 x index. Set_81EEP writes the slot's line state to
 * register 23, Get_81EEP reads register 23. */
///@{
CTLIO_API int EEP_81Init(int slot);
CTLIO_API int EEP_81RandomRead(int slot, int block, int address);
CTLIO_API int EEP_81ReadNext(int slot, int block);
CTLIO_API int EEP_81MultiRead(int slot, int block, int address, int count, uint8_t* buffer);
CTLIO_API int EEP_81RandomWrite(int slot, int block, int address, uint8_t value);
CTLIO_API int EEP_81MultiWrite(int slot, int block, int address, int count, const uint8_t* buffer);
CTLIO_API int EEP_81WriteEnable(int slot);
CTLIO_API int EEP_81WriteProtect(int slot);
CTLIO_API int EEP_81WriteChar(int slot, int block, int address, uint8_t value);
CTLIO_API int EEP_81ReadChar(int slot, int block, int address);
CTLIO_API int EEP_81WriteWord(int slot, int block, int index, uint16_t value);
CTLIO_API int32_t EEP_81ReadWord(int slot, int block, int index);
CTLIO_API int Set_81EEP(int slot);
CTLIO_API int Get_81EEP(int slot);
///@}

/** Raw registers: outB writes `value` to register `reg` of the slot (0, or a negative
 * result); inB returns the byte read, or a negative result. */
///@{
CTLIO_API int outB(int slot, int reg, uint8_t value);
CTLIO_API int inB(int slot, int reg);
///@}

/** Test patterns: n 0 to 31 writes 1 << (n mod 8) to register n / 8; n 32
 * writes 0 and n 33 writes 0xFF to registers 0 to 3. Returns the last
 * write's result; -5 for n outside 0 to 33.
 * Caution: register 1 is the output converter's frame register, so n of 8
 * to 15, 32 and 33 start a converter transfer and can move the analog
 * outputs; registers 0 (digital outputs) and 3 are written too. */
CTLIO_API int Debug(int slot, int n);

#ifdef __cplusplus
}
#endif

#endif
