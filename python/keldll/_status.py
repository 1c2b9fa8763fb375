"""The library's status codes and the exception that carries a failing one."""

from __future__ import annotations

SUCCESS = 0x00000000
KEL_STATUS_FAILED = 0xF0000001

STATUS_NAMES: dict[int, str] = {
    0x00000000: "KEL_STATUS_SUCCESS",
    0xF0000001: "KEL_STATUS_FAILED",
    0xF0000002: "KEL_STATUS_INVALID_HANDLE",
    0xF0000003: "KEL_STATUS_INVALID_PARAMS",
    0xF0000004: "KEL_STATUS_NO_RESOURCES",
    0xF0000005: "KEL_STATUS_NO_DEVICES",
    0xF0000006: "KEL_STATUS_NOT_INITIALIZED",
    0xF0000007: "KEL_STATUS_ALREADY_INITIALIZED",
    0xF0000008: "KEL_STATUS_INVALID_OBJECT_TYPE",
    0xF0000009: "KEL_STATUS_INVALID_CHANNEL_TYPE",
    0xF0000010: "KEL_STATUS_DEVICE_DISCONNECTED",
    0xF0000100: "KEL_STATUS_FUNCTION_NOT_ALLOWED",
    0xF0000200: "KEL_STATUS_NO_DATA_AVAILABLE",
    0xF0000400: "KEL_STATUS_NO_MORE_DATA",
    0xF0000401: "KEL_STATUS_BUFFER_TO_SHORT",
}


def status_name(status: int) -> str:
    """The KEL_STATUS_* name of a status code, or its number in hex when it has none."""
    return STATUS_NAMES.get(status, f"0x{status:08X}")


class KelError(Exception):
    """A library call that failed.

    Attributes:
        function: the library function that reported the failure, e.g. ``"KEL_OpenDevice"``.
        status: the status code it returned.
        name: the status code's name, e.g. ``"KEL_STATUS_INVALID_PARAMS"``.
    """

    def __init__(self, function: str, status: int, detail: str = "") -> None:
        self.function = function
        self.status = status
        self.name = status_name(status)
        text = f"{function}: {self.name} (0x{status:08X})"
        super().__init__(f"{text}: {detail}" if detail else text)


def check(function: str, status: int) -> None:
    """Raises KelError unless `status` is KEL_STATUS_SUCCESS."""
    if status != SUCCESS:
        raise KelError(function, status)
