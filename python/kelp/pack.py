"""Packing a folder through kelp_pack_folder and kelp_pack_folder_optimal."""

import ctypes
import os

from . import _capi
from .errors import Stopped, from_status


def _text(value):
    return os.fspath(value).encode("utf-8", "surrogateescape") if value is not None else None


def pack(folder, out, level=9, optimal=False, window=None, password=None, jobs=None,
         progress=None, names=None, excludes=(), sort_by_name=False, include_subfolders=True,
         update=False):
    """Packs folder into the package out, written at exactly that path (no ".bin" is added)
    and replaced only when the package is complete.

    level 0..9; optimal=True packs every file through the optimal parser instead (window None
    or 0: blocks every reader of level-9 packages expands; 1024..16777216: the whole block
    format with that window). password (str, UTF-8, or bytes) enciphers every entry. jobs:
    files packed at once (None: the library's default, 1). names: the names' encoding
    ("utf-8", "cp1252", ...; None: the system's, UTF-8 here and the ANSI code page on
    Windows); a name it cannot hold is UnstorableName and nothing is written. excludes:
    patterns as kelp pack --exclude takes them. sort_by_name orders entries by folder and name.
    update=True keeps the entries of an existing package at out whose files did not change,
    when it was packed with the same options (as kelp pack --update); the package is the one
    a full pack makes.

    progress(overall_percent, file_percent) is called on this thread; returning False (or 0)
    stops the pack with Stopped, None or True goes on. An exception raised by progress stops
    the pack as well and is raised again from here once the library has returned; either
    way the output stays as it was."""
    if window is not None and not optimal:
        raise ValueError("window is a setting of optimal=True")
    if isinstance(excludes, (str, bytes)):
        raise TypeError("excludes is a list of patterns, not one pattern")
    library = _capi.lib()
    options = _capi.PackOptions(struct_size=ctypes.sizeof(_capi.PackOptions))
    status = library.kelp_pack_options_init(ctypes.byref(options))
    if status != _capi.OK:
        raise from_status(status, _capi.status_text(status))
    # The encoded texts must live until the call returns: the structure holds bare pointers.
    keep = [os.fsencode(folder), os.fsencode(out), _text(names),
            password.encode("utf-8") if isinstance(password, str) else password]
    options.folder, options.output, options.names, options.password = keep
    options.level = level
    options.include_subfolders = 1 if include_subfolders else 0
    options.sort_by_name = 1 if sort_by_name else 0
    options.update = 1 if update else 0
    if jobs is not None:
        options.jobs = jobs
    patterns = [p if isinstance(p, bytes) else _text(p) for p in excludes]
    if patterns:
        array = (ctypes.c_char_p * len(patterns))(*patterns)
        options.excludes = ctypes.cast(array, ctypes.POINTER(ctypes.c_char_p))
        options.exclude_count = len(patterns)

    raised = []

    def answer(_user, overall, file):
        # Nothing may leave a ctypes callback: an exception is kept and the pack stopped.
        try:
            going_on = progress(overall, file)
            return 0 if going_on is not None and not going_on else 1
        except BaseException as error:  # KeyboardInterrupt stops the pack as well
            raised.append(error)
            return 0

    callback = _capi.PROGRESS_FN(answer) if progress is not None else None
    if callback is not None:
        options.progress = callback

    message = _capi.message_buffer()
    if optimal:
        status = library.kelp_pack_folder_optimal(ctypes.byref(options), window or 0, message,
                                                  len(message))
    else:
        status = library.kelp_pack_folder(ctypes.byref(options), message, len(message))
    if raised:
        raise raised[0]
    if status != _capi.OK:
        text = message.value.decode("utf-8", "replace") or _capi.status_text(status)
        raise (Stopped(text, status) if status == _capi.ERROR_STOPPED
               else from_status(status, text))
