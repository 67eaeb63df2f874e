"""Slots and digital I/O on the demo rack."""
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


def test_every_export_is_callable_through_the_raw_layer():
    assert ctlio.ffi.string(ctlio.lib.GetSDKversion()) == b"0.8.13"
    assert ctlio.lib.Open_Slot(42) != 0
