/** @file
 * @brief Modbus
 *
 * `ctlio/modbus.h`: Modbus client (master) and server (slave) calls over RTU
 * and ASCII serial lines (COM ports of ctlio/serial.h) and over TCP
 * (connection handles of ctlio/socket.h).
 *
 * Function codes: 1, 2, 3, 4, 5, 6, 15, 16 and 70 (device-specific, with a
 * one-byte sub-function taken from the low byte of the start address; the
 * client accepts sub-functions 0, 4, 5, 6, 7, 8, 32, 37, 38, 41 and 42).
 * Data buffers hold bytes in wire order: registers high byte first, coils
 * packed eight to a byte. Nothing is swapped or unpacked.
 *
 * Frames are at most 2048 bytes. `size` is the capacity of the caller's data
 * buffer; no call reads or writes past it.
 *
 * Client results: 0 success; 1 function or sub-function not supported;
 * 11 more than 2048 bytes received; 12 bad reply (CRC, LRC or framing
 * error, wrong address/unit, function, byte count, transaction identifier or
 * protocol identifier, echo mismatch); 13 exception reply, data[0] holds the
 * exception code; 15 no complete reply within the time-out; 20 request or
 * expected reply too long, or data not fitting `size`; negative link errors
 * (-1 write failure, bad port, bad or closed connection).
 * A client drops input that is waiting before it sends, and returns as soon
 * as the reply is complete (its length follows from the function code and
 * byte count; exceptions included). Serial requests to address 0 with
 * functions 5, 6, 15 and 16 are broadcasts: sent, no reply awaited, 0.
 * Each TCP request carries the connection's next transaction identifier; a
 * reply with another identifier is refused with 12.
 *
 * Server read results: the number of data bytes stored (0 or more); -1 bad
 * port or listener or unsupported function; -11 more than 2048 bytes; -12
 * data do not fit `size`; -15 no complete valid request within the time-out,
 * or a request for another address (own address 0 accepts any). Function,
 * start address and quantity are stored on every non-negative result.
 * Function 70: the sub-function and data bytes are stored (RTU: followed by
 * the two CRC bytes).
 * Server reply results: 0 sent; 1 unsupported function; 20 reply too long;
 * negative link errors. A function code with bit 7 set sends an exception
 * reply with data[0] as the exception code. Functions 5, 6, 15 and 16 echo
 * the start address and data[0], data[1] (data must hold 2 bytes).
 *
 * The TCP server polls the listener and all of its clients at once: it
 * accepts a waiting client, serves the clients in turn, drops a client that
 * closed or broke its framing, and keeps serving the others. A read that
 * finds its client closed or failed closes that handle and returns -1.
 *
 * Time-outs are in milliseconds on the monotonic clock; no call waits longer
 * than its time-out for a frame to begin. A server gives a request that has
 * begun one more time-out, but at least 50 ms, to complete, so that a
 * polling server (time-out 0) does not lose requests split by the link. No state is kept between calls except the
 * connection table. Not re-entrant per link: serialise calls on one port or
 * connection. Never call from a signal handler.
 */
#ifndef CTLIO_MODBUS_H
#define CTLIO_MODBUS_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** RTU client on COM port `port`. `elapsed_ms` (may be NULL) receives the
 * duration of the exchange. */
CTLIO_API int32_t modbusRequest(uint8_t port, uint8_t slave, uint8_t function, uint16_t start, uint16_t quantity, uint8_t* data, uint16_t size, uint16_t timeout_ms, uint16_t* elapsed_ms);
/** ASCII client; as modbusRequest. */
CTLIO_API int32_t modbusRequestA(uint8_t port, uint8_t slave, uint8_t function, uint16_t start, uint16_t quantity, uint8_t* data, uint16_t size, uint16_t timeout_ms, uint16_t* elapsed_ms);
/** TCP client on connection `connection`; `unused` is ignored. */
CTLIO_API int32_t modbusRequestE(int32_t connection, uint8_t unit, uint8_t function, uint16_t start, uint16_t quantity, uint8_t* data, uint16_t size, uint16_t timeout_ms, uint32_t unused);

/** RTU and ASCII server: reads one request for `own_address` from COM port
 * `port` (negative: no port). */
CTLIO_API int32_t modbusRead(int8_t port, uint8_t own_address, uint32_t* function, uint8_t* data, uint16_t size, uint32_t* start, uint32_t* quantity, uint16_t timeout_ms);
/** ASCII server; as modbusRead. */
CTLIO_API int32_t modbusReadA(int8_t port, uint8_t own_address, uint32_t* function, uint8_t* data, uint16_t size, uint32_t* start, uint32_t* quantity, uint16_t timeout_ms);
/** TCP server: reads one request from a client of listener `listener`;
 * stores its transaction identifier and client connection handle. */
CTLIO_API int32_t modbusReadE(int32_t listener, uint8_t own_unit, uint32_t* transaction, int32_t* client, uint32_t* function, uint8_t* data, uint16_t size, uint32_t* start, uint32_t* quantity, uint16_t timeout_ms);

/** Server replies. `length` is the number of data bytes for functions 1 to 4
 * and 70; `start` is echoed by 5, 6, 15 and 16. */
CTLIO_API int32_t modbusReply(int8_t port, uint8_t slave, uint8_t function, const uint8_t* data, uint16_t length, uint16_t start);
/** ASCII server reply; as modbusReply. */
CTLIO_API int32_t modbusReplyA(int8_t port, uint8_t slave, uint8_t function, const uint8_t* data, uint16_t length, uint16_t start);
/** `listener` is not used; the reply goes to `client`. */
CTLIO_API int32_t modbusReplyE(int32_t listener, uint8_t unit, uint32_t transaction, int32_t client, uint8_t function, const uint8_t* data, uint16_t length, uint16_t start);

/** ASCII frames: ':' , two upper-case hex digits per byte, the LRC, CR LF.
 * BinToAsc writes 2 * count + 5 characters (no NUL) and returns that length.
 * AscToBin decodes a frame of `length` characters into (length - 3) / 2
 * bytes (the LRC included, so `binary` must hold that many) and returns the
 * message length without the LRC; -1 for a missing ':', a length below 5, a
 * character that is not a hex digit or a wrong LRC. */
///@{
CTLIO_API int32_t BinToAsc(char* ascii, const uint8_t* binary, int32_t count);
CTLIO_API int32_t AscToBin(uint8_t* binary, const char* ascii, int32_t length);
///@}

#ifdef __cplusplus
}
#endif

#endif
