/** @file
 * @brief COM ports and the command exchange
 *
 * `ctlio/serial.h`: serial ports, the COM port table and the command exchange.
 *
 * COM ports are numbered 1 to 50 and index the process-wide table _fd
 * (entry n-1 for port n; 0 = not open). Port 1 is "/dev/ttySA0", ports 2 to
 * 36 are "/dev/ttyS0" to "/dev/ttyS34", port 37 is "/dev/ttySA1"; ports 38 to
 * 50 have table entries but no device. A port whose entry is not open is
 * refused with status 2 and no descriptor is touched.
 *
 * Status words (0 is success): 1 exchange failed (command too long, write or
 * read error, wrong reply checksum, a reply longer than 250 characters, or
 * an invalid data-bit, parity or stop-bit code); 2 bad or unopened port, or
 * the device could not be opened; 3 baud rate not supported; 15 the reply
 * did not complete within the character time-out.
 *
 * Time-outs: the ASCII exchanges take tenths of a second per reply
 * character (the low 8 bits of the argument; 0 = no waiting), which is also
 * set as the port's VTIME (with VMIN 0). Send_Receive takes a total
 * time-out in milliseconds. Every wait is on the monotonic clock, sleeps in
 * poll (no spinning), and a signal that interrupts it neither ends it early
 * nor extends it. The exchanges wait by their own time-outs whatever VMIN
 * and VTIME the line was left with (by another process, for one). Pending
 * input is discarded at the start of each exchange, with any bytes an
 * earlier read left after a reply's CR. A far end that hangs up ends a
 * wait at once, as a time-out.
 *
 * Buffers: the caller owns them. ASCII reply buffers must hold 251 bytes (250
 * characters and the NUL); Receive_Binary needs count + 1 bytes. Replies are
 * always NUL-terminated within that capacity, also after a time-out.
 *
 * Threads and signals: nothing is locked. Serialise all calls on one port
 * (every exchange changes the port's VTIME). Never call from a signal
 * handler.
 *
 * Serial port layer (sio_*): one record per open descriptor keeps the
 * settings found at the first open, restored by sio_close, and the settings
 * last applied, which the setters edit one field at a time. Deadline records
 * of _time_set_deadline/_time_out are on the monotonic clock; _time_get_tod
 * and _time_get_todMS give wall-clock time since the epoch.
 */
#ifndef CTLIO_SERIAL_H
#define CTLIO_SERIAL_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct termios;
struct timeval;

/* A port record of the serial port layer. */
struct sio_port {
  struct sio_port* next;    /* next record, or null at the tail */
  int fd;                   /* the open descriptor */
  const char* device;       /* the device path (a copy), or null */
  struct termios* current;  /* the settings last applied */
  struct termios* saved;    /* the settings found at the first open */
};

/** Head of the record list; read only. */
CTLIO_API extern struct sio_port* sio_list;

/** Opens `device` raw with a termios speed (B9600 ...), a size flag (CS5 to CS8), parity 0 none, 1 odd,
 * 2 even, stop bits 0 one, 2 two. The descriptor (> 0); 0 when the device can't be opened or a code is
 * invalid; -1 when the speed can't be set. An open path gives its descriptor again, reconfigured. */
CTLIO_API int sio_open(const char* device, uint32_t speed, uint32_t csize, int parity, int stop);
/** Restores the settings found at open and closes. 0, or -1 when close failed. */
CTLIO_API int sio_close(int fd);
/** Sets both speeds, flushes, applies and writes one CR. 0; -1 for a bad speed (the descriptor is then
 * closed and forgotten). */
CTLIO_API int sio_set_baud(int fd, uint32_t speed);
/** Set (canon) or clear (noncan) ICRNL and ICANON; discard pending input. The tcsetattr result. */
///@{
CTLIO_API int sio_set_canon(int fd);
CTLIO_API int sio_set_noncan(int fd);
///@}
/** VMIN and VTIME (tenths of a second); discards pending input. The tcsetattr result. */
CTLIO_API int sio_set_timer(int fd, uint8_t vmin, uint8_t vtime);
/** The descriptor opened for `device`, or 0. */
CTLIO_API int _sio_device(const char* device);
/** The record of `fd`, created with the device's current settings when there is none. */
CTLIO_API struct sio_port* _sio_follow(int fd);
/** 0 when the record was removed; -1 when there is none. */
CTLIO_API int _sio_trim(int fd);

/** Wall-clock microseconds since the epoch. */
CTLIO_API int64_t _time_get_tod(void);
/** Fills `deadline` with now + `us` on the monotonic clock. */
CTLIO_API void _time_set_deadline(uint32_t us, struct timeval* deadline);
/** -1 when the deadline has been reached or passed, 0 while it lies ahead. */
CTLIO_API int _time_out(const struct timeval* deadline);
/** Wall-clock milliseconds since the epoch. */
CTLIO_API int64_t _time_get_todMS(void);

/** The COM port table: descriptor of port n at _fd[n-1], 0 when not open. */
CTLIO_API extern int32_t _fd[50];

/** Opens port 1 to 37 at 1200 to 115200 baud, 5 to 8 data bits. 0 opened; 2 bad port or open failed;
 * 3 bad baud rate; 1 bad data bits, parity or stop bits (checked in that order). */
CTLIO_API uint16_t Open_Com(uint8_t port, uint32_t baud, uint8_t data, uint8_t parity, uint8_t stop);
/** 0 closed; 1 close failed (the entry is cleared all the same); 2 bad or unopened port. */
CTLIO_API uint16_t Close_Com(uint8_t port);
/** Sends the command (cut at CR, LF or NUL) with its CR, and the checksum when `checksum` is nonzero.
 * 0 sent; 1 longer than 250 characters; 2 bad port; 65535 write failed or checksummed command above
 * 124 characters. */
CTLIO_API uint16_t Send_Cmd(uint8_t port, const char* command, uint16_t checksum);
/** Reads one reply up to its CR (kept) into `reply` (251 bytes). 0; 15 time-out; 1 error or wrong
 * checksum; 2 bad port. */
CTLIO_API uint16_t Receive_Cmd(uint8_t port, char* reply, uint16_t timeout, uint16_t checksum);
/** Sends the command and reads its reply without the CR (with its checksum digits in checksum mode).
 * `elapsed` (may be null) receives the low 16 bits of the microseconds the exchange took. */
CTLIO_API uint16_t Send_Receive_Cmd(uint8_t port, const char* command, char* reply, uint16_t timeout, uint16_t checksum, uint16_t* elapsed);
/** Writes `count` bytes. The count written; -1 when the write failed, `data` is NULL or `count` is
 * negative; 2 for a bad port. */
CTLIO_API int32_t Send_Binary(uint8_t port, const uint8_t* data, int32_t count);
/** One read of up to `count` bytes (buffer: count + 1). 0 data read; 15 none in time; 1 error; 2 bad port. */
CTLIO_API uint16_t Receive_Binary(uint8_t port, uint8_t* buf, uint16_t timeout, uint16_t count);
/** Writes `count` bytes, then collects reply bytes until `capacity` are stored or `timeout_ms` has
 * passed. The number stored; -1 when the write failed or a NULL buffer has a non-zero count or
 * capacity; 2 for a bad port. `elapsed` (may be null; not written for a bad port) receives the
 * milliseconds spent, modulo 65536. */
CTLIO_API int32_t Send_Receive(uint8_t port, const uint8_t* data, uint16_t count, uint8_t* reply, uint16_t capacity, uint16_t timeout_ms, uint16_t* elapsed);

#ifdef __cplusplus
}
#endif

#endif
