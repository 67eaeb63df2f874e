/** @file
 * @brief Command framing, checksums and CRCs
 *
 * `ctlio/framing.h`: the ASCII command protocol's framing, checksum, hex
 * digits and CRC-16 helpers, and the send and read primitives on an open
 * serial descriptor.
 *
 * Frames: a command or reply text followed by a carriage return (0x0D). In
 * checksum mode two upper-case hexadecimal digits of the byte sum (modulo
 * 256) of the text come before the carriage return.
 *
 * Results: the primitives give a byte count (> 0), 0 when a character wait
 * ran out with nothing more to read (or the far end hung up), and -1 on a
 * write or read error, a wrong reply checksum or a checksummed text of more
 * than 124 characters. Character waits follow the descriptor's VMIN/VTIME
 * at the call (see sio_set_timer): with VMIN 0, up to VTIME tenths of a
 * second per character (0: only what is there); with VMIN above 0, for
 * ever. They sleep in poll on the monotonic clock, and a signal that
 * interrupts a wait neither ends it early nor extends it.
 *
 * Read-ahead: a read takes what the line holds in one block; bytes after a
 * reply's CR wait for the descriptor's next read, and are discarded with
 * its pending input (sio_set_timer, and the start of every COM exchange).
 *
 * Buffers: the caller owns every buffer. A read of up to `max` bytes needs
 * max + 1 bytes; the data is always followed by a NUL, also after a time-out
 * or an error. Framing destinations need the text length + 4 bytes.
 *
 * Trace: _q3k_gum_chksum prints "In lib _q3k_gum_chksum q is %d\n" per
 * character it frames and _q3k_chksum prints "In lib _q3k_chksum string is
 * %s\n" per text it checks, on standard output.
 *
 * Threads: the primitives keep no state but each descriptor's read-ahead;
 * serialise calls on one descriptor.
 * The CRC and hex helpers are pure and may be called from anywhere.
 */
#ifndef CTLIO_FRAMING_H
#define CTLIO_FRAMING_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Copies `src` up to its first CR, LF or NUL, then appends CR and NUL. Returns dst. */
CTLIO_API char* _q3k_gum_cr(char* dst, const char* src);
/** As _q3k_gum_cr, with the two checksum digits before the CR ("00" for an empty text). Returns dst. */
CTLIO_API char* _q3k_gum_chksum(char* dst, const char* src);
/** 0 when the two characters before the first CR, LF or NUL are the checksum of the ones before them; else -1. */
CTLIO_API int32_t _q3k_chksum(const char* text);

/** '0' to '9' for 0 to 9, value + 55 above ('A' to 'F' for 10 to 15). */
CTLIO_API char HexToAscii(uint16_t value);
/** c - '0' for characters below ':' (as a signed byte), else c - 55 ('A' gives 10, 'a' gives 42). */
CTLIO_API int32_t AsciiToHex(char c);

/** Writes the text as it is (all of it). 0, or -1 when the write failed. */
CTLIO_API int32_t q3k_send(int fd, const char* text);
/** Frames the text with its checksum and CR and writes it; -1 for more than 124 characters or a failed write. */
CTLIO_API int32_t q3k_send_cs(int fd, const char* text);
/* Untimed reads: after Open_Com (VMIN 1) they wait for ever on a silent line; Receive_Binary, Receive_Cmd and
 * Send_Receive_Cmd (ctlio/serial.h) take a time-out of their own. */
/** One read of up to max bytes. */
CTLIO_API int32_t q3k_read(int fd, char* buf, int32_t max);
/** One read of up to max bytes, then the checksum check (-1 when wrong). */
CTLIO_API int32_t q3k_read_cs(int fd, char* buf, int32_t max);
/** Reads until a CR has been stored or max bytes are stored. Gives the count including the CR; 0 when a
 * character wait ran out. `elapsed` (may be null) receives the microseconds spent. */
CTLIO_API int32_t q3k_readt(int fd, char* buf, int32_t max, int64_t* elapsed);
/** As q3k_readt, then the checksum check (-1 when wrong). */
CTLIO_API int32_t q3k_readt_cs(int fd, char* buf, int32_t max, int64_t* elapsed);
/** Writes the text as it is, then one read. */
CTLIO_API int32_t q3k_send_read(int fd, const char* text, char* buf, int32_t max);
/** Checksummed send, one read, checksum check. */
CTLIO_API int32_t q3k_send_read_cs(int fd, const char* text, char* buf, int32_t max);
/** Writes the text as it is, then the q3k_readt loop. */
CTLIO_API int32_t q3k_send_readt(int fd, const char* text, char* buf, int32_t max, int64_t* elapsed);
/** Checksummed send, the q3k_readt loop, checksum check. */
CTLIO_API int32_t q3k_send_readt_cs(int fd, const char* text, char* buf, int32_t max, int64_t* elapsed);

/** The CRC-16/DNP table (reflected polynomial 0xA6BC). */
CTLIO_API extern const uint16_t table[256];
/** The Modbus CRC tables: low and high bytes of the reflected 0xA001 table. */
///@{
CTLIO_API extern const uint8_t CRC16Hi[256];
CTLIO_API extern const uint8_t CRC16Lo[256];
///@}
/** CRC-16/DNP of exactly four bytes, its two bytes swapped. */
CTLIO_API uint16_t crcAll(const uint8_t* bytes);
/** The same CRC started from 0xFFFF over buf[start] .. buf[start + length - 1], bytes swapped; 0 for length 0. */
CTLIO_API uint16_t calCRC16(const uint8_t* buf, int32_t start, uint32_t length);
/** Modbus CRC-16; the byte to transmit first is the high byte of the result. 0xFFFF for length 0. */
CTLIO_API uint16_t getCRC16(const uint8_t* buf, uint16_t length);

/* Family helpers of the remote-module functions. */
/** The constant 1300. */
CTLIO_API int32_t Get_Dll_Version(void);
/** a - b, unsigned 16-bit (wrapping). */
CTLIO_API uint16_t Short_Sub_2(uint16_t a, uint16_t b);
/** a - b in single precision. */
CTLIO_API float Float_Sub_2(float a, float b);
/** Its argument unchanged: the bit pattern of a float passed as an integer. */
CTLIO_API uint32_t FloatToHex(uint32_t bits);
/** Fills `send` (29 bytes) and `receive` (34 bytes) with fixed texts, adds 1 to words[0..3] and 1.0 to values[0..3]. */
CTLIO_API int32_t Test(uint16_t* words, float* values, char* send, char* receive);

#ifdef __cplusplus
}
#endif

#endif
