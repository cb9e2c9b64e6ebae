"""Kelp packages from Python, over the kelp shared library (libkelp.so.4, kelp.dll) and ctypes.

    import kelp
    kelp.pack("assets", "game.bin", jobs=4)
    with kelp.open("game.bin") as package:
        for entry in package:
            print(entry.kind, entry.size, entry.path)
        data = package.read("data/po/fr.po")
        package.extract("out")
    with kelp.Writer("extra.bin") as writer:
        writer.add_bytes(b"level = 1\\n", "maps", "one.ini")

The library is KELP_LIBRARY when that names one, else libkelp.so.4 as the system finds it (on
Windows kelp.dll beside this package, else on PATH); it is loaded on first use, and one whose
major version is not 4 is refused with LibraryError.

Threads: ctypes releases the GIL during every library call, and one Package may be read by
many threads at once; close() waits for the reads in progress. A Writer is used by one
thread at a time."""

from . import _capi
from .errors import (ArgumentError, BadPassword, DamagedError, Error, ExtractError,
                     FormatError, LibraryError, NoEntry, NoMemory, OpenError, PackError,
                     RefusedEntry, Stopped, TooLargeError, UnstorableName, WriteError)
from .pack import Writer, pack
from .package import Entry, EntryFile, Package, Problems, needs_password, open, open_bytes

__version__ = "4.2.0"


def library_version():
    """The loaded library's version as (major, minor, patch)."""
    version = _capi.lib().kelp_version()
    return version // 10000, version // 100 % 100, version % 100


def library_path():
    """The path or name the library was loaded from."""
    return _capi.library_path()


__all__ = [
    "ArgumentError", "BadPassword", "DamagedError", "Entry", "EntryFile", "Error",
    "ExtractError", "FormatError", "LibraryError", "NoEntry", "NoMemory", "OpenError",
    "Package", "PackError", "Problems", "RefusedEntry", "Stopped", "TooLargeError",
    "UnstorableName", "WriteError", "Writer", "library_path", "library_version",
    "needs_password", "open", "open_bytes", "pack",
]
