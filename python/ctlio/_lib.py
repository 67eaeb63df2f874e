"""The cffi handle on libctlio.so.1.

The library is found the way the dynamic loader finds it: under ctlio-sim,
whose library path puts the simulator's libctlio.so.1 first, that is the
virtual controller; elsewhere it is the controller build. CTLIO_LIBRARY
names another file.
"""
import os

import cffi

try:
    from ._cdefs import CDEFS
except ImportError:  # a source checkout: read the headers beside it
    from . import _headers

    _include = os.environ.get("CTLIO_INCLUDE_DIR") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "include")
    CDEFS = _headers.declarations(_include)

ffi = cffi.FFI()
ffi.cdef(CDEFS)

_path = os.environ.get("CTLIO_LIBRARY") or "libctlio.so.1"
try:
    lib = ffi.dlopen(_path)
except OSError as e:
    raise ImportError("cannot load %s: %s (run under ctlio-sim for the virtual controller)"
                      % (_path, e)) from e

# Whether this process runs on the virtual controller.
SIMULATED = bool(os.environ.get("CTLIO_SIM_RACK"))
