/** @file
 * @brief Analog input modules
 *
 * `ctlio/analog_input.h`: the eight-channel analog input module on the
 * parallel bus (module ID 3), a 14-bit converter behind a multiplexer with
 * five ranges and its calibration in a Microwire EEPROM.
 *
 * Ranges: 0 = +-10 V, 1 = +-5 V, 2 = +-2.5 V, 3 = +-1.25 V, 4 = +-20 mA (the
 * hardware range of 2 behind a shunt). Slots 0 to 8, channels 0 to 15 (0 to
 * 7 on kinds 1202 and 19244 in differential mode).
 *
 * Board kinds (q5099H_SetQCID, decided by Q5099_Init): 7 (no board-kind
 * register), 124, 125, 1202, 19244, 1207 and 138. Families: 0 voltage
 * calibration (by range), 1 current calibration (by channel: kinds 19244
 * and 138), 2 both (kind 1207).
 *
 * Calibration: calibrated = ((sample * gain) >> 13) + offset, sample the
 * 14-bit two's-complement result, gain 8192 for x1 (32768 scales the 14-bit
 * sample to 16 bits); the result saturates to -32768..32767.
 *
 * Two sets of engineering divisors are kept as the calibrated values were
 * specified against: _16HexToFloat and the per-slot readings divide by
 * 3276.0, 6553.0, 13106.8, 26213.6 and 1638.0 (16380 reads 5.0 V in range
 * 0); q5099H_Get_AD_FValue divides by 3276.8, 6553.6, 13107.2, 26214.4 and
 * 1638.4; the low-level calls multiply by 10, 5, 2.5, 1.25 or 20 / 32768.
 * Every conversion is evaluated in double with each step rounded to double,
 * so both builds give the same float.
 *
 * Per-slot results: 0 (or the value stated), or
 *   -1  the module does not identify itself, a register access failed, a
 *       bad slot, channel, range, EEPROM address or NULL pointer (nothing
 *       is touched then), or a call the board kind has no words for
 *       (current calibration on kinds other than 1207 and 19244, voltage
 *       calibration on family 1 boards)
 *   -6  firmware version too old (Q5099_GetFirmwareVersion below 1,
 *       Q5099_RecoverDefaultSetting below 4)
 *   -7  Q5099_Init: a gain word was erased (defaults applied)
 *   -8  Q5099_Init: a stored value was out of range (defaults applied)
 *   -9  the converter did not become ready in time (no reading stored)
 *  -15  an EEPROM write did not finish in time, or the EEPROM's data-out
 *       line did not answer a read
 * Calls returning a raw or calibrated reading return Q5099_TIMEOUT (a value
 * no reading can take) when the converter stays busy; float readings are
 * then NaN. Pure conversions with a bad slot or range give 0.
 *
 * EEPROM word addresses are those sent to the chip: below 64 on the 6-bit
 * kinds, below 128 on kinds 1207 and 19244. The low-level opcode calls
 * (Q5099_EE_...) speak to a 6-bit chip; Q5099_EE_Erease sends only a
 * single-word erase.
 *
 * The low-level interface uses Gain5099H and Offset5099H (slot * 5 + range),
 * filled by the application. No locks: conversions and EEPROM access on one
 * module share register 0 and must not overlap.
 */
#ifndef CTLIO_ANALOG_INPUT_H
#define CTLIO_ANALOG_INPUT_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define Q5099_TIMEOUT (-65536)

/* Per-slot interface. */
/** Detects the board and loads its calibration: 0, -7 or -8 (see above), -1 when the module ID is not 3. */
CTLIO_API int Q5099_Init(int slot);
/** Sets the board kind of the slot (19244, 1207, 1202 or another) and the multiplexer time; the
 * firmware version. */
CTLIO_API int q5099H_SetQCID(int slot, int kind);
/** Selects channel and range (mode flag: single-ended handling) and waits 1 ms for the multiplexer. */
CTLIO_API int q5099H_Set_ChannelGainMode(int slot, int channel, int range, int mode);
/** One conversion: the raw 16-bit result (Q5099_TIMEOUT when the converter never becomes ready). */
CTLIO_API int32_t Q5099H_Get_ADHexRaw(int slot);
/** The calibrated signed 16-bit value of a raw result, with the channel's (current range) or the
 * range's calibration. */
CTLIO_API int16_t q5099H_CalibrateHex(uint16_t raw, int slot, int channel, int range);
/** The engineering value of a calibrated value: volts, or milliamperes in range 4 (0 for a range
 * above 4). */
CTLIO_API float _16HexToFloat(int16_t value, int slot, int range);
/** Selects, converts and calibrates one reading into `*value`. */
CTLIO_API int Q5099_ReadAIHex(int slot, int channel, int range, int16_t* value);
/** Selects and converts; `*value` is the raw 14-bit two's complement result, uncalibrated. */
CTLIO_API int Q5099_ReadAI14(int slot, int channel, int range, uint16_t* value);
/** Selects, converts, calibrates and scales one reading into `*value` (volts or mA). */
CTLIO_API int Q5099_ReadAI(int slot, int channel, int range, float* value);
/** The engineering value of a raw result calibrated as channel 0. */
CTLIO_API float Q5099_HexToFloat(uint16_t raw, int slot, int range);
/** The calibrated mean of `count` conversions (0 counts as 1) into `*value`. */
CTLIO_API int Q5099_ReadAIHex_AVG(int slot, int channel, int range, uint16_t count, int16_t* value);
/** As Q5099_ReadAIHex_AVG, in engineering units. */
CTLIO_API int Q5099_ReadAI_AVG(int slot, int channel, int range, uint16_t count, float* value);
/** Converts `count` raw results (32-bit cells) to engineering values, each calibrated as channel 0. */
CTLIO_API int Q5099_Array_HexToFloat(const int32_t* raw, float* values, int slot, int range, int count);
/** The firmware version of the last initialised board into `*version`; -6 when it is below 1. */
CTLIO_API int Q5099_GetFirmwareVersion(int slot, uint16_t* version);
/** The driver's version, 0x3001. */
CTLIO_API int Q5099_GetLibVersion(void);
/** Whether the D-sub connector is plugged (register 8 bit 0) into `*status`. */
CTLIO_API int Q5099_Get_D_Sub_Status(int slot, uint16_t* status);
/** The 16 front LEDs (low byte register 2, high byte register 3); the last write's result. */
CTLIO_API int Q5099_SetLED(int slot, uint16_t pattern);
/** As Q5099_SetLED; always 0. */
CTLIO_API int q5099HW_Set_LED(int slot, uint16_t pattern);
/** The single-ended jumper (or setting, on kinds 1202 and 19244) into `*jumper`. */
CTLIO_API int Q5099_GetSingleEndJumper(int slot, uint16_t* jumper);
/** Chooses single-ended inputs (mode bit 0) where the board kind allows it. */
CTLIO_API void Q5099_Select_SingleEnd(int slot, int mode);
/** The multiplexer ready time setting (400 after initialisation). */
CTLIO_API void Q5099_Set_MUXReadyTime(uint16_t value);
/** The multiplexer ready time setting. */
CTLIO_API uint16_t Q5099_Get_MUXReadyTime(void);

/* The current module (the last one Q5099_Init or q5099H_SetQCID chose). */
/** One conversion of the current module: the raw result. */
CTLIO_API int32_t q5099H_GetRawAD(void);
/** A conversion of the current module, calibrated with its current selection and clamped to
 * -32768..32767. */
CTLIO_API int32_t Get_LTC1418(void);
/** Get_LTC1418 in engineering units of `range` (0 for a range above 4). */
CTLIO_API float q5099H_Get_AD_FValue(int range);
/** Get_LTC1418 as an unsigned 16-bit value shifted right by 2. */
CTLIO_API int32_t q5099H_Get_AD_HValue(void);

/** Calibration maintenance. Q5099_EEP_Read returns the word in logical bit
 * order (0 to 0xFFFF) and stores it as clocked in; Q5099_EEP_Write returns
 * the value as sent. */
CTLIO_API int Q5099_EEP_Read(int slot, int address, uint16_t* clocked);
/** Writes one calibration word; the value as sent. */
CTLIO_API int Q5099_EEP_Write(int slot, int address, uint16_t value);
/** Writes the calibration mark 0x5099 to word 63. */
CTLIO_API int Q5099_SaveMark(int slot);
/** Clears the calibration mark (word 63 = 0). */
CTLIO_API int Q5099_ClearSavedMark(int slot);
/** 1 when word 63 holds the calibration mark, else 0. */
CTLIO_API int Q5099_HasSaveMark(int slot);
/** Writes the factory gain and offset words of a range (range 2 also writes range 4's). */
CTLIO_API int Q5099_SaveDefaultSetting(int slot, int range, uint16_t gain, int16_t offset);
/** Writes the user gain and offset words of a range (range 2 also writes range 4's). */
CTLIO_API int Q5099_SetGainOffset_Info(int slot, int range, uint16_t gain, int16_t offset);
/** Reads the factory gain and offset words of a range. */
CTLIO_API int Q5099_LoadDefaultSetting(int slot, int range, uint16_t* gain, int16_t* offset);
/** Reads the user gain and offset words of a range (range 0 falls back to its backup word) and
 * clears the selection cache. */
CTLIO_API int Q5099_ReadGainOffset_Info(int slot, int range, uint16_t* gain, int16_t* offset);
/** Writes the factory calibration date (three words). */
CTLIO_API int Q5099_SaveDefaultDate(int slot, uint16_t year, uint16_t month, uint16_t day);
/** Writes the user calibration date (three words). */
CTLIO_API int Q5099_SaveUserDate(int slot, uint16_t year, uint16_t month, uint16_t day);
/** Reads the factory calibration date. */
CTLIO_API int Q5099_LoadDefaultDate(int slot, uint16_t* year, uint16_t* month, uint16_t* day);
/** Reads the user calibration date. */
CTLIO_API int Q5099_LoadUserDate(int slot, uint16_t* year, uint16_t* month, uint16_t* day);
/** Writes the factory current gain and offset words of a channel. */
CTLIO_API int Q5099_SaveDefault_mA_Setting(int slot, int channel, uint16_t gain, int16_t offset);
/** Writes the user current gain and offset words of a channel. */
CTLIO_API int Q5099_Set_mA_GainOffset_Info(int slot, int channel, uint16_t gain, int16_t offset);
/** Reads the factory current gain and offset words of a channel. */
CTLIO_API int Q5099_LoadDefault_mA_Setting(int slot, int channel, uint16_t* gain, int16_t* offset);
/** Reads the user current words of a channel (kinds 1207 and 19244; -1 otherwise); a gain outside
 * 25001..39999 reads as 32880 with offset -20. */
CTLIO_API int Q5099_Read_mA_GainOffset(int slot, int channel, uint16_t* gain, int16_t* offset);
/** Copies the factory calibration words over the user words; -6 for firmware below 4. */
CTLIO_API int Q5099_RecoverDefaultSetting(int slot, int unused);
/** Reads every calibration word into a text dump (nothing printed); the dump's length. */
CTLIO_API int Q5099_DumpEEP(int slot);
/** Bit i of the low six bits of the address becomes bit 5 - i. */
CTLIO_API int revAdd(int address);

/* Low-level interface. */
/** Calibration gains and offsets of the low-level interface, index slot * 5 + range. */
///@{
CTLIO_API extern uint16_t Gain5099H[45];
CTLIO_API extern int16_t Offset5099H[45];
///@}
/** Selects channel and range for the low-level interface and takes that range's calibration from
 * Gain5099H/Offset5099H. */
CTLIO_API int Q5099_SetChannelGainMode(int slot, int channel, int range, int mode);
/** One conversion of the selected channel: the signed result shifted right by 2; 0 when not ready
 * after 20 polls. */
CTLIO_API int32_t Q5099_GetCurAdChannel_Hex(int slot);
/** As Q5099_GetCurAdChannel_Hex. */
CTLIO_API int32_t Q5099HW_GetCurAdChannel_Hex(int slot);
/** Calibrates a 14-bit value with the current selection's gain and offset, clamped to
 * -32768..32767. */
CTLIO_API int32_t Q5099_Hex_Cal(int32_t sample);
/** As Q5099_Hex_Cal with the slot and range's table entry. */
CTLIO_API int32_t Q5099_Hex_Cal_Slot_Gain(int slot, int range, int32_t sample);
/** Q5099_Hex_Cal of a new conversion. */
CTLIO_API int32_t Q5099_GetCurAdChannel_Hex_Cal(int slot);
/** A new conversion in engineering units of the current range. */
CTLIO_API float Q5099_GetCurAdChannel_Float_Cal(int slot);
/** Calibrates a 14-bit value with the table entry of slot and range and scales it (volts, or mA in
 * range 4; a range of 5 or more counts as 0). */
CTLIO_API float HEX_TO_FLOAT_Cal(int32_t sample, int slot, int range);
/** Scales a calibrated value to engineering units of `range` (0 for a range above 4). */
CTLIO_API float CalHex_TO_FLOAT(int32_t value, int range);
/** HEX_TO_FLOAT_Cal over `count` samples (factor 1.0 for a range above 4). */
CTLIO_API int ARRAY_HEX_TO_FLOAT_cal(const int32_t* samples, float* values, int slot, int range, int count);
/** CalHex_TO_FLOAT over `count` calibrated values, without clamping (factor 1.0 for a range above
 * 4). */
CTLIO_API int ARRAY_CalHex_TO_FLOAT(const int32_t* values, float* out, int range, int count);
/** Selects channel and range and fills `samples` with `count` conversions (at most 32786). */
CTLIO_API int Q5099_AD_POLLING(int slot, int channel, int range, int count, int32_t* samples);
/** As Q5099_AD_POLLING, each value calibrated. */
CTLIO_API int Q5099_AD_POLLING_Cal(int slot, int channel, int range, int count, int32_t* values);
/** As Q5099_AD_POLLING, selecting again whenever more than 1 ms passed since the last selection. */
CTLIO_API int Q5099HW_AD_POLLING(int slot, int channel, int range, int count, int32_t* samples);
/** As Q5099_SetLED. */
CTLIO_API int Q5099_SetLed(int slot, uint16_t pattern);
/** Low-level EEPROM access: reads word `address` (the word, or a negative result). */
CTLIO_API int Q5099_EE_Read(int slot, int address);
/** Low-level EEPROM access: writes word `address`. */
CTLIO_API int Q5099_EE_Write(int slot, int address, uint16_t value);
/** Low-level EEPROM access: sends an erase-class command `opcode`. */
CTLIO_API int Q5099_EE_Erease(int slot, int unused, int opcode);
/** Low-level EEPROM access: the write-enable command. */
CTLIO_API int Q5099_EE_WriteEnable(int slot);
/** Low-level EEPROM access: the write-disable command. */
CTLIO_API int Q5099_EE_WriteDisable(int slot);
/** EEPROM lines of a slot's register (callers use register 0; GetDO reads
 * register 3 and returns its data-out bit, 0x40, or -1). */
///@{
CTLIO_API void ClrCS(int slot, int reg);
CTLIO_API void SetCS(int slot, int reg);
CTLIO_API void ClrSK(int slot, int reg);
CTLIO_API void SetSK(int slot, int reg);
CTLIO_API void ClrDI(int slot, int reg);
CTLIO_API void SetDI(int slot, int reg);
CTLIO_API void SetClock(int slot, int reg);
CTLIO_API int GetDO(int slot, int reg);
///@}

/** The compact sixteen-channel driver (Q6099_15_...) for the board of kind
 * 1202 (register 7 reads 2): sixteen single-ended or eight differential
 * inputs selected through register 5, converted through register 7,
 * calibrated with its own tables (calibrated = ((raw * gain) >> 15) +
 * offset, raw the left-aligned 16-bit result, saturated to -32768..32767)
 * and read in engineering units with _16HexToFloat. It shares the
 * single-ended setting and the multiplexer selection with the calls above.
 * Its EEPROM words are those of the board kind above, addresses already
 * reversed: gain 0, 32, 16, 48, 8 and offset 40, 24, 56, 4, 36 for ranges 0
 * to 4, word 2 the backup of the range-0 gain.
 * Results: Q6099_15_Init 5 when the calibration was loaded, 0 for a board
 * of another kind (nothing loaded), -1 for no such module; the others 0,
 * or -1 (bad slot, channel, range, address above 63, NULL pointer, or a
 * register access that failed), -9 (the converter did not become ready;
 * q6099W_GetRawAD returns Q5099_TIMEOUT then), -15 (the EEPROM did not
 * answer a read). EEP_93c46_WriteWord returns 15 when a write does not
 * finish (chip select is dropped); q6099W_EEP_Write and the calibration
 * setters return -15 then. */
CTLIO_API int Q6099_15_Init(int slot);
/** Sets the single-ended setting to mode bit 0. */
CTLIO_API int Q6099_15_SetSingleEnd(int slot, int mode);
/** The single-ended setting. */
CTLIO_API int Q6099_15_GetSingleEnd(int slot);
/** Selects channel and range. */
CTLIO_API int Q6099_15_Set_ChannelGainMode(int slot, int channel, int range);
/** One conversion: register 2 x 256 + register 1 (Q5099_TIMEOUT when not ready). */
CTLIO_API int32_t q6099W_GetRawAD(int slot);
/** The calibrated value of a raw result with the range's gain and offset. */
CTLIO_API int16_t Q6099_15_CalibrateHex(uint16_t raw, int slot, int channel, int range);
/** Selects, converts and calibrates one reading into `*value`. */
CTLIO_API int Q6099_15_ReadAIHex(int slot, int channel, int range, int16_t* value);
/** As Q6099_15_ReadAIHex, in engineering units. */
CTLIO_API int Q6099_15_ReadAI(int slot, int channel, int range, float* value);
/** Reads the range's gain and offset words (range 0 falls back to its backup word). */
CTLIO_API int Q6099_15_ReadGainOffset_Info(int slot, int range, uint16_t* gain, int16_t* offset);
/** Writes the range's gain and offset words (range 2 also writes range 4's). */
CTLIO_API int Q6099_15_SetGainOffset_Info(int slot, int range, uint16_t gain, int16_t offset);
/** Reads a word; `*clocked` gets it as clocked in, the result is its bit reversal. */
CTLIO_API int Q6099W_EEP_Read(int slot, int address, uint16_t* clocked);
/** Writes the bit-reversed value between write enable and disable; the reversed value. */
CTLIO_API int q6099W_EEP_Write(int slot, int address, uint16_t value);
/** The 93C46 read of word `address` (0 to 63, else -1). */
CTLIO_API int EEP_93c46_ReadWord(int slot, int address);
/** The 93C46 write of word `address` (0 to 63, else -1; 15 when the write does not finish). */
CTLIO_API int EEP_93c46_WriteWord(int slot, int address, uint16_t value);
/** The 93C46 write-enable command. */
CTLIO_API int EEP_93c46_WriteEnable(int slot);
/** The 93C46 write-disable command. */
CTLIO_API int EEP_93c46_WriteDisable(int slot);
/** The 16 bits in reverse order (bit 0 becomes bit 15). */
CTLIO_API uint16_t ReverseWord(uint16_t value);

#ifdef __cplusplus
}
#endif

#endif
