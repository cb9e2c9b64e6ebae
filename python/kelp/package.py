"""Reading packages: Package, Entry, and the file-like EntryFile."""

import ctypes
import enum
import io
import os
import threading
import weakref
from dataclasses import dataclass, field

from . import _capi
from .errors import Error, NoEntry, from_status

KINDS = {_capi.KIND_STORED: "stored", _capi.KIND_PACKED: "packed", _capi.KIND_EMPTY: "empty"}


class Problems(enum.IntFlag):
    """Why an entry's path is not a plain path of its own (kelp_entry_info.problems); an
    entry whose problems are 0 is the one find() gives for its path."""
    UNSAFE_PATH = 1 << 0
    EMPTY_NAME = 1 << 1
    SEPARATOR_IN_NAME = 1 << 2
    DUPLICATE = 1 << 3
    FILE_FOLDER_CLASH = 1 << 4


def _text(data):
    # The library gives UTF-8, or the stored bytes when the names are no text: surrogateescape
    # keeps those bytes, so that encoding the path back (or os.fsencode) gives them again.
    return data.decode("utf-8", "surrogateescape")


def _bytes_at(pointer, size):
    return ctypes.string_at(pointer, size) if size else b""


def _path_bytes(path):
    if isinstance(path, bytes):
        return path
    return os.fspath(path).encode("utf-8", "surrogateescape")


def _password_bytes(password):
    if password is None or isinstance(password, bytes):
        return password
    return password.encode("utf-8")


@dataclass(frozen=True)
class Entry:
    """One entry of a package, as the library describes it when the package is read.

    path is folder and name joined by '/', folder keeps the package's form (each name followed
    by '\\'); both are str decoded from UTF-8 with surrogateescape. raw_folder, raw_name and
    raw (the two together) are the bytes as stored."""
    index: int
    path: str
    name: str
    folder: str
    raw_name: bytes
    raw_folder: bytes
    names_decoded: bool
    kind: str
    size: int
    stored_size: int
    crc32: int
    problems: Problems
    _owner: object = field(default=None, repr=False, compare=False)

    @property
    def raw(self):
        return self.raw_folder + self.raw_name


class _Guard:
    """Reads share the handle; changing the names, the limit or closing waits for them and
    has it alone, as the library's thread rules ask."""

    def __init__(self):
        self._condition = threading.Condition()
        self._readers = 0
        self._owned = False
        self._owner = None  # the thread that has the handle alone
        self.closed = False

    def _enter(self, exclusive):
        with self._condition:
            while self._owned or (exclusive and self._readers):
                self._condition.wait()
            if self.closed:
                raise ValueError("the package is closed")
            if exclusive:
                self._owned = True
                self._owner = threading.get_ident()
            else:
                self._readers += 1

    def _leave(self, exclusive):
        with self._condition:
            if exclusive:
                self._owned = False
                self._owner = None
            else:
                self._readers -= 1
            self._condition.notify_all()

    class _Hold:
        def __init__(self, guard, exclusive):
            self.guard, self.exclusive = guard, exclusive

        def __enter__(self):
            self.guard._enter(self.exclusive)

        def __exit__(self, *exc):
            self.guard._leave(self.exclusive)

    def mine(self):
        """Whether this thread has the handle alone (a file closed by the collector while
        the package is being closed or changed on this thread cannot wait for it)."""
        return self._owner == threading.get_ident()

    def shared(self):
        return self._Hold(self, False)

    def exclusive(self):
        return self._Hold(self, True)

    def close(self, release):
        """Calls release once, when no other call holds the handle; later closes do nothing."""
        with self._condition:
            while self._owned or self._readers:
                self._condition.wait()
            if self.closed:
                return
            self._owned = True
            self._owner = threading.get_ident()
        try:
            release()
        finally:
            with self._condition:
                self.closed = True
                self._owned = False
                self._owner = None
                self._condition.notify_all()


class Package:
    """An open package (kelp.open, kelp.open_bytes); a context manager.

    Threads: ctypes lets go of the GIL during each library call, and one package may be read
    by any number of threads at once (entries, find, read, open, verify, extract). close()
    and read_names_as() wait until the reads in progress have returned and then have the
    package to themselves; a read after close() raises ValueError."""

    def __init__(self, handle, keep=None):
        self._handle = handle
        self._keep = keep  # the bytes of open_bytes, which must outlive the handle
        self._guard = _Guard()
        self._files = weakref.WeakSet()  # the open EntryFiles, closed before the handle is
        try:
            self._entries = self._read_entries()
        except BaseException:
            _capi.lib().kelp_close(handle)
            self._handle = None
            raise

    # ---- lifetime ----

    def close(self):
        """Closes the package, after the reads in progress on other threads have returned."""
        def release():
            # Every stream goes before its package; no read holds one now.
            for file in list(self._files):
                file._drop()
            _capi.lib().kelp_close(self._handle)
            self._handle = None
            self._keep = None
        self._guard.close(release)

    @property
    def closed(self):
        return self._guard.closed

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None):
            try:
                self.close()
            except Exception:
                pass

    # ---- names and entries ----

    def _fail(self, status):
        """The exception for a failed call on this handle, with its message on this thread."""
        message = _capi.lib().kelp_last_error(self._handle)
        text = message.decode("utf-8", "replace") if message else ""
        return from_status(status, text or _capi.status_text(status))

    def _read_entries(self):
        library = _capi.lib()
        entries = []
        for index in range(library.kelp_entry_count(self._handle)):
            info = _capi.EntryInfo(struct_size=ctypes.sizeof(_capi.EntryInfo))
            status = library.kelp_entry(self._handle, index, ctypes.byref(info))
            if status != _capi.OK:
                raise self._fail(status)
            raw_name = _bytes_at(info.raw_name, info.raw_name_size)
            raw_folder = _bytes_at(info.raw_folder, info.raw_folder_size)
            entries.append(Entry(
                index=index, path=_text(info.path), name=_text(info.name),
                folder=_text(info.folder), raw_name=raw_name, raw_folder=raw_folder,
                names_decoded=bool(info.names_decoded), kind=KINDS.get(info.kind, "unknown"),
                size=info.size, stored_size=info.stored_size, crc32=info.crc32,
                problems=Problems(info.problems), _owner=self))
        return entries

    @property
    def entries(self):
        """The entries in the package's order (a new list each time)."""
        return list(self._entries)

    def __iter__(self):
        return iter(self.entries)

    def __len__(self):
        return len(self._entries)

    @property
    def names_encoding(self):
        """The encoding the names are read in: "utf-8" or "cpNNNN"."""
        with self._guard.shared():
            return _capi.lib().kelp_names_encoding(self._handle).decode("ascii", "replace")

    def read_names_as(self, encoding):
        """Decodes the names again: "auto", "utf-8", a Windows code page ("cp1252"), or on
        Windows "ansi"; ArgumentError for one this system cannot convert. Entries taken
        before keep the old texts."""
        with self._guard.exclusive():
            status = _capi.lib().kelp_read_names_as(self._handle, encoding.encode("ascii"))
            if status != _capi.OK:
                raise self._fail(status)
            self._entries = self._read_entries()

    def set_entry_size_limit(self, limit):
        """Entries that expand past limit bytes are refused with TooLargeError (default
        256 MiB)."""
        with self._guard.exclusive():
            status = _capi.lib().kelp_set_entry_size_limit(self._handle, limit)
            if status != _capi.OK:
                raise self._fail(status)

    def find(self, path):
        """The entry at path (names joined by '/' or '\\', str or bytes): the first whose
        decoded path it is, else the first whose stored bytes are; None when there is none."""
        index = ctypes.c_size_t()
        with self._guard.shared():
            status = _capi.lib().kelp_find(self._handle, _path_bytes(path), ctypes.byref(index))
            if status == _capi.ERROR_NO_ENTRY:
                return None
            if status != _capi.OK:
                raise self._fail(status)
            return self._entries[index.value]

    def _entry(self, entry_or_path):
        if isinstance(entry_or_path, Entry):
            if entry_or_path._owner is not self:
                raise ValueError("the entry %r belongs to another package" % entry_or_path.path)
            return entry_or_path
        entry = self.find(entry_or_path)
        if entry is None:
            shown = (os.fsdecode(entry_or_path) if isinstance(entry_or_path, bytes)
                     else os.fspath(entry_or_path))
            raise NoEntry("%s: no such entry" % shown, _capi.ERROR_NO_ENTRY)
        return entry

    # ---- reading ----

    def read(self, entry_or_path):
        """The entry's bytes, deciphered, expanded and checked against its CRC-32."""
        entry = self._entry(entry_or_path)
        library = _capi.lib()
        data, size = ctypes.c_void_p(), ctypes.c_size_t()
        with self._guard.shared():
            status = library.kelp_read_alloc(self._handle, entry.index, ctypes.byref(data),
                                             ctypes.byref(size))
            if status != _capi.OK:
                raise self._fail(status)
        try:
            return _bytes_at(data, size.value)
        finally:
            library.kelp_free(data)

    def open(self, entry_or_path):
        """A read-only, seekable binary file over the entry (see EntryFile)."""
        return EntryFile(self, self._entry(entry_or_path))

    def verify(self):
        """Checks every entry; answers the failures as (entry, error) pairs, [] when none."""
        failed = ctypes.c_size_t()
        with self._guard.shared():
            status = _capi.lib().kelp_verify(self._handle, ctypes.byref(failed))
            if status == _capi.OK:
                return []
            verify_error = self._fail(status)
        # The library counts the failures; reading each entry again names them.
        failures = []
        for entry in self._entries:
            try:
                self.read(entry)
            except Error as error:
                failures.append((entry, error))
        if not failures:  # kelp_verify failed on something no read of an entry meets
            raise verify_error
        return failures

    def extract(self, dest, force=False, entries=None, jobs=None, max_size=None,
                on_entry=None):
        """Writes entries under the folder dest safely; see kelp.extract.extract."""
        from .extract import extract
        return extract(self, dest, force=force, entries=entries, jobs=jobs, max_size=max_size,
                       on_entry=on_entry)


class _Stream:
    """An entry read in pieces through kelp_stream_*: memory bounded by its window."""

    def __init__(self, package, entry):
        self._library = _capi.lib()
        self._handle = ctypes.c_void_p()
        status = self._library.kelp_stream_open(package._handle, entry.index,
                                                ctypes.byref(self._handle))
        if status != _capi.OK:
            raise package._fail(status)

    def _fail(self, status):
        text = self._library.kelp_stream_last_error(self._handle)
        text = text.decode("utf-8", "replace") if text else ""
        return from_status(status, text or _capi.status_text(status))

    def read_into(self, target):
        area = (ctypes.c_char * len(target)).from_buffer(target)
        size = ctypes.c_size_t()
        status = self._library.kelp_stream_read(self._handle, area, len(target),
                                                ctypes.byref(size))
        if status != _capi.OK:
            raise self._fail(status)
        return size.value

    def seek(self, position):
        status = self._library.kelp_stream_seek(self._handle, position)
        if status != _capi.OK:
            raise self._fail(status)

    def close(self):
        self._library.kelp_stream_close(self._handle)
        self._handle = None


class _Whole:
    """An entry read whole when it is opened, for a library without kelp_stream_open (4.0)."""

    def __init__(self, package, entry):
        self._data = memoryview(package.read(entry))
        self._position = 0

    def read_into(self, target):
        count = min(len(target), len(self._data) - self._position)
        target[:count] = self._data[self._position:self._position + count]
        self._position += count
        return count

    def seek(self, position):
        self._position = position

    def close(self):
        self._data.release()


class EntryFile(io.RawIOBase):
    """A read-only, seekable binary file over one entry (Package.open); a context manager.

    The entry is read in pieces through the library's streams, never expanded whole: a
    forward seek expands on, a backward one starts again from the start or a checkpoint. The
    CRC-32 covers the whole entry, so a damaged entry raises DamagedError when a read reaches
    its end (bytes read before are not proven), and again on later reads until a seek. A
    library without streams (4.0) has the entry read whole at the open instead.

    Threads: files of one package may be read by different threads at once; calls on one
    file from several threads take turns. Closing the package closes its open files; a read
    after it raises ValueError."""

    def __init__(self, package, entry):
        super().__init__()
        self.entry = entry
        self.name = entry.path
        self._package = package
        self._lock = threading.Lock()
        self._position = 0  # may lie past the end, as a file's may
        self._source = None
        if not _capi.has("kelp_stream_open"):
            self._source = _Whole(package, entry)
            return
        with package._guard.shared():
            self._source = _Stream(package, entry)
            package._files.add(self)

    def readable(self):
        return True

    def seekable(self):
        return True

    def write(self, data):
        raise io.UnsupportedOperation("an entry is read-only")

    def _call(self, action):
        """action(source) with the package held for reading and this file to this thread."""
        self._checkClosed()
        with self._package._guard.shared(), self._lock:
            if self._source is None:
                raise ValueError("the package is closed")
            return action(self._source)

    def readinto(self, buffer):
        target = memoryview(buffer).cast("B")

        def read(source):
            # Past the end nothing is asked; at the end the stream's read still checks the CRC.
            if not len(target) or self._position > self.entry.size:
                return 0
            count = source.read_into(target)
            self._position += count
            return count
        return self._call(read)

    def readall(self):
        pieces = []
        while True:
            # The rest in one piece where the table's size tells it; the last read, which
            # answers 0, is the one that proves the CRC-32 when the piece did not.
            piece = bytearray(min(max(self.entry.size - self._position, 1), 1 << 24))
            count = self.readinto(piece)
            if not count:
                return b"".join(pieces)
            pieces.append(bytes(piece[:count]) if count < len(piece) else bytes(piece))

    def seek(self, offset, whence=io.SEEK_SET):
        self._checkClosed()
        if whence not in (io.SEEK_SET, io.SEEK_CUR, io.SEEK_END):
            raise ValueError("invalid whence (%r)" % whence)
        if whence == io.SEEK_CUR and offset == 0:
            return self._position  # tell(), as BufferedReader asks it

        def move(source):
            base = {io.SEEK_SET: 0, io.SEEK_CUR: self._position,
                    io.SEEK_END: self.entry.size}[whence]
            position = base + offset
            if position < 0:
                raise ValueError("negative seek position %d" % position)
            # Past the end the stream stays where it was; reads there answer nothing.
            if position <= self.entry.size:
                source.seek(position)
            self._position = position
            return position
        return self._call(move)

    def tell(self):
        self._checkClosed()
        return self._position

    def _drop(self):
        """Closes the source once; Package.close calls it too, holding the package alone."""
        with self._lock:
            if self._source is not None:
                self._source.close()
                self._source = None

    def close(self):
        if not self.closed:
            guard = self._package._guard
            if isinstance(self._source, _Stream) and not guard.mine():
                # A stream is closed beside the package's other calls, never during one
                # that changes the handle.
                try:
                    with guard.shared():
                        self._drop()
                except ValueError:
                    pass  # the package is closed, and closed this file's stream with it
            else:
                self._drop()
        super().close()


def _opened(open_call, names, shown, keep=None):
    handle = ctypes.c_void_p()
    message = _capi.message_buffer()
    status = open_call(handle, message)
    if status != _capi.OK:
        text = message.value.decode("utf-8", "replace") or _capi.status_text(status)
        raise from_status(status, "%s: %s" % (shown, text) if shown else text)
    package = Package(handle, keep)
    if names != "auto":
        try:
            package.read_names_as(names)
        except BaseException:
            package.close()
            raise
    return package


def open(path, password=None, names="auto"):  # noqa: A001 - kelp.open, as the C API names it
    """Opens the package at path (str, bytes or os.PathLike). password (str, UTF-8, or bytes)
    is None for a package that is not enciphered; a wrong one, or none for an enciphered
    package, is BadPassword. names: "auto" (UTF-8 when every name is valid UTF-8, else
    Windows-1252) or an encoding as Package.read_names_as takes it."""
    library = _capi.lib()
    encoded = os.fsencode(path)
    secret = _password_bytes(password)
    return _opened(lambda handle, message: library.kelp_open_file(
        encoded, secret, ctypes.byref(handle), message, len(message)), names,
        os.fsdecode(path))


def open_bytes(data, password=None, names="auto"):
    """Opens a package held in memory (bytes-like; copied, so it may change afterwards)."""
    library = _capi.lib()
    view = memoryview(data).cast("B")
    copy = (ctypes.c_char * len(view)).from_buffer_copy(view) if len(view) else None
    secret = _password_bytes(password)
    return _opened(lambda handle, message: library.kelp_open_memory(
        copy, len(view), secret, ctypes.byref(handle), message, len(message)), names, None, copy)


def needs_password(path):
    """Whether the package at path (str, bytes or os.PathLike) is enciphered, told without a
    password: True exactly when open(path) without one is BadPassword. OpenError and
    FormatError as open raises them."""
    needed = ctypes.c_int()
    message = _capi.message_buffer()
    status = _capi.function("kelp_needs_password")(os.fsencode(path), ctypes.byref(needed),
                                                    message, len(message))
    if status != _capi.OK:
        text = message.value.decode("utf-8", "replace") or _capi.status_text(status)
        raise from_status(status, "%s: %s" % (os.fsdecode(path), text))
    return bool(needed.value)


__all__ = ["Entry", "EntryFile", "Package", "Problems", "needs_password", "open", "open_bytes"]
