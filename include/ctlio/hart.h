/** @file
 * @brief HART gateway
 *
 * `ctlio/hart.h`: the HART gateway module: an eight-channel analog input
 * module with a HART modem per channel, at module address 00 on COM port 1.
 *
 * Every function runs one or two exchanges of the ASCII command protocol
 * (Send_Receive_Cmd, ctlio/serial.h) on COM port 1, which the caller opens
 * with Open_Com. The last two arguments are always the checksum flag
 * (non-zero: checksummed framing) and the time-out (tenths of a second per
 * reply character, as Send_Receive_Cmd takes it).
 *
 * Result codes (0 is success):
 *   1, 2, 15 from the exchange (failed, COM port 1 not open, time-out);
 *   12 the reply has the wrong first character or cannot be read (a field
 *      that is not a number, a HART frame cut short);
 *   13 an argument the command cannot carry: a configuration text of more
 *      than 10 characters or with a blank or control character, a channel
 *      above 15, a watchdog enable above 9, a HART byte count above 121
 *      (58 with the checksum: the command must stay within the exchange's
 *      limit), a null pointer; nothing is sent;
 *   19, 20 under- or over-range reading (the value has been stored);
 *   51 hart_Recv: the module has received no frame on the channel;
 *   52 the reply is not the fixed length of the reading (the lengths count
 *      the two checksum characters when the checksum is on);
 *   negative: hart_Recv: the negative number the module reported.
 *
 * Trace: most functions print one line to standard output with the
 * command and the raw reply (checksum characters included), after a
 * successful exchange and before the reply is judged, e.g.
 * "Lib hart_GetModRstSta($005) respond !001". hart_Recv prints two lines per
 * data byte ("cTemp is 1A" and "GetFrame->data is 0x1a").
 *
 * Buffers: exchanges use the family's own 251-byte buffers. Text results
 * (configuration, module name, firmware version) are copied into the
 * caller's buffer, which must hold 251 bytes; all-channel arrays hold 8
 * values.
 *
 * Threads and signals: not re-entrant (static buffers, COM port 1).
 * Serialise all calls, also with every other user of COM port 1; never call
 * from a signal handler.
 */
#ifndef CTLIO_HART_H
#define CTLIO_HART_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A HART frame: what hart_Send sends on a channel, what hart_Recv fetches. */
typedef struct HartFrame {
  uint8_t preambleCount; /**< 0xFF preamble bytes: sent (hart_Send), counted (hart_Recv) */
  uint8_t delimiter;     /**< start delimiter; bit 7 selects the 5-byte address */
  uint8_t address[5];    /**< long address; the short form uses address[0] only */
  uint8_t command;       /**< HART command number */
  uint8_t data[256];     /**< data bytes */
  uint16_t byteCount;    /**< data bytes to send (hart_Send); the frame's byte count (hart_Recv) */
  uint16_t status;       /**< hart_Recv: the two status bytes, the first in the high half */
} HartFrame;

/** Configures the module: '%', "0000070A", then `text` (at most 10
 * characters). 12 unless the reply starts with '!'. */
CTLIO_API uint16_t hart_SetConfiguration(const char* text, uint16_t checksum, uint16_t timeout);

/** Module texts. The configuration ("$002": the reply from its 8th character on), the
 * module name ("$00M") and the firmware version ("$00F"), both from the
 * reply's 4th character on, into `text` (251 bytes). 12 unless the reply
 * starts with '!' and is long enough. */
///@{
CTLIO_API uint16_t hart_GetConfiguration(char* text, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_GetModuleName(char* text, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_GetFwVersion(char* text, uint16_t checksum, uint16_t timeout);
///@}

/** Module status. The reset status ("$005"), the debug status ("@00OD") and the watchdog
 * status ("~000"): the decimal number from the reply's 4th character (12
 * when it is not one, or does not fit). hart_RstWDTStatus ("~001") clears
 * the watchdog status. */
///@{
CTLIO_API uint16_t hart_GetModRstSta(uint8_t* status, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_GetModDBSta(uint8_t* status, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_GetWDTStatus(uint16_t* status, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_RstWDTStatus(uint16_t checksum, uint16_t timeout);
///@}

/** Module watchdog. hart_GetWDTConfig ("~002"): `enable` is 1 unless the reply's 4th
 * character is '0', `time` the hexadecimal number after it.
 * hart_SetWDTConfig ("~003", the enable digit 0 to 9, the time as two hex
 * digits). */
///@{
CTLIO_API uint16_t hart_GetWDTConfig(uint8_t* enable, uint32_t* time, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_SetWDTConfig(uint8_t enable, uint8_t time, uint16_t checksum, uint16_t timeout);
///@}

/** Calibration. Enables ("~00E1") or disables ("~00E0") calibration; calibrates the zero
 * ("$001C" and the channel digit) or the full scale ("$000C...") of channel
 * 0 to 15 (13 above). */
///@{
CTLIO_API uint16_t hart_EnableCal(uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_DisableCal(uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_SetZeroCal(uint8_t channel, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_SetFullCal(uint8_t channel, uint16_t checksum, uint16_t timeout);
///@}

/** Stored high and low values. `high` non-zero selects the highest values, 0 the lowest. Clears them on
 * every channel ("@00CH"/"@00CL") or on one ("@00CH" and the channel digit).
 * Reads one channel ("@00RH" and the digit; reply '!' and a 7-character
 * decimal or 4 hex digits) or all eight ("@00RH"; 8 fields into `values`).
 * The all-channel decimal reader gives the last range code of any field
 * (19: "-0000", which is stored as -9999, "-999.99" or "-9999.9"; 20: a
 * field beginning "+9999" or "+999.99"). */
///@{
CTLIO_API uint16_t hart_ClrAllChHLVal(uint8_t high, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_ClrChHLVal(uint8_t high, uint8_t channel, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_ReadChHLfVal(uint8_t high, uint8_t channel, float* value, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_ReadChHLhVal(uint8_t high, uint8_t channel, uint32_t* value, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_ReadAllChHLfVal(uint8_t high, float* values, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_ReadAllChHLhVal(uint8_t high, uint16_t* values, uint16_t checksum, uint16_t timeout);
///@}

/** Present readings. One channel ("#00" and the digit; reply '>' and a 7-character decimal or
 * 4 hex digits) or all eight ("#00"). Single readings give 19 for ">-0000"
 * (and ">8000" in hex), 20 for ">+9999", ">+999.99" (and ">7FFF"), with the
 * value stored; a reply of the right length that does not start with '>'
 * gives 12, its value still stored. All-channel readings as above. */
///@{
CTLIO_API uint16_t hart_ReadChfVal(uint8_t channel, float* value, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_ReadChhVal(uint8_t channel, uint16_t* value, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_ReadAllfVal(float* values, uint16_t checksum, uint16_t timeout);
CTLIO_API uint16_t hart_ReadAllhVal(uint16_t* values, uint16_t checksum, uint16_t timeout);
///@}

/** Sends a HART request on `channel` (0 to 15): first the header ("$00HT",
 * channel, preamble count, delimiter, address, command: '!' expected), then
 * the `byteCount` data bytes ("#00HTS" and the channel: '>' expected). A
 * byte count above 121 (58 with the checksum) gives 13 before anything is
 * sent. */
CTLIO_API uint16_t hart_Send(const HartFrame* frame, uint8_t channel, uint16_t checksum, uint16_t timeout);

/** Fetches the HART reply received on `channel` ("#00HTR" and the channel)
 * into `frame`: preamble count, delimiter, address (short form: address[0],
 * the rest cleared), command, byte count, status and byteCount - 2 data
 * bytes. 0; 51 when no frame has come (the record is unchanged); 12 for a
 * frame cut short (the record is unchanged); the module's negative number. */
CTLIO_API int32_t hart_Recv(HartFrame* frame, uint8_t channel, uint16_t checksum, uint16_t timeout);

#ifdef __cplusplus
}
#endif

#endif
