/** @file
 * @brief Parallel digital I/O
 *
 * `ctlio/dio.h`: parallel digital input, output and universal I/O modules.
 *
 * The caller names the slot and the width; only ReadDI looks at the module
 * ID. Registers: outputs at offsets 0 to 3, inputs at 1 to 4, lowest
 * channels in the lowest register. Output state is always read back through
 * the slot driver; the library keeps no copy of it.
 *
 * Output functions give 0 when every byte was written, -1 when any write
 * failed; a bit write whose read-back fails writes nothing and gives -1.
 * Input and read-back functions give the value (0 when the slot is bad or
 * not open). Bit numbers are taken modulo 32; a bit at or above the
 * port's width changes nothing and reads as 0. A bit write is a read-back
 * and a write with no lock: serialise writers of one port.
 */
#ifndef CTLIO_DIO_H
#define CTLIO_DIO_H

#include <stdint.h>

#include "ctlio/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Writes the outputs of 8, 16 or 32 channels (registers 0 to 3, lowest
 * channels first; value bits above the width are not written); the DIO_
 * forms do the same on combined input/output modules. Every byte is
 * written even after a refused one. 0, or -1 when any byte write failed. */
///@{
CTLIO_API int DO_8(int slot, uint8_t value);
CTLIO_API int DO_16(int slot, uint32_t value);
CTLIO_API int DO_32(int slot, uint32_t value);
CTLIO_API int DIO_DO_8(int slot, uint8_t value);
CTLIO_API int DIO_DO_16(int slot, uint32_t value);
///@}

/** The outputs last written, as the slot driver reads them back (8, 16
 * or 32 channels, register 0 the lowest byte); 0 for a bad or closed slot. */
///@{
CTLIO_API uint32_t DO_8_RB(int slot);
CTLIO_API uint32_t DO_16_RB(int slot);
CTLIO_API uint32_t DO_32_RB(int slot);
CTLIO_API uint32_t DIO_DO_8_RB(int slot);
CTLIO_API uint32_t DIO_DO_16_RB(int slot);
///@}

/** Sets (state non-zero) or clears one output: a read-back, the bit
 * changed, the port written. 0, or -1 (nothing written when the read-back
 * fails). The bit number is taken modulo 32 (33 is bit 1); a bit then at
 * or above the port's width changes nothing. */
///@{
CTLIO_API int DO_8_BW(int slot, int bit, int state);
CTLIO_API int DO_16_BW(int slot, int bit, int state);
CTLIO_API int DO_32_BW(int slot, int bit, int state);
CTLIO_API int DIO_DO_8_BW(int slot, int bit, int state);
CTLIO_API int DIO_DO_16_BW(int slot, int bit, int state);
///@}

/** The inputs of 8, 16 or 32 channels (registers 1 to 4, register 1 the
 * lowest byte), as the module presents them; 0 for a bad or closed slot. */
///@{
CTLIO_API uint32_t DI_8(int slot);
CTLIO_API uint32_t DI_16(int slot);
CTLIO_API uint32_t DI_32(int slot);
CTLIO_API uint32_t DIO_DI_8(int slot);
CTLIO_API uint32_t DIO_DI_16(int slot);
///@}

/** One input of an 8, 16 or 32-channel port: 0 or 1. The bit number is
 * taken modulo 32; a bit then at or above the port's width reads 0. */
///@{
CTLIO_API int DI_8_BW(int slot, int bit);
CTLIO_API int DI_16_BW(int slot, int bit);
CTLIO_API int DI_32_BW(int slot, int bit);
///@}

/** Reads the inputs with the width and polarity the module ID implies; 0
 * when the ID or an input register cannot be read (never its complement). */
CTLIO_API uint32_t ReadDI(int slot);

/** Universal module: one configuration bit per channel. The
 * configuration functions give 0, or -1 for a slot outside 0 to 8 or a
 * refused register write (the configuration kept is then the previous one).
 * UDIO_ReadConfig_16 gives the configuration last written. */
///@{
CTLIO_API int UDIO_WriteConfig_16(int slot, uint16_t config);
CTLIO_API int UDIO_ReadConfig_16(int slot);
///@}
/** Writes the 16 outputs, as DO_16. */
CTLIO_API int UDIO_DO16(int slot, uint16_t value);
/** The 16 input channels; -1 for a slot outside 0 to 8. */
CTLIO_API int UDIO_DI16(int slot);

#ifdef __cplusplus
}
#endif

#endif
