"""Writing a package's entries out as files, through the library's safe extraction
(kelp_extract_to): every path is checked before anything is made, no folder on the way is
ever a link, and each file is complete and checked under a temporary name before it takes
its own. Nothing here looks at a path itself."""

import ctypes
import os

from . import _capi
from .errors import Error, ExtractError, RefusedEntry, Stopped, WriteError


def _outcome_name(outcome):
    if outcome < len(_capi.EXTRACT_OUTCOMES):
        return _capi.EXTRACT_OUTCOMES[outcome]
    return "outcome %d" % outcome  # an outcome of a later library


def _read_through(package, entry):
    """Reads entry to its end and drops the bytes: in pieces where the library streams, so
    that a large damaged entry is not held whole a second time."""
    if not _capi.has("kelp_stream_open"):
        package.read(entry)
        return
    with package.open(entry) as file:
        piece = bytearray(1 << 20)
        while file.readinto(piece):
            pass


def _entry_error(package, entry, outcome, reason):
    """The exception that tells why the library did not write entry."""
    name = _outcome_name(outcome)
    text = "%s: %s" % (entry.path, reason.decode("utf-8", "replace") if reason else name)
    if outcome == _capi.EXTRACT_WRITE_FAILED:
        error = WriteError(text)
    elif outcome == _capi.EXTRACT_ENTRY_FAILED:
        # The outcome does not say which read failure it was; reading the entry again gives
        # its status (DamagedError, TooLargeError, ...). Only failed entries pay for this.
        try:
            _read_through(package, entry)
        except Error as read_error:
            error = type(read_error)(text, read_error.status)
        else:
            error = Error(text)
    elif outcome < len(_capi.EXTRACT_OUTCOMES):
        error = RefusedEntry(text)
    else:
        error = Error(text)
    error.outcome = name
    return error


def extract(package, dest, force=False, entries=None, jobs=None, max_size=None,
            on_entry=None):
    """Writes entries of package below the folder dest (made with its parents when missing)
    and answers the entries written, in the order taken.

    entries: the entries (Entry, or paths as find takes them) to write, in that order; None
    for all. force: existing files are replaced (a link there never is). jobs: entries
    expanded at once. max_size: what the chosen entries may expand to in all, by the table;
    more is TooLargeError before anything is made.

    on_entry(entry, error) is called on this thread after each entry, error None when it was
    written; returning False (or 0) stops before the next entry with Stopped, and an
    exception it raises stops as well and is raised again from here.

    Every other entry is written whatever happens to one; then ExtractError lists the
    entries left out, each with its error: RefusedEntry (no plain path of its own, the path
    of an earlier entry, a link or something else in the way, an existing file without
    force), a read error such as DamagedError, or WriteError (an OSError). Each error's
    outcome attribute names the library's outcome ("exists", "through a link", ...)."""
    init = _capi.function("kelp_extract_options_init")
    extract_to = _capi.function("kelp_extract_to")
    options = _capi.ExtractOptions(struct_size=ctypes.sizeof(_capi.ExtractOptions))
    status = init(ctypes.byref(options))
    if status != _capi.OK:
        raise Error(_capi.status_text(status), status)
    folder = os.fsencode(dest)
    options.folder = folder
    options.replace = 1 if force else 0
    if entries is not None:
        if isinstance(entries, (str, bytes)):
            raise TypeError("entries is a list of entries or paths, not one path")
        chosen = [package._entry(entry).index for entry in entries]
        indexes = (ctypes.c_size_t * max(1, len(chosen)))(*chosen)
        options.entries = ctypes.cast(indexes, ctypes.POINTER(ctypes.c_size_t))
        options.entry_count = len(chosen)
    if jobs is not None:
        options.jobs = jobs
    if max_size is not None:
        options.max_size = max_size

    written, failures, raised = [], [], []

    def answer(_user, index, outcome, reason):
        # Nothing may leave a ctypes callback: an exception is kept and the extraction stopped.
        try:
            entry = table[index]
            error = (None if outcome == 0 else _entry_error(package, entry, outcome, reason))
            if error is None:
                written.append(entry)
            else:
                failures.append((entry, error))
            if on_entry is not None:
                going_on = on_entry(entry, error)
                if going_on is not None and not going_on:
                    return 0
            return 1
        except BaseException as error:
            raised.append(error)
            return 0

    callback = _capi.EXTRACT_FN(answer)
    options.on_entry = callback
    result = _capi.ExtractResult(struct_size=ctypes.sizeof(_capi.ExtractResult))
    with package._guard.shared():
        table = package._entries
        status = extract_to(package._handle, ctypes.byref(options), ctypes.byref(result))
        failure = (package._fail(status)
                   if status not in (_capi.OK, _capi.ERROR_NOT_EXTRACTED) else None)
    if raised:
        raise raised[0]
    if status == _capi.OK:
        return written
    if status == _capi.ERROR_NOT_EXTRACTED:
        raise ExtractError("%d of %d entries were not extracted (the first: %s)"
                           % (len(failures), len(written) + len(failures), failures[0][1]),
                           failures, written)
    if status == _capi.ERROR_STOPPED:
        raise Stopped(str(failure), status)
    raise failure
