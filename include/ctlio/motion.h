/** @file
 * @brief Motion cards
 *
 * `ctlio/motion.h`: the four-axis pulse-train motion cards (q5012_...).
 *
 * A motion card (5012, or 5012F with a Vexbus port) is driven through its
 * own kernel driver: "/proc/q5012" lists the cards, "/dev/q5012W0" to
 * "/dev/q5012W7" are the cards by number, and every operation is one ioctl
 * (0xC0324C00 + command) with a 50-byte record: a 16-bit status, then
 * twelve 32-bit words P0..P11, little-endian and packed. The library turns
 * speeds (pulses/s), accelerations (pulses/s^2) and jerks (pulses/s^3) into
 * the 16-bit registers of the card's motion controller and checks every
 * argument before anything is sent: a call that fails a check sends nothing
 * at all, not even the axes direction check of the interpolated moves.
 *
 * Cards are 0 to 7 (a negative number is a card above 7). Axes are one-hot
 * masks: 1 X, 2 Y, 4 Z, 8 U; 0x80 stands for "no axis" in the checks.
 * Open a card with q5012_open before anything else; q5012_scan and
 * q5012_get_cardinfo tell which cards exist.
 *
 * Ranges. Each axis has a range R (16,000 to 8,000,000) and a multiplier
 * M = 8,000,000 / R. The limits of an axis follow from M:
 *   speed        ceil(M) .. floor(8,000 M),         register S / M
 *   acceleration ceil(125 M) .. floor(1,000,000 M), register A / (125 M)
 *   jerk         trunc(62,500,000 M / 65535) .. floor(62,500,000 M)
 *                (0xFFFFFFFF when that exceeds 32 bits),
 *                register 62,500,000 M / J, held at 65535 at the bottom
 *                of the range (the reported minimum truncates, so the
 *                exact quotient there may pass 65535)
 * Registers are truncated. Every product and quotient is rounded to double
 * before it is truncated, so the 64-bit build and the 32-bit (x87) build
 * give the same registers. Ranges the driver reports are used only when
 * they lie within 16,000 to 8,000,000.
 *
 * Results: 0 done, or a negative code; a status the driver answers that
 * this library does not know comes back unchanged as a positive number.
 * Each operation runs its checks in the order its description gives and
 * returns the first failure. Codes of the checks:
 *   -201 card above 7 or not open      -202 card index not below the count
 *   -203 a required output pointer is NULL
 *   -204 range outside 16,000..8,000,000
 *   -205..-222, -224..-227 the option words of the configuration calls
 *   -223 direction not 0 or 1 (velocity move), or a negative distance in a
 *        synchronised move configuration
 *   -228 option word not 0             -229 triangle prevention mode
 *   -230 MPG mode                      -232 home speed
 *   -233 acceleration   -234 deceleration (also: too slow for the
 *        acceleration, D <= V x A / 4,000,000 when A > D)
 *   -235 acceleration jerk (0 included)   -236 deceleration jerk
 *   -237 ring value below 2
 *   -244 start speed   -245 drive speed   -247 start speed not below
 *        (S-curve) or above (trapezoid) the drive speed
 *   -248 axis not one of 1, 2, 4, 8 (or a mask above 15)
 *   -249 axis without a bit of 0x0F (or 0x80 as an interpolation's first
 *        or second axis, or as the third axis of a three-axis line)
 *   -250 first axis also among the others   -251 second and third equal
 *   -252 synchronous targets include the axis, or are above 15
 *   -253 arc direction not 50 or 51    -254 segment flag not 0 or 1
 *   -257 Vexbus input port not 8..15   -258 output port not 0..7
 *   -259 Vexbus input type not 1       -260 synchronous p6 not 0 or 0x20
 *   -261 MPG speed below multiplier x 2 x rate, or not a valid speed
 *   -266 synchronous enable   -267 synchronous factor
 *   -268 synchronous action or action option
 *   -270 interrupt factor with bits in its low byte
 *   -316 no card found by q5012_scan   -330 arc with no deceleration distance
 *   -362 the availability map holds fewer cards than counted
 *   -380 not supported (q5012_load_config; Vexbus on a card without it)
 * Driver: -102 "/proc/q5012" or the device node cannot be opened (or
 * read); -103 the open command failed, or the card reported a range
 * outside 16,000..8,000,000 (a card not open before stays closed), or
 * close failed;
 * -104 the reset command failed, or reported such a range;
 * -361 the open command and the close after it both failed; -360 the axes
 * direction check failed; each operation's own code when its ioctl call
 * fails (listed below), and the same code when the driver left the status
 * word at 0. A status other than 0x8000 (success) is translated by
 * q5012_kernel_error_transfer: -324..-347, or -300 - detail.
 *
 * Decisions where the driver's record leaves room:
 * - A computed deceleration point below 0 (a move too short to reach its
 *   drive speed and come back down) is sent as 0: the axis decelerates from
 *   the first pulse. The two calculation functions return it unclamped.
 * - An S-curve whose deceleration jerk L is 0 decelerates with the
 *   acceleration jerk: it is sent as a symmetric move (mode 4) and no
 *   deceleration point is computed.
 * - The synchronised move configurations send 252 where a move sends its
 *   direction flag, so they carry no direction: a negative distance gives
 *   -223 and nothing is sent.
 * - An arc whose end point lies in the start point's octant, behind the
 *   start in the arc's direction, runs the long way round: seven whole
 *   octants between the two parts.
 * - A failed range change when continuous interpolation begins, or a
 *   failed range restore when it ends, is returned (the run is ended
 *   first); no further range is changed.
 *
 * Threads and signals: the card table, Q5012_INFO, is process-wide and not
 * locked; use one thread per card and never call from a signal handler.
 * No call keeps a pointer it was given.
 */
#ifndef CTLIO_MOTION_H
#define CTLIO_MOTION_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Range data of one axis: R, its multiplier and the limits that follow. */
typedef struct {
  double multiplier; /**< M = 8,000,000 / range */
  uint32_t range;    /**< R, 16,000 to 8,000,000 */
  uint32_t maxJerk;
  uint32_t minJerk;
  uint32_t minAcc;
  uint32_t maxAcc;
  uint32_t minSpeed;
  uint32_t maxSpeed;
} q5012_axis_info;

/** One card: its driver descriptor (-1 not open), type (83 'S': the
 * variant with the Vexbus port) and its four axes X, Y, Z, U. */
typedef struct {
  int32_t fd;
  uint16_t type;
  q5012_axis_info axis[4];
} q5012_card_info;

/** The card table, by card number. Every entry starts closed (fd -1). */
CTLIO_API extern q5012_card_info Q5012_INFO[8];
/** Cards found by the first successful q5012_scan (0: not scanned yet). */
CTLIO_API extern uint16_t gFindCards;
/** 1 for each card number that q5012_scan found. */
CTLIO_API extern uint8_t AVAILABLE_MODULES[8];

/** The profile kinds of q5012_motion_parameter_check. */
enum { Q5012_VELOCITY = 1, Q5012_CONST_SPEED = 2, Q5012_TRAPEZOID = 3, Q5012_S_CURVE = 4 };

/** A motion profile: the kind, the caller's six values (start speed, drive
 * speed, acceleration, deceleration, acceleration jerk, deceleration jerk)
 * and the six registers the check fills in the same order. */
typedef struct {
  uint16_t kind;
  uint32_t sv, v, acc, dec, jerk_acc, jerk_dec;
  uint16_t sv_reg, v_reg, acc_reg, dec_reg, jerk_acc_reg, jerk_dec_reg;
} q5012_motion_profile;

/* ---------------------------------------------------------------- cards */

/** Whether slot `slot` (opened with Open_Slot) holds a motion card: 0 when
 * its register 0 reads 'E' or 'S'; else prints
 * "There is no Q5012/Q5012F at slot %d \n" and returns -1. */
CTLIO_API int q5012_Init(int slot);
/** Lists the cards from "/proc/q5012" once; later calls report the first
 * result without reading again. `count` receives the number found, `map`
 * (8 bytes, may be NULL) 1 for each card number present. -102 when the file
 * cannot be opened or read, -203 when `count` is NULL. */
CTLIO_API int q5012_scan(uint16_t* count, uint8_t* map);
/** The `index`-th card found (0 first): its number and (when `type` is not
 * NULL) its type. -316 no card found, -202 index not below the count,
 * -362 the map holds fewer cards, -203 `card` NULL. */
CTLIO_API int q5012_get_cardinfo(uint16_t index, uint8_t* card, uint16_t* type);
/** Opens card `card`, reads its type and ranges. -201, -102, -103, -361.
 * A card already open is initialised again on the descriptor it has (no
 * second descriptor is opened); when that fails it stays open as it was. */
CTLIO_API int q5012_open(int card);
/** Closes an open card. -201 not open, -103 the close failed (the card
 * counts as closed all the same: the descriptor is gone either way). */
CTLIO_API int q5012_close(int card);
/** Resets an open card and reloads its ranges (a range outside
 * 16,000..8,000,000 gives -104 and keeps the ranges). -201, -104. */
CTLIO_API int q5012_reset(int card);
/** Not supported: always -380. */
CTLIO_API int q5012_load_config(void);

/* ---------------------------------------------------------------- checks */

/** Recomputes the limits of the four axes of the card table entry from
 * their multipliers (a limit beyond 32 bits is held at 0xFFFFFFFF; a
 * multiplier that is not positive gives 0). 0, or -201 for a card above 7. */
CTLIO_API int q5012_range_settings_calculate(int card);
/** The card is open and each axis that is not 0x80 is exactly one of 1, 2,
 * 4, 8: 0, -201, -249 or -248. */
CTLIO_API int q5012_foundation_check(int card, uint16_t axis1, uint16_t axis2, uint16_t axis3);
/** @name Speed and acceleration conversions
 * For the lowest axis of `axis`: 0 and the register in `*reg` when the value
 * lies within the axis's limits, -1 when it does not. A mask without an
 * axis bit passes unchecked with register 0. -201 card above 7 or not
 * open; -203 `reg` NULL. */
///@{
CTLIO_API int q5012_speed_validate(int card, uint16_t axis, uint32_t speed, uint16_t* reg);
CTLIO_API int q5012_accelration_validate(int card, uint16_t axis, uint32_t acc, uint16_t* reg);
///@}
/** Checks a profile against the limits of the lowest axis of `axes` and
 * fills its registers (kinds above): -244, -245, -233, -234, -235, -236,
 * -247; other kinds pass with every register 0. -201 card above 7 or not
 * open; -203 `profile` NULL. */
CTLIO_API int q5012_motion_parameter_check(int card, uint16_t axes, q5012_motion_profile* profile);
/** Option check number `check` on the operation's arguments p1..p5 (the
 * numbers and codes in the manual above; 35 is q5012_set_synch's). Other
 * numbers pass. */
CTLIO_API int q5012_api_parameter_check(int check, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
/** A driver status other than 0x8000 as a library code. Status 0x8000 + n:
 * n 1, 10, 15, 26 -324; 2 -325; 3 -326; 4, 7, 27 -327; 5 -328; 6, 8 -329;
 * 12 -300 - detail (always below -299: computed in 32 bits, and a detail
 * beyond the 32-bit range gives INT32_MIN); 13 -331; 14 -333; 16, 19 -334;
 * 17 -335; 18 -336; 20 -339; 21 -338; 22 -337; 23 -340; 24 -341; 28 -342;
 * 29 -343; 31 -344; 33 -345; 35 -347. Status 0 (the driver did not answer)
 * gives -1. Any other status comes back unchanged as a positive number. */
CTLIO_API int q5012_kernel_error_transfer(uint16_t status, uint32_t detail);

/* ---------------------------------------------------------------- configuration */
/* Each takes an open card and one axis; its ioctl failure code is given. */

/** Range R of the axis (-204 outside 16,000..8,000,000, before anything
 * else); the table keeps it only when the driver answers 0x8000. -105. */
CTLIO_API int q5012_set_range(int card, uint16_t axis, uint32_t range);
/** maxJerk, minJerk, minAcc, maxAcc, minSpeed, maxSpeed of the axis, in
 * that order, into `values` (6 words). -203 `values` NULL. */
CTLIO_API int q5012_get_range_settings(int card, uint16_t axis, uint32_t* values);
/** Pulse output: mode 0 or 0x40 (-205), pulse logic 0 or 0x80 (-206),
 * direction logic 0 or 0x100 with mode 0x40 (-207). -106. */
CTLIO_API int q5012_set_pls_cfg(int card, uint16_t axis, uint16_t mode, uint16_t pulse_logic, uint16_t dir_logic);
/** Encoder input mode 0, 0x200, 0x400 or 0x800 (-208). -107. */
CTLIO_API int q5012_set_enc_cfg(int card, uint16_t axis, uint16_t mode);
/** Hardware limits: logic 0 or 0x18 (-209), stop mode 0 or 4 (-210). -108. */
CTLIO_API int q5012_set_limit(int card, uint16_t axis, uint16_t logic, uint16_t stop_mode);
/** In-position input: enable 0 or 0x8000 (-211), logic 0 or 0x4000 (-212). -109. */
CTLIO_API int q5012_set_inp(int card, uint16_t axis, uint16_t enable, uint16_t logic);
/** Alarm input: enable 0 or 0x2000 (-213), logic 0 or 0x1000 (-214). -110. */
CTLIO_API int q5012_set_alarm(int card, uint16_t axis, uint16_t enable, uint16_t logic);
/** Servo-on output of the axis: on 0 or 1 (-215, checked first), and the
 * extra byte as the driver takes it. -111. */
CTLIO_API int q5012_servo_on(int card, uint16_t axis, uint16_t on, uint8_t extra);
/** Input filter: enable 0 or 1 (-218); with 1, filter bits within 0x1F00
 * (-219) and a delay of 0, 0x2000, ... 0xE000 (-220). -114. */
CTLIO_API int q5012_set_filter(int card, uint16_t axis, uint16_t enable, uint16_t bits, uint16_t delay);
/** Software limits: enable 0 or 3 (-221), compare source 0 or 0x20 (-222),
 * the plus and minus limits. Status examined. -115. */
CTLIO_API int q5012_set_softlimit(int card, uint16_t axis, uint16_t enable, uint16_t source, int32_t plus_limit,
                                  int32_t minus_limit);
/** Home search: mode bits a 0 or 4 (-224), b 0 or 1 (-225), c 0 or 16
 * (-226), count d 0..255 (-227), value e. -116. */
CTLIO_API int q5012_set_home_cfg(int card, uint16_t axis, uint16_t a, uint16_t b, uint16_t c, uint16_t d, int32_t e);
/** Variable ring: value 2 or more (-237, checked first), enable 0 or 0x10
 * (-218). Status examined. -133. */
CTLIO_API int q5012_set_vring(int card, uint16_t axis, uint16_t enable, int32_t value);
/** Interrupt factor, low byte 0 (-270). Status examined. -137. */
CTLIO_API int q5012_set_int_factor(int card, uint16_t axis, uint16_t factor);
/** @name Counters
 * Command position (-121 / -122) and encoder position (-123 / -124). */
///@{
CTLIO_API int q5012_set_cmdcounter(int card, uint16_t axis, int32_t position);
CTLIO_API int q5012_get_cmdcounter(int card, uint16_t axis, int32_t* position);
CTLIO_API int q5012_set_enccounter(int card, uint16_t axis, int32_t position);
CTLIO_API int q5012_get_enccounter(int card, uint16_t axis, int32_t* position);
///@}
/** @name Status getters
 * The word the driver answers in P0: latch value (-128), MDI status (-119),
 * error status (-120), interrupt status (-138), input-3 status (-113),
 * output-1 status (-157). The driver's status word is not examined. -203
 * for a NULL output. */
///@{
CTLIO_API int q5012_get_latch(int card, uint16_t axis, int32_t* value);
CTLIO_API int q5012_get_mdi_status(int card, uint16_t axis, uint16_t* value);
CTLIO_API int q5012_get_error_status(int card, uint16_t axis, uint16_t* value);
CTLIO_API int q5012_get_int_status(int card, uint16_t axis, uint16_t* value);
CTLIO_API int q5012_get_in3(int card, uint16_t axis, uint8_t* value);
CTLIO_API int q5012_get_out1_status(int card, uint16_t axis, uint8_t* value);
///@}
/** @name Speed and acceleration now
 * The register the driver answers times M (speed, -126) or 125 M
 * (acceleration, -127), truncated. Unsigned: the acceleration of a 16,000
 * range reaches 4,095,937,500. */
///@{
CTLIO_API int q5012_get_speed(int card, uint16_t axis, uint32_t* speed);
CTLIO_API int q5012_get_acc(int card, uint16_t axis, uint32_t* acc);
///@}
/** Vexbus input port 8..15 of a 5012F (-380 other cards, then -257), type 1
 * (-259). Status examined. -160. */
CTLIO_API int q5012_get_Vexbus_DI(int card, uint16_t port, uint16_t* value, uint16_t type);
/** Vexbus output port 0..7 of a 5012F (-380 other cards, then -258). -161. */
CTLIO_API int q5012_set_Vexbus_DO(int card, uint16_t port, uint16_t value);

/* ---------------------------------------------------------------- moves */
/* Moves check, convert, send and examine the driver's status. Speeds,
 * accelerations and jerks are validated against the axis's limits; offsets
 * are subtracted from computed deceleration points. Distances are signed
 * pulse counts: single-axis moves send the magnitude and a direction flag
 * (1 for 0 or more), line moves send them signed. */

/** Runs the axis at drive speed V until stopped: direction 0 or 1 (-223).
 * -139. */
CTLIO_API int q5012_velocity_move(int card, uint16_t axis, uint32_t sv, uint32_t v, uint32_t acc, uint16_t direction);
/** Moves `distance` pulses at constant speed V. -140. */
CTLIO_API int q5012_const_move(int card, uint16_t axis, uint32_t v, int32_t distance);
/** Trapezoid move (symmetric when acc equals dec). -141. */
CTLIO_API int q5012_t_move(int card, uint16_t axis, uint32_t sv, uint32_t v, uint32_t acc, uint32_t dec, int32_t distance,
                           int16_t offset);
/** S-curve move: with jerk_dec equal to jerk_acc (or 0) the controller
 * decelerates by itself (mode 4, `offset` sent); otherwise the library
 * computes the deceleration point (mode 7). -142. */
CTLIO_API int q5012_s_move(int card, uint16_t axis, uint32_t sv, uint32_t v, uint32_t jerk_acc, uint32_t jerk_dec,
                           int32_t distance, int16_t offset);
/** @name Synchronised move configurations
 * A trapezoid (-141) or S-curve (-142) move prepared for a synchronous
 * action: 252 in place of the direction flag, offset 8. Distances of 0 or
 * more only (-223). */
///@{
CTLIO_API int q5012_synch_t_move_cfg(int card, uint16_t axis, uint32_t sv, uint32_t v, uint32_t acc, uint32_t dec,
                                     int32_t distance);
CTLIO_API int q5012_synch_s_move_cfg(int card, uint16_t axis, uint32_t sv, uint32_t v, uint32_t jerk_acc,
                                     uint32_t jerk_dec, int32_t distance);
///@}
/** @name Line and arc moves
 * Interpolated moves on two or three distinct axes, the first one setting
 * the limits (0x80 is no axis here, also as the third axis of a three-axis
 * line: -249). Option 0 only (-228). Trapezoid lines: SV equal to V runs at
 * constant speed (mode 0x1000). The arc's centre and end point are relative
 * to the start point; direction 50 clockwise, 51 counter-clockwise; an end
 * point of (0, 0) is a full circle; an arc whose deceleration distance is 0
 * gives -330. Call failures -143, -144, -145, -146, -147; -360 for the axes
 * direction check before them. */
///@{
CTLIO_API int q5012_t_line2_move(int card, uint16_t axis1, uint16_t axis2, uint32_t sv, uint32_t v, uint32_t acc,
                                 uint32_t dec, int32_t distance1, int32_t distance2, int16_t offset, uint16_t option);
CTLIO_API int q5012_t_line3_move(int card, uint16_t axis1, uint16_t axis2, uint16_t axis3, uint32_t sv, uint32_t v,
                                 uint32_t acc, uint32_t dec, int32_t distance1, int32_t distance2, int32_t distance3,
                                 int16_t offset, uint16_t option);
CTLIO_API int q5012_s_line2_move(int card, uint16_t axis1, uint16_t axis2, uint32_t sv, uint32_t v, uint32_t jerk_acc,
                                 uint32_t jerk_dec, int32_t distance1, int32_t distance2, int16_t offset, uint16_t option);
CTLIO_API int q5012_s_line3_move(int card, uint16_t axis1, uint16_t axis2, uint16_t axis3, uint32_t sv, uint32_t v,
                                 uint32_t jerk_acc, uint32_t jerk_dec, int32_t distance1, int32_t distance2,
                                 int32_t distance3, int16_t offset, uint16_t option);
CTLIO_API int q5012_t_arc2_move(int card, uint16_t axis1, uint16_t axis2, uint32_t sv, uint32_t v, uint32_t acc,
                                uint16_t direction, int32_t cx, int32_t cy, int32_t ex, int32_t ey, int16_t offset,
                                uint16_t option);
///@}
/** @name Deceleration points
 * S-curve: distance - offset - trunc((sv + v) * sqrt((v - sv) / jerk_dec)),
 * the last term 0 when v is not above sv, the result held within 32 bits;
 * jerk_dec 0 gives 0 without dividing. Arc: the pulses
 * of the arc minus its deceleration distance minus offset; 0 when that
 * distance is 0 (acc 0 included). `card` and `axes` are not used. */
///@{
CTLIO_API int32_t S_curve_manual_deceleration_point_calculate(uint32_t sv, uint32_t v, uint32_t jerk_dec, uint32_t distance,
                                                              int16_t offset);
CTLIO_API int32_t q5012_arc_manual_deceleration_point_calculate(int card, uint16_t direction, uint16_t axes, uint32_t sv,
                                                                uint32_t v, uint32_t acc, int32_t cx, int32_t cy,
                                                                int32_t ex, int32_t ey, int16_t offset);
///@}

/** @name Continuous interpolation
 * Begin on two or three axes (third 0 or 0xFF: none) at drive speed V (at
 * most 2,000,000, -245): the second axis's range becomes
 * trunc(R x 1.414213) and the third's trunc(R x 1.73205), R the first axis's
 * range; a failed change ends the run and is returned. Then send segments
 * (flag 0 or 1, -254; arc direction 50 or 51, -253) while
 * q5012_conti_interp_next_ready reports 1, and end the run, which restores
 * the ranges (a failed restore is returned). Call failures: -148 begin,
 * -151 / -152 lines, -153 arc, -150 ready, -149 end. */
///@{
CTLIO_API int q5012_conti_interp_begin(int card, uint16_t axis1, uint16_t axis2, uint16_t axis3, uint32_t v);
CTLIO_API int q5012_conti_line2_move(int card, int32_t distance1, int32_t distance2, uint16_t flag);
CTLIO_API int q5012_conti_line3_move(int card, int32_t distance1, int32_t distance2, int32_t distance3, uint16_t flag);
CTLIO_API int q5012_conti_arc2_move(int card, uint16_t direction, int32_t cx, int32_t cy, int32_t ex, int32_t ey,
                                    uint16_t flag);
CTLIO_API int q5012_conti_interp_next_ready(int card, uint8_t* ready);
CTLIO_API int q5012_conti_interp_end(int card);
///@}

/** Changes the drive speed of a running move; acceleration and deceleration
 * 0 keep theirs. -245, -233, -234; -154. */
CTLIO_API int q5012_t_change_v(int card, uint16_t axis, uint32_t v, uint32_t acc, uint32_t dec);
/** Changes the target of a running move. -156. */
CTLIO_API int q5012_change_p(int card, uint16_t axis, int32_t target);
/** Triangle prevention: mode 0 or 8 (-229). Status not examined. -155. */
CTLIO_API int q5012_t_set_avtri(int card, uint16_t axis, uint16_t mode);
/** Manual pulse generator drive: mode 0 (off), 16 or 24 (-230); the latter
 * two need multiplier x 2 x rate <= speed and a valid speed (-261). The
 * rate only enters the check; mode 0 sends speed register 0. Status not
 * examined. -134. */
CTLIO_API int q5012_set_mpg(int card, uint16_t axis, uint16_t mode, uint32_t multiplier, uint32_t speed, uint32_t rate);
/** Synchronous action of the axis on `targets` (a mask without the axis,
 * at most 15, -252). Enable 0 (off: only the axis and enable are sent) or
 * 1 (-266); factor 0x10, 0x20 or at most 15 without bits 0 and 1 or bits 2
 * and 3 together (-267); action 0, 0x40 or 0x80 and action option 0 or one
 * bit (-268; no 0x40 with an action); p6 0 or 0x20 (-260). -136. */
CTLIO_API int q5012_set_synch(int card, uint16_t axis, uint16_t enable, uint16_t targets, uint16_t factor,
                              uint16_t action, uint16_t action_option, uint16_t p6, int32_t value1, int32_t value2);
/** Home search with the profile SV, V, A, D and the home speed (-232);
 * option 0 (-228). A failed call gives -324, -325 or -344 by the status
 * the driver left, else -118. */
CTLIO_API int q5012_home_start(int card, uint16_t axis, uint32_t sv, uint32_t acc, uint32_t dec, uint32_t v,
                               uint32_t home_speed, uint16_t option);
/** Stops the axis: 38 decelerating, 39 at once (-210, checked before the
 * card). An axis that reports itself stopped gets no stop request. Status
 * not examined. -125 (status query), -129 (stop). */
CTLIO_API int q5012_stop_move(int card, uint16_t axis, uint16_t command);
/** @name Held drive
 * Holds the moves of the axes in `mask` (0..15, -248) and starts them
 * together. -132 hold, -131 start. */
///@{
CTLIO_API int q5012_drv_hold(int card, uint16_t mask);
CTLIO_API int q5012_drv_start(int card, uint16_t mask);
///@}
/** Motion status: `done` the low byte the driver answers (1: stopped),
 * `value` its second word. Status not examined. -125; -203 NULL outputs. */
CTLIO_API int q5012_motion_done(int card, uint16_t axis, uint8_t* done, uint16_t* value);

#ifdef __cplusplus
}
#endif

#endif
