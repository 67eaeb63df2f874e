/** @file
 * @brief Socket helpers
 *
 * `ctlio/socket.h`: a small table of TCP and UDP connections with integer
 * handles, used directly and by the Modbus/TCP calls of ctlio/modbus.h.
 *
 * Handles are 1 to 1023 (0 is never handed out). A handle is valid while its
 * socket is open; every call checks it and refuses a bad or closed handle
 * with -1 (or does nothing, for the calls without a result). Results:
 * Open_Socket gives the handle, -1 when no record is free or the socket
 * cannot be created, -2 when SO_REUSEADDR cannot be set, -3 when bind fails.
 * The others give 0 or a byte count on success and -1 on failure.
 *
 * Waits: every wait is bounded. Reads wait at most their time-out
 * (milliseconds) for data; connects are bounded to 5 s; a write that cannot
 * complete within 5 s (peer not reading) fails. Writes never raise SIGPIPE.
 * Descriptors of any number work.
 *
 * Clients accepted on a listener are entered in the listener's client list
 * (polled by modbusReadE). Closing a client removes it from that list.
 *
 * The table is process-wide and unguarded: use it from one thread at a time,
 * never from a signal handler. Buffers stay the caller's.
 */
#ifndef CTLIO_SOCKET_H
#define CTLIO_SOCKET_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Opens a TCP (udp = 0) or UDP socket bound to `port` on the wildcard
 * address; IPv6 when `ipv6` is non-zero and the host has IPv6, else IPv4. */
CTLIO_API int32_t Open_Socket(uint16_t port, int32_t udp, int32_t ipv6);
/** Closes an open handle and frees its record; bad or free handles are ignored. */
CTLIO_API void Close_Socket(int32_t handle);
/** Makes a TCP handle listen: 0, or -1. */
CTLIO_API int32_t Listen_Socket(int32_t handle);
/** Accepts at most one waiting client into a new handle and the listener's
 * client list. 0 also when no client was waiting; -1 for a bad listener or
 * when no record or list slot is free (the client is then refused). */
CTLIO_API int32_t Accept_Socket(int32_t handle);
/** TCP: connects to `host` (name, IPv4 or IPv6 text) and `port`. UDP: sets
 * the destination of sock_write. 0, or -1 (bad handle, address text that is
 * not an address, no address of the socket's family, refused, 5 s passed). */
CTLIO_API int32_t Connect_TCP(int32_t handle, const char* host, int32_t port);
/** One read of up to `length` bytes without waiting: the byte count, 0 when
 * the peer closed, -1 when nothing is there or on error. */
CTLIO_API int32_t sock_read(int32_t handle, void* buffer, int32_t length);
/** Writes all `length` bytes (TCP) or one datagram of at most 1024 bytes
 * (UDP, to the destination set by Connect_TCP). Nothing is reported: a
 * failed write shows as a dead peer on the next read. */
CTLIO_API void sock_write(int32_t handle, const void* buffer, int32_t length);
/** Waits up to `timeout_ms` for data, then makes one read of up to `length`
 * bytes: the byte count; 0 on time-out; -1 on error, closed peer, bad handle. */
CTLIO_API int32_t Receive_socket(int32_t handle, void* buffer, uint16_t length, uint16_t timeout_ms);
/** Writes `data` (when `length` is non-zero), then as Receive_socket into
 * `reply`. 0 at once when `capacity` is 0; -1 when the write failed. */
CTLIO_API int32_t Send_Receive_Socket(int32_t handle, const void* data, uint16_t length, void* reply,
                                      uint16_t capacity, uint16_t timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
