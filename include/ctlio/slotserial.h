/** @file
 * @brief Serial modules in slots
 *
 * `ctlio/slotserial.h`: serial I/O modules in the controller's slots (the _5K
 * family), the 42000-series modules (the _42K family), the serial
 * counter/frequency modules, and the CRC-16 utilities of the slot family.
 *
 * Calling convention: status = f(params, fvalues, sendText, replyText).
 *   params are 32-bit words: [0] COM port (opened with Open_Com), [1] module
 *   address 0 to 255 (a larger word is refused with 13, never cut), [2] module code (the model number in hex digits, e.g.
 *   0x5099, 0x42099, 0x5033), [3] checksum flag, [4] time-out per reply
 *   character in tenths of a second, [5] channel or main value, [6] echo
 *   flag, [7] onward per function (the slot 0 to 9 for the _5K family and for
 *   the 0x5033 counter paths, which send it inside the command: no slot
 *   routing happens).
 *   params arrays hold 25 words; AnalogInAll_42K in hex form stores one word
 *   per channel from params[8] (29 words for the 21-channel 0x42099).
 *   fvalues: single-precision values in or out (21 for AnalogInAll_42K on
 *   0x42099, 8 for the other all-channel reads, else 1).
 *   sendText, replyText: 100-byte caller buffers, written only when the echo
 *   flag is 1: the main command and its reply (without CR, with the checksum
 *   digits), cut to 99 characters and always NUL-terminated. Preliminary or
 *   second exchanges are never echoed.
 *
 * Status words: 0 success; 1, 2, 15 from the exchange (failed, bad or
 * unopened port, time-out); 4 a value that does not fit its command field,
 * NaN or infinity, a bit value above 1, a slot above 9 (0x5033: above 15);
 * 12 wrong first character, length or content of the reply; 13 parameter
 * error (read-back type or channel, data format, alarm side or mode, alarm
 * connection, an address above 255, a null params or needed fvalues array); 17 module code not supported; 18 channel or bit out of range;
 * 19 under range; 20 over range; 21 counter channel or reading mode out of
 * range; 24 digital-input counter channel out of range; 100 the enable
 * exchange of SetAlarmMode_5K failed.
 * Every check on codes, channels, modes and values happens before anything
 * is sent. A reply whose length is not one the module gives, or whose
 * fields do not read as numbers, is 12 and gives no values; a reader never
 * stores more values than its module has channels. Where a function clears
 * its result before the exchange (analog readers: fvalues[0]; digital
 * readers: params[5]) the result stays cleared on any failure.
 *
 * Not re-entrant: each family builds commands and receives replies in its
 * own static buffers (251 bytes each; the 42000-series and counter families
 * share theirs). Serialise all calls; never call from a signal handler.
 *
 * CRC utilities: Crc16Table is the 256-entry table of the CRC-16 with
 * polynomial 0x1021 (most significant bit first), built once by
 * MakeCRC16Table (fmaketable is then 1). GetCRC16 runs the table over the
 * bytes without appending zero bits: GetCRC16 of a message and two zero
 * bytes is the usual CRC-16 of the message with initial value 0.
 */
#ifndef CTLIO_SLOTSERIAL_H
#define CTLIO_SLOTSERIAL_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- serial modules in slots: commands carry 'S' and the slot digit after the address. */
/** fvalues[0] = reading of channel params[5]; 19 for ">-0000", 20 for ">+9999" (the value is still set). */
CTLIO_API uint16_t AnalogIn_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** As AnalogIn_5K, for modules set to percent of full scale. */
CTLIO_API uint16_t AnalogInFsr_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[8] = raw reading (four hex digits); 19 for 8000, 20 for 7FFF; fvalues[0] = 0. */
CTLIO_API uint16_t AnalogInHex_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** fvalues[0..3] (0x5030) or fvalues[0..7]: every channel in one reply. */
CTLIO_API uint16_t AnalogInAll_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets output channel params[5] to fvalues[0] (7 characters, 3 decimals, signed). */
CTLIO_API uint16_t AnalogOut_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** fvalues[0] = the value output channel params[5] is set to. */
CTLIO_API uint16_t AnalogOutReadBack_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[8] = range byte, params[9] = format byte shifted right by 2, of output channel params[5]. */
CTLIO_API uint16_t ReadConfigurationStatus_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Makes the present value of output channel params[5] its start-up value. */
CTLIO_API uint16_t SetStartUpValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** fvalues[0] = start-up value of output channel params[5]. */
CTLIO_API uint16_t ReadStartUpValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Connects the alarm (params[8]: 0 low, else high) of channel params[5] to output channel params[10]
 * (0 to 15) of slot params[9] (0 to 9); params[9] = 100 disconnects. */
CTLIO_API uint16_t SetAlarmConnect_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[9] = alarm mode (0 disabled, 1 momentary, 2 latched) of side params[8] of channel params[5]. */
CTLIO_API uint16_t ReadAlarmMode_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets side params[8] (0 low, 1 high) of channel params[5] to mode params[9] (0, 1 or 2): two exchanges. */
CTLIO_API uint16_t SetAlarmMode_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the limit of side params[8] of channel params[5] to fvalues[0] (7 characters, 2 decimals). */
CTLIO_API uint16_t SetAlarmLimitValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** fvalues[0] = the limit of side params[8] of channel params[5]. */
CTLIO_API uint16_t ReadAlarmLimitValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Clears the latched alarm of side params[8] of channel params[5]. */
CTLIO_API uint16_t ClearLatchAlarm_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[8] = low alarm state, params[9] = high alarm state of channel params[5]. */
CTLIO_API uint16_t ReadAlarmStatus_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the outputs to params[5] (4 when it has bits the module lacks). */
CTLIO_API uint16_t DigitalOut_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets output bit params[8] to params[5] (0 or 1). */
CTLIO_API uint16_t DigitalBitOut_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[5] = the outputs read back. */
CTLIO_API uint16_t DigitalOutReadBack_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[5] = the inputs. */
CTLIO_API uint16_t DigitalIn_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[8] = count of input counter params[5]. */
CTLIO_API uint16_t DigitalInCounterRead_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Clears input counter params[5]. */
CTLIO_API uint16_t ClearDigitalInCounter_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[8] = inputs latched high (params[5] nonzero) or low (params[5] = 0). */
CTLIO_API uint16_t DigitalInLatch_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Clears the input latches. */
CTLIO_API uint16_t ClearDigitalInLatch_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText);

/** ---- CRC-16 utilities. */
CTLIO_API extern uint32_t Crc16Table[256];
/** 1 once MakeCRC16Table has built Crc16Table, else 0. */
CTLIO_API extern int32_t fmaketable;
/** Builds Crc16Table once. */
CTLIO_API void MakeCRC16Table(void);
/** The CRC of `length` bytes (upper 16 bits zero); 0 for length 0 or a null pointer. */
CTLIO_API uint32_t GetCRC16(const uint8_t* data, uint32_t length);
/** value shifted left by n modulo 32. */
CTLIO_API uint32_t ShiftLeft(uint32_t value, int32_t n);
/** value shifted right arithmetically by n modulo 32. */
CTLIO_API int32_t ShiftRight(int32_t value, int32_t n);
/** Its argument as an unsigned 32-bit value. */
CTLIO_API uint32_t IntToUnsig(int32_t value);

/* ---- 42000-series modules: commands carry the channel right after the address. */
/** fvalues[0] = reading of channel params[5]; 19 and 20 for ">-0000" and ">+9999". */
CTLIO_API uint16_t AnalogIn_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** As AnalogIn_42K, for modules set to percent of full scale. */
CTLIO_API uint16_t AnalogInFsr_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[7] = raw reading (four hex digits); ">-0000" gives 19 with 0, ">+9999" 20 with 0x9999. */
CTLIO_API uint16_t AnalogInHex_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Every channel in one reply; params[7] format: 0 or 1 decimal into fvalues[0..], 2 hex into params[8..];
 * 13 for any other format. The last range code (19, 20) of any channel, else 0. */
CTLIO_API uint16_t AnalogInAll_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets output channel params[5] to fvalues[0]. */
CTLIO_API uint16_t AnalogOut_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets output channel params[5] to the raw value params[7]. */
CTLIO_API uint16_t AnalogOutHex_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets output channel params[5] to fvalues[0] percent of full scale (0 to 999.99). */
CTLIO_API uint16_t AnalogOutFsr_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** fvalues[0] = output channel params[7] read back; params[5] type 0 (set value) or 1 (measured). */
CTLIO_API uint16_t AnalogOutReadBack_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** As AnalogOutReadBack_42K for modules set to percent of full scale. */
CTLIO_API uint16_t AnalogOutReadBackFsr_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[9] = raw value of output channel params[7] read back (type params[5]). */
CTLIO_API uint16_t AnalogOutReadBackHex_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[8] = range byte, params[9] = format byte shifted right by 2. */
CTLIO_API uint16_t ReadConfigurationStatus_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Makes the present value of output channel params[5] its start-up value. */
CTLIO_API uint16_t SetStartUpValue_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** fvalues[0] = start-up value of output channel params[5]. */
CTLIO_API uint16_t ReadStartUpValue_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the outputs to params[5] (4 when it has bits the module lacks). */
CTLIO_API uint16_t DigitalOut_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets output bit params[7] to params[8] (0 or 1). */
CTLIO_API uint16_t DigitalBitOut_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[5] = the outputs read back. */
CTLIO_API uint16_t DigitalOutReadBack_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[5] = the inputs. */
CTLIO_API uint16_t DigitalIn_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[7] = inputs latched high (params[5] nonzero) or low. */
CTLIO_API uint16_t DigitalInLatch_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[7] = count of input counter params[5]. */
CTLIO_API uint16_t DigitalInCounterRead_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Clears input counter params[5]. */
CTLIO_API uint16_t ClearDigitalInCounter_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Clears the input latches (any module code). */
CTLIO_API uint16_t ClearDigitalInLatch_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText);

/* ---- counter/frequency modules 0x3033, 0x42063, 0x42028 (by address) and 0x5033 (slot params[7]).
 * params[8] is the reading mode (0, 1 or 2; 21 otherwise). */
/** params[9] = count of counter params[5]; mode 1 also clears it (params[10] = 1), mode 2 reads its
 * overflow (params[10]); 0x5033 mode 2 gives params[10] and params[9] from one reply. */
CTLIO_API uint16_t ReadCounter(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** As the 0x5033 ReadCounter, values signed (0x5033, 0x42028). */
CTLIO_API uint16_t ReadUpDownDirPulse(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[9..16] = eight signed counts; mode 1 also params[17..24] (0x5033 only). */
CTLIO_API uint16_t ReadUpDownDirPulse_All(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[9..16] = eight counts; 0x5033 mode 1 also params[17..24]. */
CTLIO_API uint16_t ReadCounter_All(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[9] = frequency of channel params[5]; fvalues[0] = 0. */
CTLIO_API uint16_t ReadFreq(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[9..16] = eight frequencies (0x5033). */
CTLIO_API uint16_t ReadFreq_All(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Clears counter params[5]. */
CTLIO_API uint16_t ClearCounter(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** Sets the status digit params[8] (0 to 9) of counter params[5]. */
CTLIO_API uint16_t SetCounterStatus(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[8] = status digit of counter params[5]. */
CTLIO_API uint16_t ReadCounterStatus(uint32_t* params, float* fvalues, char* sendText, char* replyText);
/** params[8] = overflow digit (0x42028). */
CTLIO_API uint16_t ReadCNTOverflow(uint32_t* params, float* fvalues, char* sendText, char* replyText);

#ifdef __cplusplus
}
#endif

#endif
