"""Slots, their registers and the parallel digital I/O modules."""
from dataclasses import dataclass

from ._lib import ffi, lib
from .errors import CtlioError, check

_EMPTY_ID = 0xFF  # an empty slot's bus floats high
_WIDTHS = (8, 16, 32)


@dataclass(frozen=True)
class ModuleInfo:
    slot: int
    id: int
    type: int
    model: str

    @property
    def present(self):
        return self.id != _EMPTY_ID


class Slot:
    """One slot (0 the backplane controller, 1 to 8 the I/O slots, 9 the
    system registers), opened for the life of the object or the ``with``
    block. A closed slot refuses every access with ValueError.

    >>> with Slot(2) as s:
    ...     s.write_outputs(0x1234, width=16)
    """

    def __init__(self, number):
        if not 0 <= number <= 9:
            raise ValueError("slot %d: slots are 0 to 9" % number)
        self.number = number
        r = lib.Open_Slot(number)
        if r != 0:
            raise CtlioError("Open_Slot", r, "bad slot or the device cannot be opened")
        self._open = True

    def _slot(self):
        if not self._open:
            raise ValueError("slot %d is closed" % self.number)
        return self.number

    def close(self):
        if self._open:
            self._open = False
            check("Close_Slot", lib.Close_Slot(self.number))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # Registers: every access is one request. The library reads 0 when a
    # request fails; a failed write raises.
    def read_byte(self, offset):
        return lib.inb(self._slot(), offset)

    def write_byte(self, offset, value):
        check("outb", lib.outb(self._slot(), offset, value))

    def read_word(self, offset):
        return lib.inw(self._slot(), offset)

    def write_word(self, offset, value):
        check("outw", lib.outw(self._slot(), offset, value))

    def info(self):
        """What the module's ID byte says."""
        module_id = lib.inb(self._slot(), 0)
        module_type = lib.GetModuleType(self.number)
        if module_id == _EMPTY_ID:
            return ModuleInfo(self.number, module_id, 0, "empty")
        if module_type == 0:
            return ModuleInfo(self.number, module_id, 0, "unknown 0x%02X" % module_id)
        name = ffi.new("char[18]")
        lib.GetExactlyNameOfModule(self.number, name)
        return ModuleInfo(self.number, module_id, module_type, ffi.string(name).decode("ascii", "replace"))

    # Digital I/O, lowest channels in the lowest register. Values and bit
    # numbers outside the port are refused here: the library drops high
    # value bits and takes bit numbers modulo 32, which would reach another
    # channel.
    def read_inputs(self, width=16):
        return {8: lib.DI_8, 16: lib.DI_16, 32: lib.DI_32}[_width(width)](self._slot())

    def read_input(self, bit, width=16):
        f = {8: lib.DI_8_BW, 16: lib.DI_16_BW, 32: lib.DI_32_BW}[_width(width)]
        return f(self._slot(), _bit(bit, width))

    def write_outputs(self, value, width=16):
        f = {8: lib.DO_8, 16: lib.DO_16, 32: lib.DO_32}[_width(width)]
        if not 0 <= value < 1 << width:
            raise ValueError("value %r does not fit %d outputs" % (value, width))
        check("DO_%d" % width, f(self._slot(), value))

    def read_outputs(self, width=16):
        """The outputs as the slot driver reads them back."""
        return {8: lib.DO_8_RB, 16: lib.DO_16_RB, 32: lib.DO_32_RB}[_width(width)](self._slot())

    def write_output(self, bit, on, width=16):
        f = {8: lib.DO_8_BW, 16: lib.DO_16_BW, 32: lib.DO_32_BW}[_width(width)]
        check("DO_%d_BW" % width, f(self._slot(), _bit(bit, width), 1 if on else 0))


def _width(width):
    if width not in _WIDTHS:
        raise ValueError("width %r: 8, 16 or 32" % (width,))
    return width


def _bit(bit, width):
    if not 0 <= bit < width:
        raise ValueError("bit %r: 0 to %d" % (bit, width - 1))
    return bit


def list_slots():
    """Every I/O slot (1 to 8) and what it holds; a slot whose device
    cannot be opened is left out."""
    found = []
    for n in range(1, 9):
        try:
            with Slot(n) as s:
                found.append(s.info())
        except CtlioError:
            continue
    return found
