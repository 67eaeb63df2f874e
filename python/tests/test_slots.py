"""Slots and digital I/O on the demo rack."""
import glob
import os
import re

import pytest

import ctlio


def test_slot_listing_names_the_demo_modules():
    found = {m.slot: m.model for m in ctlio.list_slots()}
    assert found[1] == "5057"
    assert found[2] == "5070"
    assert found[4] == "5099"


@pytest.mark.parametrize("width,value", [(8, 0xA5), (16, 0x8001), (32, 0x80000001)])
def test_outputs_read_back_what_was_written(width, value):
    with ctlio.Slot(2) as s:
        s.write_outputs(value, width=width)
        assert s.read_outputs(width=width) == value


def test_single_output_bits_change_only_themselves():
    with ctlio.Slot(2) as s:
        s.write_outputs(0x0000, width=16)
        s.write_output(3, True)
        s.write_output(15, True)
        s.write_output(3, False)
        assert s.read_outputs(width=16) == 0x8000


def test_inputs_are_the_racks():
    with ctlio.Slot(1) as s:
        assert s.read_inputs(width=16) == 0x00A5
        assert s.read_input(0) == 1 and s.read_input(1) == 0


def test_bad_slot_and_width_are_refused():
    with pytest.raises(ValueError):
        ctlio.Slot(12)
    with ctlio.Slot(2) as s, pytest.raises(ValueError):
        s.read_inputs(width=12)


@pytest.mark.parametrize("width,bit", [(8, 8), (16, 16), (16, 33), (16, -1), (32, 32)])
def test_bits_outside_the_port_are_refused_not_wrapped(width, bit):
    # The library takes bit numbers modulo 32: bit 33 would be channel 1.
    with ctlio.Slot(2) as s:
        s.write_outputs(0, width=width)
        with pytest.raises(ValueError):
            s.write_output(bit, True, width=width)
        with pytest.raises(ValueError):
            s.read_input(bit, width=width)
        assert s.read_outputs(width=width) == 0


@pytest.mark.parametrize("width,value", [(8, 0x100), (16, 0x10001), (32, 1 << 32), (16, -1)])
def test_values_wider_than_the_port_are_refused_not_cut(width, value):
    with ctlio.Slot(2) as s:
        s.write_outputs(0, width=width)
        with pytest.raises(ValueError):
            s.write_outputs(value, width=width)
        assert s.read_outputs(width=width) == 0


def test_a_closed_slot_refuses_access():
    s = ctlio.Slot(2)
    s.close()
    for call in (lambda: s.read_byte(0), lambda: s.read_inputs(), lambda: s.write_outputs(1),
                 lambda: s.info()):
        with pytest.raises(ValueError):
            call()


def test_a_with_block_closes_its_slot_on_an_exception():
    with pytest.raises(RuntimeError):
        with ctlio.Slot(2) as s:
            raise RuntimeError("inside")
    assert not s._open
    assert ctlio.lib.Close_Slot(2) == -1  # already closed by the block


def test_every_export_is_callable_through_the_raw_layer():
    include = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "include")
    # Every header, whether or not the umbrella header names it.
    names = [m.group(1) for h in sorted(glob.glob(os.path.join(include, "ctlio", "*.h")))
             for m in re.finditer(r"^CTLIO_API[^(\[;]*[ *]([A-Za-z_]\w*) *[(\[;]", open(h).read(), re.M)]
    assert len(names) > 1000
    missing = []
    for name in names:
        try:
            getattr(ctlio.lib, name)
        except AttributeError:
            missing.append(name)
    assert missing == []
    assert ctlio.ffi.string(ctlio.lib.GetSDKversion()) == b"0.8.13"
    assert ctlio.lib.Open_Slot(42) != 0
