/** @file
 * @brief System services
 *
 * `ctlio/system.h`: the controller's own services: status LEDs, rotary and DIP
 * switches, backplane ID, slot count, battery, battery-backed SRAM, the
 * system and module watchdogs, the backplane timer and the tick counters.
 *
 * Boards: each service asks GetPlatform and uses the board's own back end:
 * slot-driver requests on slot 0, registers of the system space (slot 9),
 * processor I/O ports on the R3600 boards (3 and 5), and the Linux watchdog
 * device, the LED state file "/usr/local/etc/kelvor/led_status" and the board
 * command "gridpoke" on the E38xx board (4). Open slot 0 (and 9) first.
 *
 * Not supported: on a board that lacks a service the function prints
 * "API <name>() not support currently Tessaron" and a line end to standard
 * output and returns the number of characters printed (a positive number).
 *
 * Errors: -1 when a request, port access or device call fails (including a
 * slot that is not open and I/O privilege refused); reads never report a
 * failed request as a value. Other codes are listed per function.
 *
 * Calls are not re-entrant and hold no lock; never call from a signal
 * handler. The port functions need I/O privilege (root); without it they
 * return -1 and touch no port. Strings returned are static.
 */
#ifndef CTLIO_SYSTEM_H
#define CTLIO_SYSTEM_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Status LEDs. SetLED: value 1 to 7 is the LED mask, 8 turns all off.
 * Board 1: the slot-driver LED request (0/-1). Boards 3 and 5: the byte
 * written to the LED latch, 0 to 255 (the kv* functions give it signed).
 * Board 4: the state file and "gridpoke 9 101 N": 0; the command's
 * non-zero exit status; -1 when the file cannot be written or the command
 * cannot be started (after "popen() error!"). */
CTLIO_API int SetLED(uint32_t value);
/** One LED (0 to 2) on or off. Boards 3 and 5: the new latch byte; board 4:
 * as SetLED. Another LED number changes nothing. */
CTLIO_API int SetLED_Single(uint8_t led, uint8_t state);
/** LED 0 or 1 of the Atom boards, state 0 or 1: 0, or -1 (bad argument or
 * request failed). */
CTLIO_API int SetATOMLED(int led, int state);

/** Battery monitor bit: boards 3 and 5 port 0xB9 & 0x20, board 4 system
 * register 14 & 0x20. */
CTLIO_API int BatteryStatus(void);
/** System registers 0 and 1 (0 to 255), on every board. */
///@{
CTLIO_API int GetBackPlaneID(void);
CTLIO_API int GetDIPswitch(void);
///@}
/** Number of I/O slots of the backplane (0, 1, 2, 4 or 8); boards 1 to 4. */
CTLIO_API int GetSlotCount(void);
/** Rotary switch position (0 to 15). Board 1 reads offset 0 of `slot`. */
CTLIO_API int GetRotaryID(int slot);
/** The slot driver's rotary request, on every board. */
CTLIO_API int GetATOMRotaryID(void);

/** "0.8.13". */
CTLIO_API const char* GetSDKversion(void);
/** The driver's system status word; -1 when the request fails. */
CTLIO_API int32_t getSystemStatus(void);

/** Battery-backed SRAM: Read_SRAM gives the byte (0 to 255) or -1;
 * Write_SRAM gives 0 or -1. */
///@{
CTLIO_API int Read_SRAM(uint32_t address);
CTLIO_API int Write_SRAM(uint32_t address, uint8_t value);
///@}

/** System watchdog, time-out in milliseconds. EnableSysWDT: 0 armed;
 * -1 request failed, privilege refused or (board 4) watchdog driver not
 * loaded; 8 (board 4) "/dev/watchdog" cannot be opened or refuses the
 * time-out; 20 time-out out of range (boards 3 and 5: above 510 s; board 4:
 * outside 7 to 1026 s, the device is then closed). On board 4 the time-out
 * set is 3 s shorter than asked; arming again while armed reuses the open
 * device. Reload and Disable give 0 (Reload on boards 3 and 5: 2), or -1
 * when not armed or the access failed; boards 1 and 2 have no reload. */
///@{
CTLIO_API int EnableSysWDT(uint32_t ms);
CTLIO_API int ReloadSysWDT(void);
CTLIO_API int DisableSysWDT(void);
///@}

/** The backplane's module watchdog (boards 3 and 4 take half the time-out)
 * and its software-event flags; the backplane timer. 0 or -1, or the event
 * word (-1 when the request fails). */
///@{
CTLIO_API int EnableWDT(uint32_t timeout);
CTLIO_API int DisableWDT(void);
CTLIO_API int32_t WatchDogSWEven(void);
CTLIO_API int ClearWDTSWEven(uint32_t value);
CTLIO_API int EnableTimer(uint32_t value);
CTLIO_API int DisableTimer(void);
///@}

/** Clocks. GetTimeTicks_ms: wall-clock milliseconds, wrapping at 32 bits.
 * GetTimeTicks: the backplane's tick counter (system registers 20 to 23),
 * re-read until it is consistent; 0 when it cannot be read. Getjiffies:
 * milliseconds since boot at 10 ms resolution, wrapping at 32 bits; 0 after
 * printing "open: ..." to standard error when /proc/uptime is unreadable. */
///@{
CTLIO_API uint32_t GetTimeTicks_ms(void);
CTLIO_API uint32_t GetTimeTicks(void);
CTLIO_API uint32_t Getjiffies(void);
///@}

/** Port back ends of the R3600 boards, for programs that drive them
 * directly. Each first asks for I/O privilege; -1 when refused. */
///@{
CTLIO_API int8_t kv5x_6x95_led(uint32_t value);
CTLIO_API int8_t kv1095_led(uint32_t value);
CTLIO_API int kv5x_6x95_led_single(uint8_t led, uint8_t state);
CTLIO_API int kv1095_led_single(uint8_t led, uint8_t state);
CTLIO_API int kv5x_6x95_1095_rotary(void);
///@}
/** Loads the watchdog with `ms` in 30.5 us ticks and starts it: 0, -1, or 20
 * when the count does not fit the timer's 24 bits (above 511.7 s). */
CTLIO_API int kv5x_6x95_wdt(uint32_t ms);
/** Reloads the running watchdog: 2, or -1 without I/O privilege. */
CTLIO_API int kv5x_6x95_wdt_rlod(void);
/** Stops the watchdog: 0, or -1 without I/O privilege. */
CTLIO_API int kv5x_6x95_wdt_dis(void);
/** The battery monitor bit (port 0xB9 & 0x20), or -1 without I/O privilege. */
CTLIO_API int kv5x_6x95_battery(void);

#ifdef __cplusplus
}
#endif

#endif
