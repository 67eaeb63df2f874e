"""Python bindings of the ctlio I/O library.

``ctlio.lib`` and ``ctlio.ffi`` reach every exported C function and table
(declared from the library's own headers); the classes here wrap the main
families in Python terms:

- :class:`Slot`, :func:`list_slots`: slots, registers, digital I/O;
- :class:`ComPort`, :class:`RemoteModule`: COM ports and remote modules;
- :class:`modbus.TcpClient`, :class:`modbus.RtuClient`, :class:`modbus.TcpServer`;
- :class:`AnalogInput`, :class:`AnalogOutput`, :class:`Counter`.

Failures raise :class:`CtlioError`, which carries the C function, its
result code and the code's meaning. Under ``ctlio-sim`` the same code runs on
the virtual controller.
"""
from ._lib import SIMULATED, ffi, lib
from ._version import __version__
from . import modbus
from .errors import CtlioError
from .modules import AnalogInput, AnalogOutput, Counter
from .serial import ComPort, RemoteModule
from .slots import ModuleInfo, Slot, list_slots

__all__ = ["lib", "ffi", "SIMULATED", "__version__", "modbus", "CtlioError", "Slot", "ModuleInfo",
           "list_slots", "ComPort", "RemoteModule", "AnalogInput", "AnalogOutput", "Counter"]
