/** @file
 * @brief Stepper interpolation module
 *
 * `ctlio/stepper.h`: the two-axis stepper interpolation module (Q5018_...).
 *
 * The module takes framed commands through its command FIFO: homing,
 * single-axis moves, stops, configuration, a hardware straight line, and
 * "pulse" commands that give the steps of each axis for the next
 * interpolation cycle. Lines, circles and arcs are also computed by the
 * library: a job plans a speed profile in steps per cycle, splits each
 * cycle's steps over the two axes and feeds the pulse commands into the
 * FIFO while it has room. A long path is fed across calls: start it with
 * Q5018_INTP_LINE02, Q5018_INTP_CIRCLE02 or Q5018_INTP_ARC02, then call
 * Q5018_INTP_STOP (or Q5018_GET_CARD) until it returns 0.
 *
 * Slots are bytes; open the slot and call Q5018_REGISTRATION first. Every
 * command except Q5018_reset_fifo and Q5018_INTP_PULSE ends a running
 * software job. Results of the command calls:
 *    0  done (or nothing to do)
 *   -1  the module did not take it: the slot cannot be reached, it is not
 *       registered where registration is needed, a register access failed,
 *       or the FIFO showed no room for a second; a frame cut short this
 *       way, by any command, abandons the software job
 *   -2  an argument out of range: nothing was sent or stored
 *
 * Each frame is sent twice: 0x00 0x55 0xAA, the command, eight parameter
 * bytes, their xor and a sequence number 1 to 80 (process-wide, wrapping
 * from 80 to 1); then the same with the xor inverted. Multi-byte values go
 * most significant byte first; signed values are sign-magnitude.
 *
 * Jobs: the speed is in steps per cycle, 1 or more; the library limits it
 * to 2040 (a cycle's steps on one axis must stay under 2048). With the
 * constant-speed flag every cycle moves the speed's steps along the path;
 * otherwise the path starts at the card's acceleration step, rises by it
 * each cycle to the speed and falls again to stop on the end point (paths
 * shorter than four times the card's low speed run at the low speed). Axis
 * directions are +1 for positive coordinates. Direction 1 (any non-zero
 * value) runs counter-clockwise, 0 clockwise. The floating-point steps are
 * computed with IEEE double arithmetic in both the 64-bit and the 32-bit
 * (x87) build, so both send the same frames.
 *
 * The card table, the job and its engine are process-wide: one software job
 * runs at a time, for one module. Call every function from one thread, never
 * from a signal handler. A wait for FIFO room polls the status every 100
 * microseconds and gives up after one second; Q5018_WAIT_X and Q5018_WAIT_Y
 * poll every millisecond and give up after 60 seconds.
 */
#ifndef CTLIO_STEPPER_H
#define CTLIO_STEPPER_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Registers the module in `slot` (0 to 19; the slot must be open).
 * Sets the card's defaults (cycle 10, acceleration step 1, low speed 10,
 * high speed 100) and ends any software job. 1 registered; 0 for a slot of
 * 20 or above, a module that does not identify itself (register 0 is not
 * 14) or a register access that failed. `base` is kept for the caller. */
CTLIO_API int Q5018_REGISTRATION(uint8_t slot, uint32_t base);
/** Empties the command FIFO (register 2 written 0 twice), then sends
 * command 0. Does not end a software job. 0, or -1. */
CTLIO_API int Q5018_reset_fifo(uint8_t slot);
/** Sets the card: interpolation cycle 1 to 254, acceleration step 1 to 200
 * (steps per cycle added each cycle), low speed 1 to 200, high speed above
 * the low speed and at most 2047. Stored and sent as command 32 with the
 * parameter bytes cycle, acceleration, low speed (2 bytes), high speed
 * (2 bytes). 0; -2 out of range (nothing stored or sent); -1. */
CTLIO_API int Q5018_SET_VAR(uint8_t slot, uint8_t ddaCycle, uint8_t accDec, int32_t lowSpeed, int32_t highSpeed);
/** Commands 33 (default direction), 34 (mode) and 35 (servo on) with the
 * parameter (y AND 1) x 2 + (x AND 1); command 37 with the NC value.
 * 0, or -1. */
///@{
CTLIO_API int Q5018_SET_DEFDIR(uint8_t slot, uint8_t x, uint8_t y);
CTLIO_API int Q5018_SET_MODE(uint8_t slot, uint8_t x, uint8_t y);
CTLIO_API int Q5018_SET_SERVO_ON(uint8_t slot, uint8_t x, uint8_t y);
CTLIO_API int Q5018_SET_NC(uint8_t slot, uint8_t value);
///@}
/** The raw status byte of register 1 (X) or register 2 (Y), or -1 when the
 * register cannot be read. */
///@{
CTLIO_API int Q5018_LIMIT_X(uint8_t slot);
CTLIO_API int Q5018_LIMIT_Y(uint8_t slot);
///@}
/** 1 when the module is not busy and the axis shows stopped in two readings
 * 10 microseconds apart; 0 while it is busy or the axis runs; -1 when a
 * register cannot be read. */
///@{
CTLIO_API int Q5018_IS_X_STOP(uint8_t slot);
CTLIO_API int Q5018_IS_Y_STOP(uint8_t slot);
///@}
/** Waits while the module is busy, then until the axis shows stopped in two
 * readings 10 microseconds apart. Only for registered cards. 0 stopped;
 * -1 not registered, a register access failed, or still busy or running
 * after 60 seconds (a software job is then abandoned). */
///@{
CTLIO_API int Q5018_WAIT_X(uint8_t slot);
CTLIO_API int Q5018_WAIT_Y(uint8_t slot);
///@}
/** Commands 1 (low speed), 2 (high speed) and 3 (high speed with slow-down)
 * for `axis` (1 X, 2 Y, 3 both; taken AND 3) in direction `dir` (AND 1).
 * 0, or -1. */
///@{
CTLIO_API int Q5018_LSP_ORG(uint8_t slot, uint8_t axis, uint8_t dir);
CTLIO_API int Q5018_HSP_ORG(uint8_t slot, uint8_t axis, uint8_t dir);
CTLIO_API int Q5018_HSD_ORG(uint8_t slot, uint8_t axis, uint8_t dir);
///@}
/** Moves `axis` by `pulses` at the low speed (command 4); a count below 1
 * moves in the negative direction by its magnitude. 0, or -1. */
CTLIO_API int Q5018_LSP_PULSE_MOVE(uint8_t slot, uint8_t axis, int32_t pulses);
/** Moves `axis` by `pulses` at `speed` (command 5), speed 0 to 2047.
 * 0; -2 speed out of range (nothing sent); -1. */
CTLIO_API int Q5018_HSP_PULSE_MOVE(uint8_t slot, uint8_t axis, int32_t pulses, int32_t speed);
/** Run `axis` in direction `dir` until stopped: at the low speed
 * (command 6), at the high speed (command 7) or at `speed` 0 to 2047
 * (command 8). 0; -2 speed out of range (nothing sent); -1. */
///@{
CTLIO_API int Q5018_LSP_MOVE(uint8_t slot, uint8_t axis, uint8_t dir);
CTLIO_API int Q5018_HSP_MOVE(uint8_t slot, uint8_t axis, uint8_t dir);
CTLIO_API int Q5018_CSP_MOVE(uint8_t slot, uint8_t axis, uint8_t dir, int32_t speed);
///@}
/** Commands 9 (slow down) and 10 (slow stop) for `axis` (AND 3); command 49
 * with 1 (X) or 2 (Y). 0, or -1. */
///@{
CTLIO_API int Q5018_SLOW_DOWN(uint8_t slot, uint8_t axis);
CTLIO_API int Q5018_SLOW_STOP(uint8_t slot, uint8_t axis);
CTLIO_API int Q5018_STOP_X(uint8_t slot);
CTLIO_API int Q5018_STOP_Y(uint8_t slot);
///@}
/** End the software job, empty the FIFO (register 2 written 0 twice), write
 * fifteen 0 bytes to flush the module's frame decoder, then send command 50
 * (Q5018_STOP_ALL), commands 50 and 48 (Q5018_RESET_SYSTEM), or write both
 * frames of command 50 without waiting for FIFO room (Q5018_EMG_STOP).
 * 0, or -1. */
///@{
CTLIO_API int Q5018_STOP_ALL(uint8_t slot);
CTLIO_API int Q5018_RESET_SYSTEM(uint8_t slot);
CTLIO_API int Q5018_EMG_STOP(uint8_t slot);
///@}
/** One interpolation cycle of `dx` and `dy` steps (command 16), each
 * -2047 to 2047. Does not end a software job. 0; -2 out of range (nothing
 * sent); -1. */
CTLIO_API int Q5018_INTP_PULSE(uint8_t slot, int32_t dx, int32_t dy);
/** The module's own straight line to (x, y) from where it stands
 * (command 17), each -0x7FFFF to 0x7FFFF, not both 0. 0; -2 (nothing
 * sent); -1. */
CTLIO_API int Q5018_INTP_LINE(uint8_t slot, int32_t x, int32_t y);
/** Starts a software line to (x, y), relative to the current position, at
 * `speed` steps per cycle along the path; `constant` non-zero runs at
 * constant speed. A line of length 0 ends at once. Feed it with
 * Q5018_INTP_STOP. 0 started (or ended at once); -2 speed below 1; -1 slot
 * not registered. Nothing is sent before the first feed. */
CTLIO_API int Q5018_INTP_LINE02(uint8_t slot, int32_t x, int32_t y, int32_t speed, uint8_t constant);
/** Starts a software full circle around the centre (cx, cy), relative to
 * the current position, which the circle returns to exactly. A centre at
 * (0, 0) ends at once. Results as Q5018_INTP_LINE02. */
CTLIO_API int Q5018_INTP_CIRCLE02(uint8_t slot, int32_t cx, int32_t cy, uint8_t direction, int32_t speed, uint8_t constant);
/** Starts a software arc to the end point (ex, ey), relative to the
 * current position, on a circle of radius |r|: r > 0 takes the short arc,
 * r < 0 the long one. The arc ends exactly on its end point. 0 started;
 * -2 speed below 1, radius 0, or an end point farther than the diameter
 * (no job, nothing sent); -1 slot not registered. */
CTLIO_API int Q5018_INTP_ARC02(uint8_t slot, int32_t ex, int32_t ey, int32_t r, uint8_t direction, int32_t speed,
                               uint8_t constant);
/** Feeds the software job as long as the FIFO has room, then reads the
 * job's module. 1 while the job has more to send; 0 when none is left
 * (sent, stopped, or the module no longer interpolates and holds nothing);
 * -1 when the module did not take a frame (the job is abandoned). */
CTLIO_API int Q5018_INTP_STOP(void);
/** Feeds the software job once, as Q5018_INTP_STOP does, when `slot` is
 * registered. 0, or -1 as Q5018_INTP_STOP. */
CTLIO_API int Q5018_GET_CARD(uint8_t slot);

#ifdef __cplusplus
}
#endif

#endif
