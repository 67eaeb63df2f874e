"""The Python layer runs under ctlio-sim on the demo rack (see
tests/CMakeLists.txt); outside it the tests are skipped."""
import os
import socket

import pytest

if not os.environ.get("CTLIO_SIM_RACK"):
    pytest.skip("run under ctlio-sim (make test does)", allow_module_level=True)


@pytest.fixture
def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
