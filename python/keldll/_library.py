"""Finding libKelDll and declaring the entry points this package calls.

The library is looked for, in this order: a ``libKelDll.so.1`` (or ``libKelDll.so``) in this
package's own folder; the file that the environment variable ``KELDLL_LIBRARY`` names; and the
system's library path (``LD_LIBRARY_PATH``, the linker cache, the default folders). It is loaded
once, on first use, so that importing the package needs no library.
"""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path

_NAMES = ("libKelDll.so.1", "libKelDll.so")

_u32 = ctypes.c_uint32
_p_u32 = ctypes.POINTER(ctypes.c_uint32)
_handle = ctypes.c_void_p
_buffer = ctypes.c_void_p

# Entry point: (result type, argument types). Every one but KEL_GetVersion returns a status.
_PROTOTYPES: dict[str, tuple[object, list[object]]] = {
    "KEL_GetVersion": (None, [_p_u32, _p_u32]),
    "KEL_EnumerateDevices": (_u32, [_p_u32]),
    "KEL_GetDeviceInfo": (_u32, [_u32, _p_u32, ctypes.c_char_p]),
    "KEL_OpenDevice": (_u32, [_u32, ctypes.POINTER(ctypes.c_void_p)]),
    "KEL_InitDevice": (_u32, [_handle]),
    "KEL_Start": (_u32, [_handle, _u32, _u32, _u32, _u32]),
    "KEL_Stop": (_u32, [_handle]),
    "KEL_CloseDevice": (_u32, [_handle]),
    "KEL_SetNotificationEvent": (_u32, [_handle, _u32, ctypes.c_ssize_t]),
    "KEL_SetupStaticChannel": (_u32, [_handle, _u32, _u32, _buffer, _u32]),
    "KEL_SetupExtendedDynamicChannel": (_u32, [_handle, _u32, _u32, _u32, _buffer]),
    "KEL_AttachSubChannelBuffer": (_u32, [_handle, _u32, _u32, _u32, _buffer]),
    "KEL_DetachSubChannelBuffers": (_u32, [_handle, _u32]),
    "KEL_RefreshChannel": (_u32, [_handle, _u32]),
    "KEL_GetPosition": (_u32, [_handle, _u32, _p_u32]),
    "KEL_ReadStatic": (_u32, [_handle, _u32, _u32, _buffer, _p_u32]),
    "KEL_WriteCommand": (_u32, [_handle, _u32, _u32, _buffer, _u32, _buffer, _p_u32, _u32]),
}

_lock = threading.Lock()
_library: ctypes.CDLL | None = None


def _load() -> ctypes.CDLL:
    here = Path(__file__).resolve().parent
    for name in _NAMES:
        if (here / name).is_file():
            return ctypes.CDLL(str(here / name))
    named = os.environ.get("KELDLL_LIBRARY")
    if named:
        return ctypes.CDLL(named)
    failures = []
    for name in _NAMES:
        try:
            return ctypes.CDLL(name)
        except OSError as error:
            failures.append(str(error))
    raise OSError("libKelDll not found beside the keldll package, by KELDLL_LIBRARY or on the "
                  "library path: " + "; ".join(failures))


def library() -> ctypes.CDLL:
    """The loaded library with its prototypes declared; loads it on the first call."""
    global _library
    with _lock:
        if _library is None:
            loaded = _load()
            for name, (result, arguments) in _PROTOTYPES.items():
                function = getattr(loaded, name)
                function.restype = result
                function.argtypes = arguments
            _library = loaded
        return _library
