"""Packing: a folder through kelp_pack_folder and kelp_pack_folder_optimal, and entry by entry
through kelp_writer (Writer)."""

import ctypes
import os
import threading

from . import _capi
from .errors import Stopped, from_status


def _text(value):
    return os.fspath(value).encode("utf-8", "surrogateescape") if value is not None else None


def _name_bytes(value):
    """A folder or name as the writer takes it: bytes as they are, str as UTF-8."""
    if value is None or isinstance(value, bytes):
        return value
    if not isinstance(value, str):
        raise TypeError("a folder or name is str or bytes, not %s" % type(value).__name__)
    return value.encode("utf-8", "surrogateescape")


class _Settings:
    """A kelp_pack_options of the settings a pack and a writer share, with the progress
    callback; keeps every text and the callback alive as long as it lives, since the
    structure holds bare pointers."""

    def __init__(self, out, level, optimal, window, password, jobs, progress, names):
        if window is not None and not optimal:
            raise ValueError("window is a setting of optimal=True")
        library = _capi.lib()
        self.options = _capi.PackOptions(struct_size=ctypes.sizeof(_capi.PackOptions))
        status = library.kelp_pack_options_init(ctypes.byref(self.options))
        if status != _capi.OK:
            raise from_status(status, _capi.status_text(status))
        self.optimal, self.window = optimal, window or 0
        self._keep = [os.fsencode(out), _text(names),
                      password.encode("utf-8") if isinstance(password, str) else password]
        self.options.output, self.options.names, self.options.password = self._keep
        self.options.level = level
        if jobs is not None:
            self.options.jobs = jobs
        self.raised = []

        def answer(_user, overall, file):
            # Nothing may leave a ctypes callback: an exception is kept and the pack stopped.
            try:
                going_on = progress(overall, file)
                return 0 if going_on is not None and not going_on else 1
            except BaseException as error:  # KeyboardInterrupt stops the pack as well
                self.raised.append(error)
                return 0

        self._callback = _capi.PROGRESS_FN(answer) if progress is not None else None
        if self._callback is not None:
            self.options.progress = self._callback

    def keep(self, value):
        self._keep.append(value)
        return value

    def check(self, status, message):
        """Raises what the progress callback raised, else the failure of status."""
        if self.raised:
            error = self.raised[0]
            self.raised = []
            raise error
        if status != _capi.OK:
            text = message.value.decode("utf-8", "replace") or _capi.status_text(status)
            raise (Stopped(text, status) if status == _capi.ERROR_STOPPED
                   else from_status(status, text))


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
    if isinstance(excludes, (str, bytes)):
        raise TypeError("excludes is a list of patterns, not one pattern")
    settings = _Settings(out, level, optimal, window, password, jobs, progress, names)
    options = settings.options
    options.folder = settings.keep(os.fsencode(folder))
    options.include_subfolders = 1 if include_subfolders else 0
    options.sort_by_name = 1 if sort_by_name else 0
    options.update = 1 if update else 0
    patterns = [p if isinstance(p, bytes) else _text(p) for p in excludes]
    if patterns:
        array = settings.keep((ctypes.c_char_p * len(patterns))(*patterns))
        options.excludes = ctypes.cast(array, ctypes.POINTER(ctypes.c_char_p))
        options.exclude_count = len(patterns)

    library = _capi.lib()
    message = _capi.message_buffer()
    if settings.optimal:
        status = library.kelp_pack_folder_optimal(ctypes.byref(options), settings.window,
                                                  message, len(message))
    else:
        status = library.kelp_pack_folder(ctypes.byref(options), message, len(message))
    settings.check(status, message)


class Writer:
    """A package written entry by entry; a context manager.

        with kelp.Writer("game.bin", level=9) as writer:
            writer.add_file("assets/logo.bmp", "art", "logo.bmp")
            writer.add_bytes(b"level 1", "maps", "one.txt")

    Leaving the block normally finishes the package (finish()); leaving it by an exception
    aborts (abort()) and leaves the output as it was; a block that did either itself leaves
    it at that. The settings are pack()'s; the entries are packed at the finish, in the order
    added, and the progress callback runs then, on the thread that finishes: an exception it
    raises stops the pack and is raised again from finish(). A Writer is used by one thread
    at a time (calls from others wait their turn)."""

    def __init__(self, out, level=9, optimal=False, window=None, password=None, jobs=None,
                 progress=None, names=None):
        self._settings = _Settings(out, level, optimal, window, password, jobs, progress,
                                   names)
        self._lock = threading.Lock()
        handle = ctypes.c_void_p()
        message = _capi.message_buffer()
        options = ctypes.byref(self._settings.options)
        if self._settings.optimal:
            status = _capi.function("kelp_writer_open_optimal")(
                options, self._settings.window, ctypes.byref(handle), message, len(message))
        else:
            status = _capi.function("kelp_writer_open")(options, ctypes.byref(handle), message,
                                                        len(message))
        self._handle = handle if status == _capi.OK else None
        self._settings.check(status, message)

    @property
    def closed(self):
        """True once the writer finished or aborted."""
        return self._handle is None

    def _handle_or_raise(self):
        if self._handle is None:
            raise ValueError("the writer is finished or aborted")
        return self._handle

    def _added(self, status):
        if status != _capi.OK:
            text = _capi.function("kelp_writer_last_error")(self._handle)
            text = text.decode("utf-8", "replace") if text else _capi.status_text(status)
            raise from_status(status, text)

    def add_file(self, path, folder=None, name=None):
        """Adds the file at path as name (default: the file's own name) in folder (names
        separated by '/' or '\\'; None or "" for the top); folder and name are str or bytes
        (UTF-8). The file is read at the finish. A folder or name no package may hold, or one
        already added, is ArgumentError, one the names' encoding cannot hold UnstorableName;
        either way nothing is added and the writer goes on."""
        encoded = os.fsencode(path)
        if name is None:
            name = os.path.basename(os.fspath(path))
        with self._lock:
            handle = self._handle_or_raise()
            self._added(_capi.function("kelp_writer_add_file")(
                handle, encoded, _name_bytes(folder), _name_bytes(name)))

    def add_bytes(self, data, folder, name):
        """Adds data (bytes-like, copied) as name in folder, checked as add_file checks."""
        view = memoryview(data).cast("B")
        buffer = (ctypes.c_char * len(view)).from_buffer_copy(view) if len(view) else None
        with self._lock:
            handle = self._handle_or_raise()
            self._added(_capi.function("kelp_writer_add_memory")(
                handle, buffer, len(view), _name_bytes(folder), _name_bytes(name)))

    def finish(self):
        """Packs the entries and replaces the output with the package. Any failure (a file
        that cannot be read whole, Stopped, the progress callback's exception) leaves the
        output as it was. The writer is closed either way."""
        with self._lock:
            handle = self._handle_or_raise()
            self._handle = None  # kelp_writer_finish frees it, whatever it answers
            message = _capi.message_buffer()
            status = _capi.function("kelp_writer_finish")(handle, message, len(message))
            self._settings.check(status, message)

    def abort(self):
        """Drops the entries; nothing is written. Does nothing once closed."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle is not None:
                _capi.function("kelp_writer_abort")(handle)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        # A block that finished or aborted the writer itself leaves nothing to do.
        if kind is None and not self.closed:
            self.finish()
        else:
            self.abort()

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            try:
                self.abort()
            except Exception:
                pass
