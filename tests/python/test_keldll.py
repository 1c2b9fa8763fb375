"""The keldll package against the simulated measuring system (fixed static test values and
recordings whose values all exist at activation)."""

from __future__ import annotations

import os
import threading
from pathlib import Path

import pytest


def dynamic_value(probe: int, index: int) -> int:
    """Value `index` of probe `probe` in the simulator's recordings."""
    magnitude = probe * 10_000_000 + index
    return -magnitude if index % 2 else magnitude


def test_the_installed_package_is_the_one_imported(keldll):
    venv = os.environ.get("KELDLL_TEST_VENV")
    if venv is None:
        pytest.skip("not run from the installing test")
    assert Path(keldll.__file__).resolve().is_relative_to(Path(venv).resolve())


def test_enumerate_describes_the_simulated_module(keldll, simulator):
    (device,) = keldll.enumerate()
    assert device == keldll.DeviceInfo(0, "xport", f"XPORT_127.000.000.001:{simulator.port}")
    assert keldll.version() == ("1.2", "1.20")


def test_two_opens_share_one_handle_and_each_closes(keldll):
    with keldll.open(0) as first, keldll.open(0) as second:
        assert first.handle == second.handle
        second.close()
        first.start(period_ms=1)
        assert len(first.static(0x40)) == 48
    assert first.closed and second.closed


def test_static_values_are_the_devices(keldll):
    with keldll.open(0) as dev:
        dev.start(period_ms=1)
        values = dev.static(0x40)
        assert values.typecode == "i"
        assert list(values) == [(-p if p % 2 else p) * 1001 for p in range(1, 49)]


@pytest.mark.parametrize("opcode, text, reply", [
    (0x05, "#1#", "#Ostrel-Sim;V1.20;SIM-0001#"),
    (0x22, "#1;T2;T1#", "#5#"),
    (0x22, "#2;T1#", "#3#"),
])
def test_a_command_returns_the_reply_text(keldll, opcode, text, reply):
    with keldll.open(0) as dev:
        dev.start(period_ms=1)
        assert dev.command(opcode, text, timeout_ms=500) == reply


def test_outputs_come_back_as_inputs(keldll):
    outputs = b"\x05" + bytes(14) + b"\x80"  # outputs 1, 3 and 128
    with keldll.open(0) as dev:
        dev.start(period_ms=1)
        assert dev.inputs() == bytes(16)
        dev.set_outputs(outputs)
        # The replies already under way carry the old inputs.
        seen = [dev.inputs() for _ in range(3)]
        while seen[-1] != outputs and len(seen) < 1000:
            seen.append(dev.inputs())
        assert seen[-1] == outputs


def test_a_three_probe_recording_holds_every_value(keldll):
    reports = []
    with keldll.open(0) as dev:
        dev.start(period_ms=1)
        recording = dev.record(probes=[1, 2, 3], values=10000, period="1ms",
                               progress=lambda read, total: reports.append((read, total)),
                               timeout_s=120)
    assert list(recording) == [1, 2, 3]
    for probe, values in recording.items():
        assert values.typecode == "i" and len(values) == 10000
        wrong = [k for k, v in enumerate(values) if v != dynamic_value(probe, k)]
        assert wrong == [], f"T{probe}: {len(wrong)} values differ, the first at {wrong[:1]}"
    assert reports[-1] == (10000, 10000)
    assert [read for read, _ in reports] == sorted(read for read, _ in reports)


def test_a_failure_raises_kelerror_with_the_status_name(keldll):
    with pytest.raises(keldll.KelError) as raised:
        keldll.open(5)
    assert raised.value.name == "KEL_STATUS_INVALID_PARAMS"
    assert raised.value.status == 0xF0000003
    assert raised.value.function == "KEL_OpenDevice"
    assert "KEL_STATUS_INVALID_PARAMS" in str(raised.value)


def test_a_refused_recording_set_up_raises_commanderror(keldll):
    with keldll.open(0) as dev:
        dev.start(period_ms=1)
        with pytest.raises(keldll.CommandError) as raised:
            dev.record(probes=[1, 49], values=10)  # the module has 48 probes
    assert raised.value.opcode == 0x22 and raised.value.reply == "#5#"


def test_the_context_manager_closes_the_device_on_an_exception(keldll):
    from keldll._library import library

    with pytest.raises(RuntimeError, match="measurement script failed"):
        with keldll.open(0) as dev:
            dev.start(period_ms=1)
            raise RuntimeError("measurement script failed")
    assert dev.closed
    with pytest.raises(ValueError):
        dev.static(0x40)
    # The library knows the handle no more: its last open was given up.
    assert library().KEL_Stop(dev.handle) == 0xF0000002


def test_notifications_run_on_a_python_thread_of_the_package(keldll):
    called = threading.Event()
    threads = []

    def on_values() -> None:
        threads.append(threading.current_thread())
        called.set()

    with keldll.open(0) as dev:
        dev.start(period_ms=1)
        dev.static(0x40)
        dev.on_notify(0x40, on_values)
        assert called.wait(10)
    # A library thread entering Python would show as a dummy thread.
    assert threads[0].name.startswith("keldll-notify-")
    assert not isinstance(threads[0], threading._DummyThread)
