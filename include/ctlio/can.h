/** @file
 * @brief CAN gateway
 *
 * `ctlio/can.h`: the CAN gateway module in a controller slot.
 *
 * Every call first routes the backplane serial channel to its slot
 * (ChangeToSlot; the slots must be open, see ctlio/slot.h) and then talks to
 * the gateway directly on the descriptor of COM port 1 (_fd[0], opened with
 * Open_Com), without the ASCII framing of the other serial modules: text
 * commands end with CR, the frame commands carry binary bytes. The port's
 * timer is set to 1 second per character (sio_set_timer(fd, 0, 10)), which
 * also discards stale input.
 *
 * Replies are read to their CR, at most 100 bytes (49 for GetCANMsg), each
 * byte within 1 second of the one before and the whole reply within 5
 * seconds, so a long or noisy reply is always consumed whole and never
 * reaches the next command.
 *
 * Result codes (0 is success):
 *   21 write or read failure (no reply in time, COM port 1 not open, the slot
 *      could not be selected), a command text of 50 or more characters, an
 *      argument the command cannot carry (a slot above 8, a standard
 *      identifier above 0x7FF, an extended one above 0x1FFFFFFF, a data
 *      length above 8, a null pointer), or module error value 12;
 *   22 no CAN frame waiting (GetCANMsg), or module error value 8;
 *   23 module error value 11;
 *   25 malformed reply: an unexpected first character, fields that are not
 *      hexadecimal digits, a reply longer than its buffer, a wrong frame byte
 *      count; module error values 1 to 4, 6, 9, 10, and every error reply
 *      whose value maps to no code (5, 0, 13 and above), so that an error
 *      reply never reads as success;
 *   26 module error value 7.
 * A module error reply is '?' and two hexadecimal digits (the error value),
 * then CR.
 *
 * No-acknowledge mode: Q42KCANConfig with a non-zero no-acknowledge flag
 * configures the gateway not to acknowledge commands, and NoFeedBack keeps
 * the flag. While NoFeedBack is set, the commands that are acknowledged
 * with '>' (the configuration itself, SetCANBaud, SetCANMask, ClearStatus,
 * ResetQ42KCAN, SendCANMsg, and so every step of Q42KCANInit) are written
 * without waiting for any reply; the queries (the Get functions) still read
 * their replies. An expected character of 0 given to SendCmdBufn or
 * SendCmdStr likewise means: write, do not wait.
 *
 * Threads and signals: every call changes the slot routing of the backplane
 * serial channel and uses COM port 1 directly. Calls must not overlap with
 * each other or with any other user of COM port 1; never call from a signal
 * handler.
 */
#ifndef CTLIO_CAN_H
#define CTLIO_CAN_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Non-zero while the gateway is configured not to acknowledge commands
 * (set by Q42KCANConfig and Q42KCANInit; initially 0). */
CTLIO_API extern uint8_t NoFeedBack;

/** The value of a hexadecimal digit character: '0'-'9' give 0-9, 'A'-'F' and
 * 'a'-'f' give 10-15, every other character gives 16. */
CTLIO_API extern uint8_t AsciiToChar[256];

/** Writes `length` bytes of `buffer` to the gateway in `slot` unchanged and,
 * unless `expected` is 0, reads the reply to its CR (at most 100 bytes).
 * 0 when the reply starts with `expected` (or `expected` is 0); 21 on a
 * write or read failure; a '?' reply gives its mapped module error (see the
 * codes above); any other first character gives 25. */
CTLIO_API int32_t SendCmdBufn(uint8_t slot, uint8_t expected, const uint8_t* buffer, uint32_t length);

/** Writes `text` and CR to the gateway in `slot` and checks the reply as
 * SendCmdBufn does. A text of 50 or more characters gives 21 and nothing is
 * written. */
CTLIO_API int32_t SendCmdStr(uint8_t slot, uint8_t expected, const char* text);

/** Writes `text` and CR to the gateway in `slot` and reads its reply into
 * `reply` (32 bytes: at most 31 characters, the CR replaced by NUL).
 * 0; 21 for a text over 50 characters, a write failure or no reply in time;
 * 25 for a reply of more than 31 characters (the buffer then holds its
 * first 31). */
CTLIO_API int32_t SendRecCmdStr(uint8_t slot, const char* text, char* reply);

/** The result code of module error value `value`: 1 to 12 give 25, 25, 25,
 * 25, 0, 25, 26, 22, 25, 25, 23, 21; any other value gives 0. */
CTLIO_API int32_t ErrorCodeMapping(uint8_t value);

/** Configures the gateway's serial side with "P0" and the two flags as the
 * digits 0/1: `no_ack` non-zero stops it acknowledging commands; `second`
 * is the gateway's second configuration flag, passed through. On success
 * NoFeedBack = `no_ack`, then a 10 ms pause. */
CTLIO_API int32_t Q42KCANConfig(uint8_t slot, uint8_t no_ack, uint8_t second);

/** Reads the two configuration flags ("#P0"). 0; 21; 25 for a malformed
 * reply; a '?' reply gives its mapped module error. */
CTLIO_API int32_t GetQ42KCANConfig(uint8_t slot, uint8_t* no_ack, uint8_t* second);

/** Sets the bit rate: 5000, 10000, 20000, 25000, 50000, 100000, 125000,
 * 200000, 250000, 500000, 800000 or 1000000 bit/s are sent as their index
 * 0 to 11 (with BTR bytes of zero); any other rate sends index 12 and
 * `btr0`, `btr1`, which then define the rate. 10 ms pause on success. */
CTLIO_API int32_t SetCANBaud(uint8_t slot, uint32_t rate, uint8_t btr0, uint8_t btr1);

/** Reads the bit rate ("#P1"): a table rate with both BTR values 0, or rate
 * 0 and the two BTR bytes when the gateway runs on its BTR values. */
CTLIO_API int32_t GetCANBaud(uint8_t slot, uint32_t* rate, uint8_t* btr0, uint8_t* btr1);

/** Sets the acceptance code and mask ("P2", eight hex digits each). */
CTLIO_API int32_t SetCANMask(uint8_t slot, uint32_t code, uint32_t mask);

/** Reads the acceptance code and mask ("#P2"). */
CTLIO_API int32_t GetCANMask(uint8_t slot, uint32_t* code, uint32_t* mask);

/** Clears the gateway's status ("C"). */
CTLIO_API int32_t ClearStatus(uint8_t slot);

/** Reads the status ("S"): `status` the status byte, `second` the gateway's
 * second status digit (0 to 15), passed through. */
CTLIO_API int32_t GetStatus(uint8_t slot, uint8_t* status, uint8_t* second);

/** Resets the gateway ("RA"); 300 ms pause on success. */
CTLIO_API int32_t ResetQ42KCAN(uint8_t slot);

/** Q42KCANConfig, ResetQ42KCAN, SetCANBaud, SetCANMask and ClearStatus in
 * this order; the first failure is returned and the rest is not sent. */
CTLIO_API int32_t Q42KCANInit(uint8_t slot, uint32_t rate, uint8_t btr0, uint8_t btr1, uint32_t code, uint32_t mask,
                              uint8_t no_ack, uint8_t second);

/** Sends one CAN frame: `extended` 0 for an 11-bit identifier, else 29-bit;
 * `remote` non-zero for a remote request (no data bytes are sent, `length`
 * is its data length code); `length` 0 to 8 bytes of `data` (may be null
 * when no byte is sent). An identifier or length out of range gives 21 and
 * nothing is sent. */
CTLIO_API int32_t SendCANMsg(uint8_t slot, uint8_t extended, uint32_t id, uint8_t remote, uint8_t length,
                             const uint8_t* data);

/** Fetches one received CAN frame: its identifier form, identifier, remote
 * flag, data length and data (`data` holds 8 bytes). 0; 21; 22 when no
 * frame is waiting; 25 for a malformed reply. The outputs are written only
 * on success. */
CTLIO_API int32_t GetCANMsg(uint8_t slot, uint8_t* extended, uint32_t* id, uint8_t* remote, uint8_t* length,
                            uint8_t* data);

#ifdef __cplusplus
}
#endif

#endif
