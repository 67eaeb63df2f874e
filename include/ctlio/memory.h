/** @file
 * @brief EEPROMs, board memories and serial number
 *
 * `ctlio/memory.h`: non-volatile memories and the board's serial number.
 *
 * Backplane EEPROM (Read_EEP ...): byte cells behind the slot driver on the
 * slot-0 device; open slot 0 first. Writes are refused by the driver until
 * Enable_EEP; Disable_EEP locks them again.
 *
 * Register-7 I2C EEPROM (EEP_...): a 2 K byte 24-series EEPROM (eight blocks
 * of 256 bytes, 16-byte pages) wired to register 7 of a slot (0 to 8) and
 * driven bit by bit by the library. Open the slot first and call EEPInit
 * once. Results: 0 or the value read (never negative), or one of
 *   -1  slot outside 0 to 8, or a register access failed (slot not open)
 *   -2  the device did not acknowledge (absent, or still busy writing after
 *       the polling deadline); the transfer was ended there with a stop
 *   -9  address outside 0 to 255, or the transfer would run past the block
 *  -10  block outside 0 to 7
 *  -11  NULL buffer or negative count
 * Arguments are checked before anything is sent, so a refused multi-byte
 * call writes nothing. Multi-byte writes are split at page boundaries, so
 * data never wraps inside a page. eepConfig holds each slot's line state
 * (write-control, SCL, SDA drive enable, SDA level).
 *
 * Board I2C EEPROM (eeprom_...): an EEPROM behind a Linux i2c-dev node,
 * reached with SMBus transfers. The EepromCtx is the caller's; eeprom_open
 * fills it and eeprom_close releases its descriptor. Failures return -1 (or
 * the negative transfer result) after a message on standard error; a missing
 * adapter capability is reported the same way and never ends the process.
 *
 * SPI NOR / MRAM (spinor_..., mram_...): the caller opens and closes the
 * spidev node and passes its descriptor. Transfers return the number of data
 * bytes moved, or a negative result after a message on standard error.
 * Addresses are 24-bit; a transfer that would pass 0xFFFFFF is refused (-1).
 *
 * Serial number: Read_SN takes it from the slot driver (open slot 0 first) or,
 * on the R3600 board without the PCI device, from the one-wire ROM through
 * processor I/O ports (needs I/O privilege). The one-wire timing needs the
 * process not to be preempted during a bit.
 *
 * No call is thread-safe or signal-safe: serialise them, and never call them
 * from a signal handler. Buffers belong to the caller.
 */
#ifndef CTLIO_MEMORY_H
#define CTLIO_MEMORY_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------- backplane EEPROM */
/** The byte at `address` (0 to 255), or -1 when the request failed. The first
 * argument is not used; the EEPROM's size is the driver's. */
CTLIO_API int Read_EEP(uint32_t unused, uint16_t address);
/** 0 written; -1 refused (writes not enabled, bad address, slot 0 not open). */
CTLIO_API int Write_EEP(uint32_t unused, uint16_t address, uint8_t value);
/** 0 on success, -1 on failure. */
///@{
CTLIO_API int Enable_EEP(void);
CTLIO_API int Disable_EEP(void);
///@}

/* ---------------------------------------------------- register-7 I2C EEPROM */
/** Line state per slot 0 to 8: write-control, SCL, SDA drive enable, SDA. */
CTLIO_API extern uint8_t eepConfig[9][4];

/** Idle lines (write-control 0, SCL 1, SDA released); the write's result. */
CTLIO_API int EEPInit(int slot);
/** The byte at `address` (0 to 255) of `block` (0 to 7), or -10 (block
 * above 7), -9 (address above 255). */
CTLIO_API int EEP_RandomRead(int slot, int block, int address);
/** The byte at the device's current address (the one after the last access). */
CTLIO_API int EEP_ReadNext(int slot, int block);
/** Reads `count` bytes from address on; address + count may not pass 256. */
CTLIO_API int EEP_MultiRead(int slot, int block, int address, int count, uint8_t* buffer);
/** Writes one byte: 0, or -10 (block above 7), -9 (address above 255). */
CTLIO_API int EEP_RandomWrite(int slot, int block, int address, uint8_t value);
/** Writes `count` bytes from address on, one page at a time. */
CTLIO_API int EEP_MultiWrite(int slot, int block, int address, int count, const uint8_t* buffer);
/** Write-control line to 0. EEP_WriteProtect first waits for the device to
 * finish its last write (-2 when it does not within the deadline). */
///@{
CTLIO_API int EEP_WriteEnable(int slot);
CTLIO_API int EEP_WriteProtect(int slot);
///@}
/** One byte, with write enable and protect around the write: 0. */
CTLIO_API int EEP_WriteChar(int slot, int block, int address, uint8_t value);
/** One byte read: the byte. */
CTLIO_API int EEP_ReadChar(int slot, int block, int address);
/** Values are stored lowest byte first at address, address + 1, ... */
///@{
CTLIO_API int EEP_WriteWord(int slot, int block, int address, uint16_t value);
CTLIO_API int EEP_WriteLong(int slot, int block, int address, uint32_t value);
///@}
/** 0 to 0xFFFF, or a negative result above. */
CTLIO_API int32_t EEP_ReadWord(int slot, int block, int address);
/** 0 to 0xFFFFFFFF, or a negative result above. On 32-bit x86 the low half
 * travels in the same register as a 32-bit result. */
CTLIO_API int64_t EEP_ReadLong(int slot, int block, int address);
/** Writes the slot's line state to register 7 (0 or -1) / reads register 7
 * (0 to 255, or -1). */
///@{
CTLIO_API int SetEEP(int slot);
CTLIO_API int GetEEP(int slot);
///@}

/* ------------------------------------------------------- board I2C EEPROM */
/* Handle of an EEPROM behind an i2c-dev node. Fields are 32-bit on the target
 * board; `path` points to the caller's string. */
typedef struct EepromCtx {
  const char* path;
  int32_t address;        /* 7-bit slave address */
  int32_t fd;             /* open descriptor; -1 (or 0) when closed */
  int32_t address_type;   /* 1: one address byte; 2: two address bytes */
  int32_t write_cycle_ms; /* wait after each byte written */
} EepromCtx;

/** 0 opened and the slave selected; -1 after a message on standard error. */
CTLIO_API int eeprom_open(const char* path, int address, int address_type, int write_cycle_ms, EepromCtx* e);
/** 0 closed; -1 when the handle was not open. The handle is left closed. */
CTLIO_API int eeprom_close(EepromCtx* e);
/** The byte (0 to 255), or a negative result. */
///@{
CTLIO_API int eeprom_read_current_byte(EepromCtx* e);
CTLIO_API int eeprom_read_byte(EepromCtx* e, uint16_t address);
///@}
/** 0 written (after the write-cycle time), or a negative result. Type-1
 * handles take addresses 0 to 255 only. */
CTLIO_API int eeprom_write_byte(EepromCtx* e, uint16_t address, uint8_t value);
/** Write-protect line of the board EEPROM (R3600 boards): the value written
 * to the data port, or -1 (other board, or no I/O privilege). */
///@{
CTLIO_API int eeprom_disable_wp(void);
CTLIO_API int eeprom_enable_wp(void);
///@}

/* ------------------------------------------------------------ SPI memories */
/** Sets and reads back mode, word size and speed, then wakes the device,
 * enables writes and reads the status: the last step's result, or -1 after
 * a message on standard error. */
CTLIO_API int spinor_init(int fd, uint8_t mode, uint8_t bits_per_word, uint32_t max_speed_hz);
/** One single-byte command; the request's result. */
CTLIO_API int spinor_cmd(int fd, uint8_t command);
/** The write-enable (0x06), deep-sleep (0xB9) and wake (0xAB) commands; the
 * request's result. */
///@{
CTLIO_API int spinor_wren(int fd);
CTLIO_API int spinor_sleep(int fd);
CTLIO_API int spinor_wake(int fd);
///@}
/** Stores the status byte the device sends after the command. */
CTLIO_API int spinor_rdsr(int fd, uint8_t* status);
/** Writes the status register (0x01 and the byte); the request's result. */
CTLIO_API int spinor_wrsr(int fd, uint8_t status);
/** One command of up to any length: `length` on success, or negative. */
///@{
CTLIO_API int mram_spinor_read(int fd, uint32_t address, uint8_t* buffer, uint32_t length);
CTLIO_API int mram_spinor_write(int fd, uint32_t address, const uint8_t* buffer, uint32_t length);
///@}
/** In 16 K byte commands: the total length moved, or the first negative
 * result. The last argument of spinor_write is not used. */
///@{
CTLIO_API int spinor_read(int fd, uint32_t address, uint8_t* buffer, uint32_t length);
CTLIO_API int spinor_write(int fd, uint32_t address, const uint8_t* buffer, uint32_t length, int unused);
///@}
/** Sleeps that many microseconds. */
CTLIO_API void delay1us(uint32_t microseconds);
/** Prints `message` and the system error text on standard error. It does not
 * end the process: the caller returns its own error. */
CTLIO_API void pabort(const char* message);

/* ------------------------------------------------------------ serial number */
/** Fills 8 bytes. Slot-driver boards: the last four bytes as a word (may be
 * any value), or -1 with all bytes 0xAA. R3600 without the PCI device: the
 * result of kv1095_Read_SN. Other boards: prints "API Read_SN() not support
 * currently Tessaron" and returns the printed length. */
CTLIO_API int Read_SN(uint8_t* buffer);
/** The one-wire ROM code, family code first and CRC last: 0; -1 on failure
 * (line stuck low: buffer untouched; all-zero code or CRC mismatch: all
 * bytes 0xAA; not an R3600 board, or no I/O privilege). */
CTLIO_API int kv1095_Read_SN(uint8_t* buffer);

#ifdef __cplusplus
}
#endif

#endif
