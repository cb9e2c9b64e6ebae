"""The kelp shared library seen through ctypes: its structures, its prototypes, and how it is
found. Nothing here knows Python's view of a package; that is package.py's job."""

import ctypes
import ctypes.util
import os
import sys
import threading

from .errors import LibraryError

MAJOR = 4

# kelp_status values the binding acts on itself.
OK = 0
ERROR_NO_ENTRY = 4
ERROR_BUFFER_TOO_SMALL = 8
ERROR_STOPPED = 10
ERROR_NOT_EXTRACTED = 13

KIND_STORED, KIND_PACKED, KIND_EMPTY = 0, 1, 2

MESSAGE_SIZE = 1024


class EntryInfo(ctypes.Structure):
    """kelp_entry_info of libkelp.so.4; the library fills what struct_size covers."""
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("name", ctypes.c_char_p),
        ("folder", ctypes.c_char_p),
        ("path", ctypes.c_char_p),
        ("raw_name", ctypes.c_void_p),
        ("raw_name_size", ctypes.c_size_t),
        ("raw_folder", ctypes.c_void_p),
        ("raw_folder_size", ctypes.c_size_t),
        ("names_decoded", ctypes.c_int),
        ("kind", ctypes.c_int),
        ("size", ctypes.c_uint32),
        ("stored_size", ctypes.c_uint32),
        ("crc32", ctypes.c_uint32),
        ("problems", ctypes.c_uint32),
    ]


PROGRESS_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_int)


class PackOptions(ctypes.Structure):
    """kelp_pack_options of libkelp.so.4."""
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("folder", ctypes.c_char_p),
        ("output", ctypes.c_char_p),
        ("level", ctypes.c_int),
        ("include_subfolders", ctypes.c_int),
        ("excludes", ctypes.POINTER(ctypes.c_char_p)),
        ("exclude_count", ctypes.c_size_t),
        ("sort_by_name", ctypes.c_int),
        ("jobs", ctypes.c_uint),
        ("password", ctypes.c_char_p),
        ("progress", PROGRESS_FN),
        ("user", ctypes.c_void_p),
        ("names", ctypes.c_char_p),
        ("update", ctypes.c_int),  # since 4.2
    ]


EXTRACT_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int,
                              ctypes.c_char_p)


class ExtractOptions(ctypes.Structure):
    """kelp_extract_options of libkelp.so.4 (since 4.1)."""
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("folder", ctypes.c_char_p),
        ("replace", ctypes.c_int),
        ("entries", ctypes.POINTER(ctypes.c_size_t)),
        ("entry_count", ctypes.c_size_t),
        ("max_size", ctypes.c_uint64),
        ("jobs", ctypes.c_uint),
        ("on_entry", EXTRACT_FN),
        ("user", ctypes.c_void_p),
    ]


class ExtractResult(ctypes.Structure):
    """kelp_extract_result of libkelp.so.4 (since 4.1)."""
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("written", ctypes.c_size_t),
        ("failed", ctypes.c_size_t),
        ("expanded_size", ctypes.c_uint64),
    ]


# kelp_extract_to's outcomes, by their number.
EXTRACT_OUTCOMES = ("written", "unsafe path", "duplicate path", "through a link", "in the way",
                    "exists", "entry failed", "write failed")
EXTRACT_ENTRY_FAILED = 6
EXTRACT_WRITE_FAILED = 7

_handle = ctypes.c_void_p
_size_p = ctypes.POINTER(ctypes.c_size_t)
_status = ctypes.c_int

# name: (result type, argument types), as kelp_c.h declares them.
_PROTOTYPES = {
    "kelp_status_text": (ctypes.c_char_p, [_status]),
    "kelp_version": (ctypes.c_uint, []),
    "kelp_open_file": (_status, [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(_handle),
                                 ctypes.c_char_p, ctypes.c_size_t]),
    "kelp_open_memory": (_status, [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p,
                                   ctypes.POINTER(_handle), ctypes.c_char_p, ctypes.c_size_t]),
    "kelp_close": (None, [_handle]),
    "kelp_last_error": (ctypes.c_char_p, [_handle]),
    "kelp_read_names_as": (_status, [_handle, ctypes.c_char_p]),
    "kelp_names_encoding": (ctypes.c_char_p, [_handle]),
    "kelp_set_entry_size_limit": (_status, [_handle, ctypes.c_uint64]),
    "kelp_entry_count": (ctypes.c_size_t, [_handle]),
    "kelp_entry": (_status, [_handle, ctypes.c_size_t, ctypes.POINTER(EntryInfo)]),
    "kelp_find": (_status, [_handle, ctypes.c_char_p, _size_p]),
    "kelp_read": (_status, [_handle, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t,
                            _size_p]),
    "kelp_read_alloc": (_status, [_handle, ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p),
                                  _size_p]),
    "kelp_free": (None, [ctypes.c_void_p]),
    "kelp_verify": (_status, [_handle, _size_p]),
    "kelp_pack_options_init": (_status, [ctypes.POINTER(PackOptions)]),
    "kelp_pack_folder": (_status, [ctypes.POINTER(PackOptions), ctypes.c_char_p,
                                   ctypes.c_size_t]),
    "kelp_pack_folder_optimal": (_status, [ctypes.POINTER(PackOptions), ctypes.c_uint32,
                                           ctypes.c_char_p, ctypes.c_size_t]),
}

# Functions later libkelp.so.4 releases added: a library without one still loads, and only
# the call that needs it fails (function() says so).
_LATER_PROTOTYPES = {
    "kelp_needs_password": (_status, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int),
                                      ctypes.c_char_p, ctypes.c_size_t]),
    "kelp_writer_open": (_status, [ctypes.POINTER(PackOptions), ctypes.POINTER(_handle),
                                   ctypes.c_char_p, ctypes.c_size_t]),
    "kelp_writer_open_optimal": (_status, [ctypes.POINTER(PackOptions), ctypes.c_uint32,
                                           ctypes.POINTER(_handle), ctypes.c_char_p,
                                           ctypes.c_size_t]),
    "kelp_writer_add_file": (_status, [_handle, ctypes.c_char_p, ctypes.c_char_p,
                                       ctypes.c_char_p]),
    "kelp_writer_add_memory": (_status, [_handle, ctypes.c_void_p, ctypes.c_size_t,
                                         ctypes.c_char_p, ctypes.c_char_p]),
    "kelp_writer_last_error": (ctypes.c_char_p, [_handle]),
    "kelp_writer_finish": (_status, [_handle, ctypes.c_char_p, ctypes.c_size_t]),
    "kelp_writer_abort": (None, [_handle]),
    "kelp_extract_options_init": (_status, [ctypes.POINTER(ExtractOptions)]),
    "kelp_extract_to": (_status, [_handle, ctypes.POINTER(ExtractOptions),
                                  ctypes.POINTER(ExtractResult)]),
    "kelp_stream_open": (_status, [_handle, ctypes.c_size_t, ctypes.POINTER(_handle)]),
    "kelp_stream_read": (_status, [_handle, ctypes.c_void_p, ctypes.c_size_t, _size_p]),
    "kelp_stream_seek": (_status, [_handle, ctypes.c_uint64]),
    "kelp_stream_tell": (ctypes.c_uint64, [_handle]),
    "kelp_stream_last_error": (ctypes.c_char_p, [_handle]),
    "kelp_stream_close": (None, [_handle]),
}

_lock = threading.Lock()
_library = None
_library_path = None


def _candidates():
    """Where to look, in order: KELP_LIBRARY alone when it is set, else the platform's way."""
    named = os.environ.get("KELP_LIBRARY")
    if named:
        return [named]
    if sys.platform == "win32":
        # Since Python 3.8 a bare DLL name is not looked up on PATH, so PATH is searched by
        # find_library, after the folder of this package.
        beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kelp.dll")
        found = ctypes.util.find_library("kelp")
        return [path for path in (beside if os.path.exists(beside) else None, found) if path]
    # The soname first: find_library may well answer an older major version.
    found = ctypes.util.find_library("kelp")
    return ["libkelp.so.4"] + ([found] if found and found != "libkelp.so.4" else [])


def _load():
    tried = []
    for path in _candidates():
        try:
            library = ctypes.CDLL(path)
        except OSError as error:
            tried.append("%s (%s)" % (path, error))
            continue
        try:
            for name, (restype, argtypes) in _PROTOTYPES.items():
                function = getattr(library, name)
                function.restype = restype
                function.argtypes = argtypes
        except AttributeError as error:
            raise LibraryError("%s is no kelp library of version %d: %s" % (path, MAJOR, error))
        for name, (restype, argtypes) in _LATER_PROTOTYPES.items():
            function = getattr(library, name, None)
            if function is not None:
                function.restype = restype
                function.argtypes = argtypes
        version = library.kelp_version()
        # The structures above are version 4's: another major version lays them out otherwise.
        if version // 10000 != MAJOR:
            raise LibraryError("%s is kelp %d.%d.%d; this package needs version %d.x (set "
                               "KELP_LIBRARY to a libkelp.so.%d)"
                               % (path, version // 10000, version // 100 % 100, version % 100,
                                  MAJOR, MAJOR))
        return library, path
    raise LibraryError("the kelp library was not found (set KELP_LIBRARY to its path)"
                       + ("; tried: " + "; ".join(tried) if tried else ""))


def lib():
    """The loaded library; loaded on first use, so that importing kelp never fails."""
    global _library, _library_path
    if _library is None:
        with _lock:
            if _library is None:
                _library, _library_path = _load()
    return _library


def library_path():
    lib()
    return _library_path


def function(name):
    """A function of _LATER_PROTOTYPES, or LibraryError when the loaded library is older."""
    found = getattr(lib(), name, None)
    if found is None:
        raise LibraryError("%s has no %s: it is older than this package" % (library_path(), name))
    return found


def has(name):
    """Whether the loaded library has the function name of _LATER_PROTOTYPES."""
    return getattr(lib(), name, None) is not None


def status_text(status):
    text = lib().kelp_status_text(status)
    return text.decode("utf-8", "replace") if text else "status %d" % status


def message_buffer():
    return ctypes.create_string_buffer(MESSAGE_SIZE)
