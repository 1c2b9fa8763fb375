"""The Python side of the library's notifications.

The library signals an eventfd per channel; one Python thread per open device waits on all of
them and counts the signals, wakes the waiters and runs the caller's callbacks. No library thread
ever enters Python, so none holds the interpreter lock while the library waits for it, and a
callback may call the device freely.
"""

from __future__ import annotations

import os
import select
import sys
import threading
import traceback
from typing import Callable

Callback = Callable[[], None]


class _Source:
    """One eventfd that the library signals, with the number of signals seen so far."""

    def __init__(self) -> None:
        self.fd = os.eventfd(0, os.EFD_NONBLOCK | os.EFD_CLOEXEC)
        self.count = 0
        self.callbacks: list[Callback] = []


class Notifier:
    """Waits on the notification events of one device on a thread of its own."""

    def __init__(self, name: str) -> None:
        self._wake = os.eventfd(0, os.EFD_NONBLOCK | os.EFD_CLOEXEC)
        self._changed = threading.Condition()
        self._sources: dict[int, _Source] = {}
        self._closing = False
        self._thread = threading.Thread(target=self._run, name=name, daemon=True)
        self._thread.start()

    def event(self, key: int) -> int:
        """The eventfd of `key` (a channel number or the device), made on first use."""
        with self._changed:
            source = self._sources.get(key)
            if source is None:
                source = self._sources[key] = _Source()
                os.eventfd_write(self._wake, 1)
            return source.fd

    def count(self, key: int) -> int:
        """How many signals of `key` have come so far."""
        with self._changed:
            return self._sources[key].count

    def subscribe(self, key: int, callback: Callback) -> None:
        """Runs `callback` on the notifier's thread after each signal of `key`."""
        self.event(key)
        with self._changed:
            self._sources[key].callbacks.append(callback)

    def wait(self, key: int, seen: int, timeout_s: float | None) -> bool:
        """Waits until `key` has had more signals than `seen`; False when the time ran out."""
        with self._changed:
            source = self._sources[key]
            if source.count <= seen and threading.current_thread() is self._thread:
                raise RuntimeError("a notification callback cannot wait for a notification: "
                                   "it runs on the thread that delivers them")
            self._changed.wait_for(lambda: source.count > seen or self._closing, timeout_s)
            return source.count > seen

    def close(self) -> None:
        """Ends the thread and closes the events; the library must no longer signal them."""
        with self._changed:
            self._closing = True
            self._changed.notify_all()
        os.eventfd_write(self._wake, 1)
        if threading.current_thread() is not self._thread:
            self._thread.join()
        for source in self._sources.values():
            os.close(source.fd)
        os.close(self._wake)

    def _run(self) -> None:
        poller = select.poll()
        poller.register(self._wake, select.POLLIN)
        watched: set[int] = set()
        while True:
            with self._changed:
                if self._closing:
                    return
                for source in self._sources.values():
                    if source.fd not in watched:
                        poller.register(source.fd, select.POLLIN)
                        watched.add(source.fd)
            ready = {fd for fd, _ in poller.poll()}
            if self._wake in ready:
                self._drain(self._wake)
            self._deliver(ready)

    def _deliver(self, ready: set[int]) -> None:
        due: list[Callback] = []
        with self._changed:
            for source in self._sources.values():
                if source.fd in ready and self._drain(source.fd):
                    source.count += 1
                    due.extend(source.callbacks)
            self._changed.notify_all()
        for callback in due:
            try:
                callback()
            except Exception:  # a caller's fault must not end the delivery of the others
                traceback.print_exc(file=sys.stderr)

    @staticmethod
    def _drain(fd: int) -> bool:
        try:
            os.eventfd_read(fd)
            return True
        except BlockingIOError:
            return False
