/** @file
 * @brief Vexbus network
 *
 * `ctlio/vexbus.h`: the Vexbus remote digital and analog I/O network, through
 * its serial gateway (the _VB functions) and through its master module in a
 * slot (the q5216W_ functions).
 *
 * Serial gateway. Each _VB function makes one ASCII exchange with
 * Send_Receive_Cmd on an open COM port: port (1 to 50), module address
 * (two hex digits), checksum flag (nonzero: the command and the reply carry
 * the two checksum digits) and time-out (tenths of a second per reply
 * character), then the function's own arguments. Status words:
 *    0  success
 *    1, 2, 15  from the exchange (failed, bad or unopened port, time-out)
 *    4  a data value out of range (an output value above 0xFFFF, a bit
 *       value above 1)
 *   12  the reply does not start with '>', has the wrong length (two more
 *       characters with the checksum) or holds a non-hex digit; no result
 *       is stored then
 *   24  a count, group, channel or kind out of range, or a NULL array
 * Every check happens before anything is sent. The commands and replies
 * pass through the family's own static buffers (251 bytes): serialise the
 * calls and never make them from a signal handler.
 *
 * Master module. The module in slot 1 to 8 holds the I/O image of the
 * network: port p (0 to 3) and group g (0 to 7) are one 16-bit word, its low
 * byte at register 0x20 + 16p + 2g and its high byte at the next register.
 * Writes start from the output shadow iDO_Group_Value, never from the
 * hardware; a bit write is a read-modify-write of that shadow, so callers
 * serialise writers of one group. Where a function takes the group
 * "modulo 8", any group number is used by its low three bits. Results:
 *    0 or the value read (never negative)
 *   -1  the module is not there (q5216W_Init), a register request failed,
 *       no stable analog word in 128 reads (q5216W_ReadAIHex), or the
 *       wanted analog channel(s) did not come within the time-out
 *   -3  a slot, port, group, bit, channel, output type, NULL pointer or
 *       NaN value out of range: nothing is read or written
 * The analog readers read each word's two bytes back to back and pause
 * 20 microseconds between words until the wanted channels have come, for at
 * most 50 (q5216W_ReadAI_Ch) or 100 (q5216W_ReadAI_All) ticks of
 * GetTimeTicks, a millisecond each; the same span on the monotonic clock
 * bounds them when the tick counter stalls (slot 9 not open: it reads 0).
 * Their result is the elapsed ticks, counted across the tick counter's
 * wrap.
 */
#ifndef CTLIO_VEXBUS_H
#define CTLIO_VEXBUS_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- serial gateway. */

/** Channel counts of the network ("$AAGC"): four three-digit hex counts from the reply's fourth character on. */
CTLIO_API uint16_t GetChCount_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, uint16_t* count1, uint16_t* count2, uint16_t* count3, uint16_t* count4);
/** Sets the eight output groups: count must be 8 (else 24), values[k] below 0x10000 (else 4); values[7] travels first. */
CTLIO_API uint16_t DigitalOutAll_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, uint16_t count, const uint32_t* values);
/** Sets output group `group` (0 to 15, else 24) to `value` (below 0x10000, else 4). */
CTLIO_API uint16_t DigitalOutGroup_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, uint16_t group, uint32_t value);
/** Sets output channel `channel` (0 to 0xFFF, else 24) to `value` (0 or 1, else 4). */
CTLIO_API uint16_t DigitalOutBit_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, uint16_t channel, uint32_t value);
/** Reads back the whole image ("@AA"): sixteen fields, the first eight into first[7] down to first[0], the next eight into second[7] down to second[0]. */
CTLIO_API uint16_t DigitalIOReadBackAll_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, uint32_t* first, uint32_t* second);
/** Reads back group `group` (0 to 8, else 24) of kind `kind` (0 to 9, else 24); the reply's four digits come least significant first. */
CTLIO_API uint16_t DigitalIOReadBackGroup_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, uint8_t kind, uint16_t group, uint32_t* value);
/** Reads back channel `channel` (0 to 127, else 24) of kind `kind` (0 to 9, else 24): *value is the reply's one hex digit. */
CTLIO_API uint16_t DigitalIOReadBackBit_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, uint8_t kind, uint16_t channel, uint16_t* value);
/** On-line flags of kind `kind` (0 to 9, else 24): flags[k] = bit k of the reply's hex byte, k = 0 to 7. */
CTLIO_API uint16_t DigitalOnLineStatus_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, uint8_t kind, uint16_t* flags);

/* ---- master module in a slot. */

/** The output shadow: entry [slot * 32 + port * 8 + group] holds the last 16-bit value written to that group. */
CTLIO_API extern uint32_t iDO_Group_Value[288];
/** The last communication-status byte read: entry [slot * 2 + port], ports 0 and 1. */
CTLIO_API extern uint8_t cAll_Status[18];

/** The unit's version, 0x2005. */
CTLIO_API int q5216W_GetLibVersion(void);
/** 0 when the module in `slot` shows its ID byte 0x20, -1 otherwise (or when the read fails), -3 for a bad slot. */
CTLIO_API int q5216W_Init(int slot);
/** @name Digital outputs
 * Write a group from its shadow: q5216W_WriteDOGroup keeps the low 16 bits of `value` and writes the low byte
 * and then bits 8 to 15; q5216W_WriteDOBit sets (state 1) or clears (any other state) bit 0 to 15 of the
 * shadow and writes both bytes. The DIO_ variants drive 8-bit groups: the low byte goes to both registers, and
 * a bit above 7 counts as 7. 0, -1 (register request failed) or -3. */
///@{
CTLIO_API int q5216W_WriteDOGroup(int slot, int port, int group, uint32_t value);
CTLIO_API int q5216W_WriteDOBit(int slot, int port, int group, int bit, int state);
CTLIO_API int q5216W_DIO_WriteDOGroup(int slot, int port, int group, uint16_t value);
CTLIO_API int q5216W_DIO_WriteDOBit(int slot, int port, int group, int bit, int state);
///@}
/** @name Digital inputs
 * Group modulo 8. q5216W_ReadDIGroup: low register + 256 * high register; q5216W_ReadDIBit: bit 0 to 15 of
 * that (0 or 1). The DIO_ variants read the low register only (a bit above 7 counts as 7). -1 or -3 on error. */
///@{
CTLIO_API int q5216W_ReadDIGroup(int slot, int port, int group);
CTLIO_API int q5216W_ReadDIBit(int slot, int port, int group, int bit);
CTLIO_API int q5216W_DIO_ReadDIGroup(int slot, int port, int group);
CTLIO_API int q5216W_DIO_ReadDIBit(int slot, int port, int group, int bit);
///@}
/** Reads the communication-status byte of port 0 (register 2) or 1 (register 4), keeps it in cAll_Status and returns it. */
CTLIO_API int Get_DIs_Communication_Status(int slot, int port);
/** @name Group status
 * Refresh the status byte of port 0 or 1, then 1 when bit `group` (modulo 8) of it is set, else 0. */
///@{
CTLIO_API int q5216W_ReadInputGroupStatus(int slot, int port, int group);
CTLIO_API int q5216W_ReadDIGroupStatus(int slot, int port, int group);
///@}
/** One stable analog word of a group (modulo 8): read until two consecutive words agree, at most 128 reads.
 * Resolution 16: *channel = 0 and *value the word; else *channel = bits 0-3, *value = bits 4-15.
 * Returns the index (1 to 127) of the read that matched, -1 or -3. */
CTLIO_API int q5216W_ReadAIHex(int slot, int port, int group, int resolution, int* channel, int* value);
/** Sets analog output `channel` (above 3 counts as 3) to the 12-bit `value`: word ((value * 16) & 0xFFF0) + channel, kept in the shadow.
 * 0, -1 (register request failed) or -3 (slot, port, group or a negative channel). */
CTLIO_API int q5216W_WriteAOHex(int slot, int port, int group, int32_t unused, int channel, int value);
/** Waits for analog channel `channel` (0 to 15; only 0 at resolution 16, where every word is channel 0) and converts it
 * with range type `range`: the elapsed ticks (50 at most), -1 (time-out or register request failed) or -3 (slot, port,
 * channel, NULL pointer). */
CTLIO_API int q5216W_ReadAI_Ch(int slot, int port, int group, int resolution, int range, int channel, float* value);
/** Waits until every channel (1 at resolution 16, else 16 when `sixteen` is nonzero, else 8) has come once, then
 * converts channel k with ranges[k] into values[k]; channel numbers beyond the count are ignored. Both arrays
 * hold that many entries. The elapsed ticks (100 at most), -1 or -3. */
CTLIO_API int q5216W_ReadAI_All(int slot, int port, int group, int resolution, int sixteen, const int* ranges, float* values);
/** *value = `hex` in range type `range` (7 4-20 mA, 8 +-10 V, 9 +-5 V, 10 +-1 V, 11 +-500 mV, 12 +-150 mV,
 * 13 +-20 mA, 26 0-20 mA; 0.0 for any other type) at resolution 16 or 12 (bipolar 12-bit codes are signed).
 * 0, or -3 for a NULL pointer. */
CTLIO_API int q5216W_AIHexToFloat(int hex, int range, int resolution, float* value);
/** Sets analog output `channel` (0 to 3) to `value` in output type `type`: word channel + AOFloatToHex(value, type) * 16.
 * 0, -1, or -3 (channel, an output type whose value modulo 48 is above 5, NaN). */
CTLIO_API int q5216W_WriteAOFloat(int slot, int port, int group, int32_t unused, int channel, int type, float value);
/** b - d1 / d2 * (b - a), d1 = H - x, d2 = H - L. The codes are unsigned, or signed 16-bit when L is above H read
 * unsigned (a bipolar range); the differences are taken in 32 bits. L = H gives b. */
CTLIO_API float HexToFloat(uint16_t x, uint16_t low, uint16_t high, float a, float b);
/** The value of 12-bit output code `hex` in output type `type` (modulo 48): 0 0-20 mA, 1 4-20 mA, 2 0-10 V,
 * 3 +-10 V, 4 0-5 V, 5 +-5 V (bipolar codes are 12-bit two's complement); 0.0 for other types. */
CTLIO_API float AOHexToFloat(int hex, int type);
/** The 12-bit output code (0 to 0xFFF) of `value` in output type `type` (modulo 48), cut toward zero and held
 * within the range; -1 for NaN or an output type above 5. */
CTLIO_API int AOFloatToHex(float value, int type);

#ifdef __cplusplus
}
#endif

#endif
