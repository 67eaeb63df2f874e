/** @file
 * @brief FIFO analog input modules
 *
 * `ctlio/fifo_ai.h`: the two FIFO analog input modules: the q5085W (module
 * ID 8: 8 differential or 16 single-ended inputs, five ranges, an internal
 * controller behind an isolated command interface) and the q5020W (module
 * ID 2: eight inputs sampled together, two ranges).
 *
 * A scan: configure the channel list and the pacer rate, start, then drain
 * the module FIFO by polling, by a blocking read or from a handler installed
 * on the slot interrupt; stop. Single conversions outside a scan are offered
 * too; they stop a running scan. Open the slot first (Open_Slot) and call
 * the module's Init.
 *
 * q5085W results:
 *    0  success (read_FIFO: 1)
 *   -1  the slot does not hold a q5085W, a register access failed, or the
 *       handler could not be installed
 *   -2  slot outside 0 to 8
 *   -3  channel negative or not below the slot's channel count
 *   -4  range outside 0 to 4
 *   -5  no data, or a wait timed out
 *   -6  FIFO overflow: the scan has been stopped
 *   -7  bad argument: NULL pointer, limit level outside 0 to 7, scan count
 *       outside 1 to 16, rate not above 0 (or NaN), default set not 0 or 1,
 *       current channel outside 0 to 7
 *   -9  (handler read) fewer samples than the limit level asks for
 * q5020W results: 0 success; -1 not a q5020W, bad slot, failed register
 * access or a missing EEPROM acknowledge; -2 FIFO overflow (the scan has
 * been stopped); -3 channel outside 0 to 7; -4 range outside 0 and 1;
 * -5 time-out; -7 bad argument as above.
 *
 * FIFO buffers of the q5085W hold two bytes per sample, low byte first;
 * those of the q5020W one 16-bit word per sample. Counts and maxima are in
 * samples. A FIFO read that fails half way clears the FIFO, so that later
 * reads start on a whole sample.
 *
 * Limit levels 0 to 7 of the q5085W stand for 8, 16, 32, 64, 128, 256, 512
 * and 2048 samples: the FIFO interrupt is raised at that count.
 *
 * Ranges: q5085W 0 = +-10 V, 1 = +-5 V, 2 = +-2.5 V, 3 = +-1.25 V,
 * 4 = +-20 mA (the converter runs on range 2); q5020W 0 = +-5 V,
 * 1 = +-10 V. Calibration: ((raw * gain) >> 15) + offset, held to
 * -32768..32767.
 *
 * Signals and threads: nothing here is thread-safe. The handlers run in
 * signal context on the application's thread: only the _InISR/_ISR reads and
 * the ClearInt/ClearINT calls belong there, and the application must not
 * read the same FIFO meanwhile. All state is process-wide. The calls that
 * change the q5020W's configuration byte (Init, ConfigZelvo, StartZelvo,
 * StopZelvo, Divide_CLK, Set_ADC_Config) hold the slot's signal while they
 * run, since the handler's overflow stop rewrites the same byte; a signal
 * that arrives meanwhile is delivered when the call returns.
 */
#ifndef CTLIO_FIFO_AI_H
#define CTLIO_FIFO_AI_H

#include <stdint.h>

#include "ctlio/export.h"
#include "ctlio/interrupts.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------ q5085W */

/** The application's FIFO handler, called with the slot number from the
 * slot signal (one cell for every q5085W slot; set by q5085W_InstallZelvoISR). */
CTLIO_API extern ctlio_slot_isr isr5085;

/** Identifies and initialises the module: board kind, single-ended jumper,
 * FIFO unlocked and cleared, scan stopped, handler uninstalled, calibration
 * loaded from the module EEPROM. 0, -1 (not a q5085W), -2. */
CTLIO_API int q5085W_Init(int slot);
/** Programs a scan: `count` (1 to 16) entries of `channels` and `ranges`
 * (range 4 runs as 2), the pacer for `rate` Hz (125 kHz divided by an
 * integer; the rate it gives goes to `actual_rate`, may be NULL), the
 * trigger mode (1: external start, 2: the second start register), the scan
 * mode (0 internal start, 1 and 2 trigger modes) and trigger source. Stops a
 * running scan and empties the FIFO. Every entry is checked as
 * BasicErrorCheck does before anything is sent. 0, -1, -2, -3, -4, -7. */
CTLIO_API int q5085W_ConfigZelvo(int slot, const uint8_t* channels, const uint8_t* ranges, int count, float rate,
                                 int trigger_mode, uint8_t scan_mode, int trigger_source, float* actual_rate);
/** @name Scan start and stop
 * StartZelvo empties the FIFO and starts the configured scan; StopZelvo stops
 * it. 0, -1, -2. */
///@{
CTLIO_API int q5085W_StartZelvo(int slot);
CTLIO_API int q5085W_StopZelvo(int slot);
///@}
/** Installs `handler` on the slot's FIFO interrupt at limit level `level`
 * (0 to 7): the FIFO limit is set, the module interrupt enabled and the slot
 * signal registered; the slot's master-mask bit is set last. Every failure
 * leaves the process as it was. 0; -1 (not a q5085W, slot 8 has no mask
 * bit, or the registration failed); -2; -7 (NULL handler or bad level). */
CTLIO_API int q5085W_InstallZelvoISR(int slot, ctlio_slot_isr handler, int level);
/** Unlocks and clears the FIFO, clears and disables the module interrupt,
 * then gives back the signal action the installation replaced. 0; -1 when
 * that action could not be put back (the handler stays registered; call
 * again); -2. */
CTLIO_API int q5085W_UnInstallZelvoISR(int slot);
/** The handler's read: when the FIFO holds at least the samples of `level`
 * (0 to 7), reads exactly that many into `buffer`, which must hold 2 bytes
 * per sample: 4096 bytes for level 7. Counts one interrupt. 0 with `count`
 * set; -5 no data; -6 overflow (scan stopped); -7; -9 fewer samples. Signal
 * context. */
CTLIO_API int q5085W_ReadFIFO_InISR(int slot, uint8_t* buffer, int level, int* count);
/** Polling read of up to `maximum` samples (`buffer`: 2 × maximum bytes).
 * `count` is always set to the samples stored. 0; -5 empty; -6 overflow (the
 * scan is stopped and what was there is drained); -1; -2; -7. */
CTLIO_API int q5085W_ReadFIFO(int slot, uint8_t* buffer, int maximum, int* count);
/** Blocking read of exactly `maximum` samples, in batches of the slot's
 * limit level (a batch is read once the FIFO count holds it), never past
 * `maximum`. Gives up with -5 when no sample arrives
 * for twice the time the pacer needs for one batch (at least 1 s); `count`
 * holds what was read. 0; -5; -6 (overflow: the scan is stopped and the
 * data left drained, up to `maximum`); -1; -2; -7. */
CTLIO_API int q5085W_ReadFIFO_BlockMode(int slot, uint8_t* buffer, int maximum, int* count);
/** -2 slot above 8 (or negative), -1 not a q5085W, -3 channel negative or not
 * below the slot's channel count, -4 range above 4 (or negative), else 0. */
CTLIO_API int BasicErrorCheck(int slot, int channel, int range);
/** Samples in the FIFO into `count`, status bits kept for getFIFOStatus.
 * 0; -5 empty; -6 overflow (the scan is stopped); -1; -2; -7. */
CTLIO_API int q5085W_IsFIFO(int slot, int* count);
/** @name FIFO and interrupt control
 * UnLockFIFO stops the scan and unlocks the FIFO; ClearFIFO pulses the
 * clear line (1 ms steps); ClearInt acknowledges the module interrupt and
 * sets the slot's master-mask bit (slot 8 has none: -1). 0, -1, -2. */
///@{
CTLIO_API int q5085W_UnLockFIFO(int slot);
CTLIO_API int q5085W_ClearFIFO(int slot);
CTLIO_API int q5085W_ClearInt(int slot);
///@}
/** Bytes in the FIFO (two per sample); -1, -2. */
CTLIO_API int Get_FIFO_Count(int slot);
/** @name FIFO limit level
 * Set_FIFO_Limit stores and writes level 0 to 7 (-7 otherwise);
 * Get_FIFO_Limit reads it back from the module. -1, -2 as usual. */
///@{
CTLIO_API int Set_FIFO_Limit(int slot, int level);
CTLIO_API int Get_FIFO_Limit(int slot);
///@}
/** @name Isolated start and stop commands
 * The internal-start scan command. 0, -1 (time-out or access), -2. */
///@{
CTLIO_API int Start_Iso_Scan(int slot);
CTLIO_API int Stop_Iso_Scan(int slot);
///@}
/** Selects channel and range for a single reading and takes one (the FIFO
 * is emptied unless the same selection is still current). 0, -1 to -4. */
CTLIO_API int q5085W_Set_ChannelGain(int slot, int channel, int range);
/** @name Single readings
 * One conversion of `channel` on `range` (4 runs as 2): the raw word, the
 * calibrated word or the engineering value (V, or mA on range 4). On a
 * failed reading 0 is stored and its status (-5, -6) returned; -1 to -4, -7
 * as usual. */
///@{
CTLIO_API int q5085W_ReadADRaw(int slot, int channel, int range, uint16_t* raw);
CTLIO_API int q5085W_ReadAIHex(int slot, int channel, int range, int16_t* value);
CTLIO_API int q5085W_ReadAI(int slot, int channel, int range, float* value);
///@}
/** One word from the FIFO: waits for data before each byte (3000 polls in
 * all). 1; -5 time-out (the FIFO is cleared when half a word was taken);
 * -6 overflow seen while waiting; -1, -2, -7. `word` is 17 until a word came. */
CTLIO_API int read_FIFO(int slot, uint16_t* word);
/** @name Calibration of raw words
 * By the range's calibration (Hex: calibrated word; the other: engineering
 * value), or by a current channel's calibration (current boards; others use
 * range 4's; the float form divides by 1638.4). 0, -2, -4 or -3, -7. */
///@{
CTLIO_API int q5085W_CalibrateDataHex(int slot, int range, int16_t raw, int16_t* value);
CTLIO_API int q5085W_CalibrateData(int slot, int range, int16_t raw, float* value);
CTLIO_API int q5085W_Calibrate_CH_mA_Hex(int slot, int channel, int16_t raw, int16_t* value);
CTLIO_API int q5085W_Calibrate_CH_mA(int slot, int channel, int16_t raw, float* value);
///@}
/** @name Versions and jumper
 * GetSingleEndJumper and GetFirmwareVer_L2 ask the module controller for its
 * information word (this stops a running scan; the scan list count is sent
 * again afterwards): the jumper (1 = 16 single-ended inputs) or the
 * controller's firmware. GetFirmwareVer_L1: register 10 bits 0 to 3.
 * Negative results as usual. */
///@{
CTLIO_API int q5085W_GetSingleEndJumper(int slot);
CTLIO_API int q5085W_GetFirmwareVer_L2(int slot);
CTLIO_API int q5085W_GetFirmwareVer_L1(int slot);
///@}
/** Status bits 7, 6, 5, 4, 3 (limit, 6, 5, data, overflow) as 0/1 into the
 * five bytes of `status`. 0, -1, -2, -7. */
CTLIO_API int getFIFOStatus(int slot, uint8_t* status);
/** @name User calibration in the module EEPROM
 * ReadGainOffset reads range `range`'s words (a gain outside 25001..39999
 * reads as the nominal 32890, 32900 or 32880) and keeps them for the
 * conversions; SetGainOffset_Info writes them (range 2 also writes range 4).
 * The _mA_ forms do the same for current channels 0 to 7 (nominal 32880;
 * channel 0 writes all five range pairs). Writers stop at the first failed
 * write and return its result. 0, -1, -2, -4 or -7. */
///@{
CTLIO_API int q5085W_ReadGainOffset(int slot, int range, uint16_t* gain, int16_t* offset);
CTLIO_API int q5085W_SetGainOffset_Info(int slot, int range, uint16_t gain, int16_t offset);
CTLIO_API int q5085W_Read_mA_GainOffset(int slot, int channel, uint16_t* gain, int16_t* offset);
CTLIO_API int q5085W_Set_mA_GainOffset_Info(int slot, int channel, uint16_t gain, int16_t offset);
///@}
/** @name Default calibration sets (0 and 1)
 * Save or load the default words of a range or current channel in default
 * set `set`; RecoverDefaultSetting copies a set into the user calibration.
 * 0, -1, -2, -4 or -7. */
///@{
CTLIO_API int q5085W_SaveDefaultSetting(int slot, int range, uint16_t gain, int16_t offset, int set);
CTLIO_API int q5085W_LoadDefaultSetting(int slot, int range, uint16_t* gain, int16_t* offset, int set);
CTLIO_API int q5085W_SaveDefault_mA_Setting(int slot, int channel, uint16_t gain, int16_t offset, int set);
CTLIO_API int q5085W_LoadDefault_mA_Setting(int slot, int channel, uint16_t* gain, int16_t* offset, int set);
CTLIO_API int q5085W_RecoverDefaultSetting(int slot, int set);
///@}
/** A 16-bit word, low byte first, at `address` of EEPROM block `block`.
 * A byte that cannot be read stands as its error code's low byte: 0xF7
 * beyond byte 255 (0xF7F7 for a word starting there), 0xF6F6 (-2314) for a
 * block above 7. */
CTLIO_API uint16_t q5085W_EEP_ReadWord(int slot, int block, int address);
/** Writes a word, low byte first; 0 or the EEPROM's negative result. */
CTLIO_API int q5085W_EEP_WriteWord(int slot, int block, int address, uint16_t value);
/** @name Calibration dates
 * User (byte 100) and default (byte 106) dates, three words. 0, -1, -2, -7. */
///@{
CTLIO_API int q5085W_SaveUserDate(int slot, uint16_t year, uint16_t month, uint16_t day);
CTLIO_API int q5085W_LoadUserDate(int slot, uint16_t* year, uint16_t* month, uint16_t* day);
CTLIO_API int q5085W_SaveDefaultDate(int slot, uint16_t year, uint16_t month, uint16_t day);
CTLIO_API int q5085W_LoadDefaultDate(int slot, uint16_t* year, uint16_t* month, uint16_t* day);
///@}
/** @name Input impedance and save mark
 * The selected impedance word (the setter writes only a changed value); the
 * save mark 0x5085 (HasSaveMark: 1 when present, 0 when not). */
///@{
CTLIO_API int q5085W_GetSelectedImpedency(int slot);
CTLIO_API int q5085W_SelectedImpedency(int slot, uint16_t value);
CTLIO_API int q5085W_SaveMark(int slot);
CTLIO_API int q5085W_HasSaveMark(int slot);
///@}
/** Prints the EEPROM words at bytes 0, 2, ... 254 as "[%03d][%u]\n" (0xF001
 * to 0xFFFE signed), skipping erased words. 0, -2. */
CTLIO_API int q5085W_DumpEEP(int slot);
/** @name Time-out counter
 * TimerOutISR counts one time-out and uninstalls the time-out handler;
 * GetTimerOut gives the count. */
///@{
CTLIO_API void TimerOutISR(void);
CTLIO_API uint32_t GetTimerOut(void);
///@}
/** 0x2009. */
CTLIO_API int q5085W_GetLibVersion(void);

/* ------------------------------------------------------------ q5020W */

/** The application's FIFO handler of the q5020W (one cell for every slot;
 * set by q5020W_InstallZelvoISR). */
CTLIO_API extern ctlio_slot_isr isr5020;

/** Identifies and initialises the module: configuration cleared, pacer
 * 200 kHz, FIFO reset, eight channels, trigger output off, user calibration
 * loaded, handler uninstalled. 0, -1. */
CTLIO_API int q5020W_Init(int slot);
/** Writes the slot's configuration byte to the module and returns it
 * (-1 for a bad slot or a failed write). */
CTLIO_API int q5020W_Set_ADC_Config(int slot);
/** Sets the pacer to the rate nearest `rate` Hz (16 to 200000) and returns
 * the rate it gives; 0 for a bad slot, a failed write or a rate not above 0
 * (or NaN), with nothing written. */
CTLIO_API float q5020W_Divide_CLK(int slot, float rate);
/** Stops the scan and programs range (0, 1), channel count (held to 1..8),
 * trigger mode and pacer; the actual rate goes to `actual_rate` (may be
 * NULL). 0, -1, -4, -7. */
CTLIO_API int q5020W_ConfigZelvo(int slot, int range, int channels, int trigger_mode, float rate, float* actual_rate);
/** @name Scan start and stop
 * Start resets and starts the FIFO (its first word is dropped by the next
 * read) and sets the scan bit; Stop clears it. 0, -1. */
///@{
CTLIO_API int q5020W_StartZelvo(int slot);
CTLIO_API int q5020W_StopZelvo(int slot);
///@}
/** Acknowledges the module interrupt and sets the slot's master-mask bit
 * (slot 8 has none: -1). 0, -1. */
CTLIO_API int q5020W_ClearINT(int slot);
/** Installs `handler` on the slot interrupt with interrupt type `type`
 * (written to the module last; must not be 0). Every failure leaves the
 * process as it was. 0, -1 (not a q5020W, registration failed), -7. */
CTLIO_API int q5020W_InstallZelvoISR(int slot, ctlio_slot_isr handler, int type);
/** Writes interrupt type 0, then gives back the signal action the
 * installation replaced. 0; -1 for a bad slot, or when that action could
 * not be put back (the handler stays registered; call again). */
CTLIO_API int q5020W_UnInstallZelvoISR(int slot);
/** @name FIFO reads
 * ISR: reads 2040 samples when the FIFO is half full, else the samples there
 * up to 8 (buffer: 2040 words). NonBlock: the same up to `maximum`. Block:
 * repeats until `maximum` samples were read, giving up with -5 when none
 * came for twice the pacer time of a half FIFO (at least 1 s). A word is
 * read only while the FIFO shows data. `count` is always set. 0; -2
 * overflow (scan stopped); -1, -5, -7. */
///@{
CTLIO_API int q5020W_ReadFIFO_ISR(int slot, int16_t* buffer, int* count);
CTLIO_API int q5020W_Read_FIFO_NonBlock(int slot, int16_t* buffer, int maximum, int* count);
CTLIO_API int q5020W_Read_FIFO_Block(int slot, int16_t* buffer, int maximum, int* count);
///@}
/** One single conversion of all channels on `range`; the first `count`
 * results (1 to 8) into `raw`. Stops a running scan. 0, -1, -4, -5, -7. */
CTLIO_API int q5020W_Read_ADRaw(int slot, int count, int range, int16_t* raw);
/** @name Calibration
 * A raw word by the channel's calibration of `range`: the word, or volts.
 * 0, -1, -3, -4, -7. */
///@{
CTLIO_API int q5020W_CalibrationHEX(int slot, int channel, int range, int16_t raw, int16_t* value);
CTLIO_API int q5020W_CalibrationFloat(int slot, int channel, int range, int16_t raw, float* value);
///@}
/** @name Single readings
 * Converts all channels once and gives `channel`'s calibrated value (volts
 * or word). 0, -1, -3, -4, -5, -7. */
///@{
CTLIO_API int q5020W_Read_AI(int slot, int channel, int range, float* value);
CTLIO_API int q5020W_Read_AIHex(int slot, int channel, int range, int16_t* value);
///@}
/** @name Trigger output
 * ConfigTrigOut sets the pacer for the trigger output (as Divide_CLK; the
 * rate to `actual_rate`); Enable/Disable switch the output. 0, -1, -7. */
///@{
CTLIO_API int q5020W_ConfigTrigOut(int slot, float rate, float* actual_rate);
CTLIO_API int q5020W_Enable_TrigOut(int slot);
CTLIO_API int q5020W_Disable_TrigOut(int slot);
///@}
/** @name Calibration words in the module EEPROM
 * User and default gain and offset of `channel` (0 to 7) and `range` (0, 1).
 * The writers enable writing, stop at the first failure and always
 * write-protect again. ReadGainOffset also keeps the pair for the
 * conversions. 0, -1, -3, -4, -7. */
///@{
CTLIO_API int q5020W_SetGainOffset(int slot, int channel, int range, uint16_t gain, int16_t offset);
CTLIO_API int q5020W_ReadGainOffset(int slot, int channel, int range, uint16_t* gain, int16_t* offset);
CTLIO_API int q5020W_SetDefaultGainOffset(int slot, int channel, int range, uint16_t gain, int16_t offset);
CTLIO_API int q5020W_ReadDefaultGainOffset(int slot, int channel, int range, uint16_t* gain, int16_t* offset);
///@}
/** @name Calibration dates
 * User (bytes 200 to 205) and default (206 to 211) dates. 0, -1, -7. */
///@{
CTLIO_API int q5020W_SetUserDate(int slot, uint16_t year, uint16_t month, uint16_t day);
CTLIO_API int q5020W_ReadUserDate(int slot, uint16_t* year, uint16_t* month, uint16_t* day);
CTLIO_API int q5020W_SetDefaultDate(int slot, uint16_t year, uint16_t month, uint16_t day);
CTLIO_API int q5020W_ReadDefaultDate(int slot, uint16_t* year, uint16_t* month, uint16_t* day);
///@}
/** Register 15 bits 4 to 7; -1. */
CTLIO_API int q5020W_GetFirmwareVersion(int slot);
/** 0x1100. */
CTLIO_API int q5020W_GetLibVersion(void);

#ifdef __cplusplus
}
#endif

#endif
