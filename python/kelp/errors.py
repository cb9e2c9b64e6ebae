"""Exceptions: one class per kelp_status, each carrying the status and the library's message."""


class Error(Exception):
    """A call into the kelp library failed. status is the kelp_status (None for failures of
    the binding itself), message the library's words for it."""

    def __init__(self, message, status=None):
        super().__init__(message, status)
        self.message = message
        self.status = status

    def __str__(self):
        return self.message


class LibraryError(Error):
    """The shared library is missing, or is not of major version 4."""


class ArgumentError(Error, ValueError):
    """KELP_ERROR_ARGUMENT: a value out of range, or an encoding this system cannot convert."""


class OpenError(Error):
    """KELP_ERROR_OPEN: the file cannot be opened or read."""


class FormatError(Error):
    """KELP_ERROR_FORMAT: not a package, or a damaged table."""


class NoEntry(Error, KeyError):
    """KELP_ERROR_NO_ENTRY: no entry at that path."""


class DamagedError(Error):
    """KELP_ERROR_DAMAGED: an entry fails its CRC-32, or its block is bad."""


class TooLargeError(Error):
    """KELP_ERROR_TOO_LARGE: an entry expands past the entry size limit."""


class NoMemory(Error, MemoryError):
    """KELP_ERROR_NO_MEMORY."""


class PackError(Error):
    """KELP_ERROR_PACK: the pack failed; the message says why."""


class Stopped(Error):
    """KELP_ERROR_STOPPED: the progress callback asked to stop; the output stays as it was."""


class BadPassword(Error):
    """KELP_ERROR_BAD_PASSWORD: a wrong password, or none for an enciphered package."""


class UnstorableName(Error):
    """KELP_ERROR_UNSTORABLE_NAME: a name the chosen encoding cannot hold; nothing written."""


class RefusedEntry(Error):
    """Package.extract would not write this entry: its path is no plain path of its own, it
    is the path of an earlier entry, a link or something other than a folder is on the way,
    or the file exists."""


class WriteError(Error, OSError):
    """Package.extract could not make a folder or write a file of this entry; the message
    holds the system's reason."""

    def __new__(cls, message, status=None):
        # OSError would take two arguments for an errno and a text.
        return OSError.__new__(cls, message)

    def __init__(self, message, status=None):
        Error.__init__(self, message, status)


class ExtractError(Error):
    """Package.extract left entries out (KELP_ERROR_NOT_EXTRACTED); failures lists (entry,
    error) for each of them, in the order taken, and written the entries written."""

    def __init__(self, message, failures, written=(), status=13):
        super().__init__(message, status)
        self.failures = failures
        self.written = list(written)


_BY_STATUS = {
    1: ArgumentError,
    2: OpenError,
    3: FormatError,
    4: NoEntry,
    5: DamagedError,
    6: TooLargeError,
    7: NoMemory,
    9: PackError,
    10: Stopped,
    11: BadPassword,
    12: UnstorableName,
}


def from_status(status, message):
    """The exception for a failed call; a status of a later library is a plain Error."""
    return _BY_STATUS.get(status, Error)(message, status)
