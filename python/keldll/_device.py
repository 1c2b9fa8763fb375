"""An open device: its exchange, static values, commands, digital I/O and recordings."""

from __future__ import annotations

import ctypes
import re
import sys
import threading
import time
from array import array
from typing import Callable, Iterable

from ._library import library
from ._notifier import Notifier
from ._status import KEL_STATUS_FAILED, KelError, check

DEVICE = 0xFFFFFFFF  # the notification key of the device itself (KEL_OPCODE_DEVICE)

Progress = Callable[[int, int], None]


class CommandError(Exception):
    """The device refused a text command: its reply was not "#0#".

    Attributes: opcode, command (the text sent) and reply (the device's answer, e.g. "#5#").
    """

    def __init__(self, opcode: int, command: str, reply: str) -> None:
        self.opcode = opcode
        self.command = command
        self.reply = reply
        super().__init__(f"opcode 0x{opcode:02X} {command!r}: the device answered {reply!r}")


class _StaticChannel:
    """A static channel of ours: the outgoing block the library reads again on each refresh."""

    def __init__(self, request: bytes, size: int, baseline: int) -> None:
        self.request = ctypes.create_string_buffer(request, len(request))
        self.size = size
        self.baseline = baseline  # signals of the channel's event before it was set up


class _DeviceState:
    """What all opens of one device share: the handle, the notifier and our static channels."""

    def __init__(self, handle: int) -> None:
        self.handle = handle
        self.opens = 0
        self.notifier = Notifier(f"keldll-notify-{handle:x}")
        self.statics: dict[int, _StaticChannel] = {}
        self.events: set[int] = set()

    def set_event(self, key: int) -> None:
        fd = self.notifier.event(key)
        check("KEL_SetNotificationEvent", library().KEL_SetNotificationEvent(self.handle, key, fd))
        self.events.add(key)

    def release(self) -> None:
        """Takes back from the library every event and block of ours, before the last close."""
        lib = library()
        for key in self.events:
            lib.KEL_SetNotificationEvent(self.handle, key, 0)
        for opcode in self.statics:
            lib.KEL_SetupStaticChannel(self.handle, opcode, 0, None, 0)
        self.statics.clear()


_states_lock = threading.Lock()
_states: dict[int, _DeviceState] = {}


def open_handle(index: int) -> tuple[int, _DeviceState]:
    """Opens device `index` and returns its handle with the state shared by its opens."""
    handle = ctypes.c_void_p()
    check("KEL_OpenDevice", library().KEL_OpenDevice(index, ctypes.byref(handle)))
    assert handle.value is not None
    with _states_lock:
        state = _states.get(handle.value)
        if state is None:
            state = _states[handle.value] = _DeviceState(handle.value)
        state.opens += 1
    return handle.value, state


def _period_text(period: float | str) -> str:
    """A trigger period in the device's form: milliseconds, "." as decimal separator."""
    if isinstance(period, str):
        match = re.fullmatch(r"\s*(\d*\.?\d+)\s*(us|ms|s)\s*", period)
        if match is None:
            raise ValueError(f"period {period!r}: a number with us, ms or s")
        scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[match.group(2)]
        milliseconds = float(match.group(1)) * scale
    else:
        milliseconds = float(period)
    text = f"{milliseconds:.6f}".rstrip("0").rstrip(".")
    if not milliseconds > 0 or text == "0":
        raise ValueError(f"period {period!r}: must be positive and at least 1 ns")
    return text


def _as_values(block: bytes) -> array:
    """32-bit signed little-endian values as an array('i')."""
    values = array("i")
    values.frombytes(block[: len(block) - len(block) % 4])
    if sys.byteorder == "big":
        values.byteswap()
    return values


class Device:
    """An open device; made by keldll.open(). Use it as a context manager or call close().

    All opens of one device in a process share its handle, its channels and its notifier.
    A Device is meant for one thread at a time; callbacks run on the device's notifier thread.
    """

    def __init__(self, index: int) -> None:
        self.index = index
        self._handle, self._state = open_handle(index)
        self._closed = False

    @property
    def handle(self) -> int:
        """The library's handle, the same for every open of this device."""
        return self._handle

    @property
    def closed(self) -> bool:
        return self._closed

    def __enter__(self) -> Device:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._closed else "open"
        return f"<keldll.Device {self.index} handle 0x{self._handle:x} {state}>"

    def close(self) -> None:
        """Gives up this open; the last open of a device stops its exchange. Closing twice is
        harmless."""
        if self._closed:
            return
        self._closed = True
        with _states_lock:
            self._state.opens -= 1
            last = self._state.opens == 0
            if last:
                del _states[self._handle]
        if last:
            self._state.release()
        try:
            status = library().KEL_CloseDevice(self._handle)
            # KEL_STATUS_FAILED: this open is given up and others remain.
            if status != KEL_STATUS_FAILED:
                check("KEL_CloseDevice", status)
        finally:
            if last:
                self._state.notifier.close()

    def _check_open(self) -> int:
        if self._closed:
            raise ValueError("the device is closed")
        return self._handle

    def init(self) -> None:
        """Initialises the device (KEL_InitDevice)."""
        check("KEL_InitDevice", library().KEL_InitDevice(self._check_open()))

    def start(self, period_ms: int = 1, disconnect_timeout_ms: int = 500, retries: int = 10,
              response_timeout_ms: int = 75) -> None:
        """Starts the cyclic exchange: one frame every `period_ms` (0: as fast as replies come),
        each retried `retries` times after `response_timeout_ms`; the device counts as gone after
        `disconnect_timeout_ms` without a reply."""
        check("KEL_Start", library().KEL_Start(self._check_open(), period_ms,
                                               disconnect_timeout_ms, retries,
                                               response_timeout_ms))

    def stop(self) -> None:
        """Stops the cyclic exchange."""
        check("KEL_Stop", library().KEL_Stop(self._check_open()))

    def command(self, opcode: int, text: str, timeout_ms: int = 500,
                reply_size: int = 1500) -> str:
        """Sends a text command (e.g. ``"#1#"``) on channel `opcode` and returns the reply text.
        The exchange must be running."""
        handle = self._check_open()
        request = text.encode("latin-1")
        reply = ctypes.create_string_buffer(reply_size)
        received = ctypes.c_uint32(0)
        check("KEL_WriteCommand", library().KEL_WriteCommand(
            handle, opcode, len(request), request, reply_size, reply, ctypes.byref(received),
            timeout_ms))
        return reply.raw[: min(received.value, reply_size)].decode("latin-1")

    def _command_accepted(self, opcode: int, text: str, timeout_ms: int) -> None:
        reply = self.command(opcode, text, timeout_ms)
        if reply != "#0#":
            raise CommandError(opcode, text, reply)

    def _static_channel(self, opcode: int, request: bytes, size: int) -> _StaticChannel:
        handle = self._check_open()
        channel = self._state.statics.get(opcode)
        if channel is not None and channel.size == size and len(channel.request) == len(request):
            if channel.request.raw != request:
                ctypes.memmove(channel.request, request, len(request))
                check("KEL_RefreshChannel", library().KEL_RefreshChannel(handle, opcode))
            return channel
        self._state.notifier.event(opcode)
        channel = _StaticChannel(request, size, self._state.notifier.count(opcode))
        check("KEL_SetupStaticChannel", library().KEL_SetupStaticChannel(
            handle, opcode, len(request), channel.request, size))
        self._state.statics[opcode] = channel
        self._state.set_event(opcode)
        return channel

    def static_bytes(self, opcode: int, request: bytes = b"\x00", size: int = 1024,
                     timeout_ms: int = 5000, fresh: bool = False) -> bytes:
        """The block of static channel `opcode` as the last reply brought it.

        The channel is set up on first use with `request` as its outgoing block and room for
        `size` bytes; a later call with another request of the same length sends that instead.
        Waits for the channel's first reply, or with `fresh` for a reply after this call; raises
        TimeoutError when none comes within `timeout_ms`. The exchange must be running.
        """
        channel = self._static_channel(opcode, request, size)
        notifier = self._state.notifier
        seen = notifier.count(opcode) if fresh else channel.baseline
        if not notifier.wait(opcode, seen, timeout_ms / 1000):
            raise TimeoutError(f"no reply on channel 0x{opcode:02X} within {timeout_ms} ms")
        block = ctypes.create_string_buffer(size)
        count = ctypes.c_uint32(0)
        check("KEL_ReadStatic", library().KEL_ReadStatic(self._handle, opcode, size, block,
                                                         ctypes.byref(count)))
        return block.raw[: min(count.value, size)]

    def static(self, opcode: int = 0x40, request: bytes = b"\x00", timeout_ms: int = 5000,
               fresh: bool = False) -> array:
        """The static values of channel `opcode` (0x40: one 32-bit value per probe, 48 by
        default) as an array('i'); see static_bytes."""
        return _as_values(self.static_bytes(opcode, request, timeout_ms=timeout_ms, fresh=fresh))

    def set_outputs(self, outputs: bytes) -> None:
        """Sets the digital outputs 1..128: 16 bytes, output 1 in bit 0 of the first."""
        if len(outputs) != 16:
            raise ValueError("outputs: 16 bytes for outputs 1..128")
        self._static_channel(0x42, bytes(outputs), 64)

    def inputs(self, timeout_ms: int = 5000) -> bytes:
        """The digital inputs 1..128 (16 bytes, input 1 in bit 0 of the first) of a reply that
        comes after this call. The outputs are those of the last set_outputs (all off at
        first)."""
        channel = self._state.statics.get(0x42)
        request = channel.request.raw if channel is not None else bytes(16)
        return self.static_bytes(0x42, request, 64, timeout_ms, fresh=True)[16:32]

    def on_notify(self, opcode: int | None, callback: Callable[[], None]) -> None:
        """Runs `callback()` on the device's notifier thread after each notification of channel
        `opcode` (None: the device itself). The channel must exist. A callback may call the
        device but must not wait for a notification."""
        self._check_open()
        key = DEVICE if opcode is None else opcode
        self._state.set_event(key)
        self._state.notifier.subscribe(key, callback)

    def record(self, probes: Iterable[int], values: int, period: float | str = "1ms", *,
               progress: Progress | None = None, timeout_s: float | None = None,
               command_timeout_ms: int = 2000) -> dict[int, array]:
        """Records `values` values of each probe, one every `period` (milliseconds, or text
        such as "1ms", "100us", "0.5s"), and returns them per probe number as array('i').

        The exchange must be running. `progress(values_read, values)` is called on this thread
        about ten times a second and at the end. Raises TimeoutError after `timeout_s` (default:
        no limit) and CommandError when the device refuses the set-up; the recording is then
        stopped on the device.
        """
        handle = self._check_open()
        numbers = list(probes)
        if not numbers or numbers != sorted(set(numbers)) or not 1 <= numbers[0] <= numbers[-1] <= 256:
            raise ValueError("probes: ascending probe numbers from 1 to 256")
        if not 1 <= values <= 10_000_000:
            raise ValueError("values: 1 to 10000000 per probe")
        trigger = f"#1;T;*;1;{_period_text(period)};*;*#"
        for opcode, text in ((0x22, "#1;" + ";".join(f"T{p}" for p in numbers) + "#"),
                             (0x32, "#1#"), (0x30, trigger), (0x50, f"#1;1;1;{values}#")):
            self._command_accepted(opcode, text, command_timeout_ms)
        buffers = {p: array("i", bytes(4 * values)) for p in numbers}
        try:
            self._attach(handle, list(buffers.values()))
            self._command_accepted(0x31, "#1#", command_timeout_ms)
            self._await_full(handle, values, progress, timeout_s)
        except BaseException:
            self._stop_recording(command_timeout_ms)
            raise
        finally:
            library().KEL_SetNotificationEvent(handle, 0x60, 0)
            self._state.events.discard(0x60)
            library().KEL_DetachSubChannelBuffers(handle, 0x60)
        if sys.byteorder == "big":
            for buffer in buffers.values():
                buffer.byteswap()
        return buffers

    _dummy_request = ctypes.create_string_buffer(1)

    def _attach(self, handle: int, buffers: list[array]) -> None:
        lib = library()
        check("KEL_SetupExtendedDynamicChannel", lib.KEL_SetupExtendedDynamicChannel(
            handle, 0x60, len(buffers), 1, self._dummy_request))
        for sub, buffer in enumerate(buffers):
            address, count = buffer.buffer_info()
            check("KEL_AttachSubChannelBuffer",
                  lib.KEL_AttachSubChannelBuffer(handle, 0x60, sub, count * 4, address))
        self._state.set_event(0x60)

    def _await_full(self, handle: int, values: int, progress: Progress | None,
                    timeout_s: float | None) -> None:
        notifier = self._state.notifier
        deadline = None if timeout_s is None else time.monotonic() + timeout_s
        position = ctypes.c_uint32(0)
        while True:
            seen = notifier.count(0x60)
            check("KEL_GetPosition", library().KEL_GetPosition(handle, 0x60,
                                                               ctypes.byref(position)))
            read = position.value // 4
            if progress is not None:
                progress(read, values)
            if read >= values:
                return
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                raise TimeoutError(f"{read} of {values} values within {timeout_s} s")
            step = 0.1 if progress is not None else None
            notifier.wait(0x60, seen, step if left is None else min(left, step or left))

    def _stop_recording(self, timeout_ms: int) -> None:
        try:
            self.command(0x50, "#1;1;0;*#", timeout_ms)
        except KelError:
            pass  # the device is gone or not running: nothing is recording there either
