"""Python access to the Ostrel multi-channel measuring systems through libKelDll.

    import keldll

    for device in keldll.enumerate():
        print(device.index, device.bus, device.unique_id)
    with keldll.open(0) as dev:
        dev.start(period_ms=1)
        print(list(dev.static(0x40)))
        print(dev.command(0x05, "#1#"))
        recording = dev.record(probes=[1, 2, 3], values=10000, period="1ms")

Library failures raise KelError with the status name; see README.md beside this package.
"""

from __future__ import annotations

import ctypes
from dataclasses import dataclass

from ._device import CommandError, Device
from ._library import library
from ._status import KelError, check, status_name

__all__ = ["CommandError", "Device", "DeviceInfo", "KelError", "enumerate", "open",
           "status_name", "version"]
__version__ = "1.20.0"

_BUSES = {1: "xport", 2: "ftdi"}


@dataclass(frozen=True)
class DeviceInfo:
    """A device the last enumeration found: its index for open(), its link ("xport" or
    "ftdi") and its unique id (e.g. "XPORT_127.000.000.001:10001")."""

    index: int
    bus: str
    unique_id: str


def version() -> tuple[str, str]:
    """The interface's and the library's versions, e.g. ("1.2", "1.20")."""
    api, dll = ctypes.c_uint32(0), ctypes.c_uint32(0)
    library().KEL_GetVersion(ctypes.byref(api), ctypes.byref(dll))
    return _version_text(api.value), _version_text(dll.value)


def _version_text(version: int) -> str:
    return f"{version >> 16}.{version & 0xFFFF}"


def enumerate() -> list[DeviceInfo]:  # noqa: A001 - the package's own verb
    """Looks for devices on every link switched on in Kel.cfg and describes them."""
    lib = library()
    count = ctypes.c_uint32(0)
    check("KEL_EnumerateDevices", lib.KEL_EnumerateDevices(ctypes.byref(count)))
    devices = []
    for index in range(count.value):
        bus = ctypes.c_uint32(0)
        unique_id = ctypes.create_string_buffer(80)
        check("KEL_GetDeviceInfo", lib.KEL_GetDeviceInfo(index, ctypes.byref(bus), unique_id))
        devices.append(DeviceInfo(index, _BUSES.get(bus.value, str(bus.value)),
                                  unique_id.value.decode("latin-1")))
    return devices


def open(index: int) -> Device:  # noqa: A001 - keldll.open(i) reads as it should
    """Opens device `index` of the last enumeration; use it with ``with``."""
    return Device(index)
