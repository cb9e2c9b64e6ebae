"""Writing a package's entries out as files, conservatively.

The C interface has no extraction call yet; when it gains one (kelp_extract_to), extract()
sits on it and keeps this behaviour: only entries without problems, never through a link,
never over a file unless force, each file complete under a temporary name before it is
renamed into place."""

import errno
import os
import secrets
import stat

from .errors import Error, ExtractError, RefusedEntry

# Where the system opens names relative to an open folder, every folder is opened without
# following a link, so a link swapped in while we write cannot lead elsewhere. Elsewhere
# (Windows) each step is checked with lstat before it is used.
_AT_CALLS = (hasattr(os, "O_NOFOLLOW") and hasattr(os, "O_DIRECTORY")
             and {os.open, os.mkdir, os.stat, os.rename, os.unlink} <= os.supports_dir_fd)

_REPARSE_POINT = 0x400  # FILE_ATTRIBUTE_REPARSE_POINT: links and junctions on Windows


def _is_link(status):
    return (stat.S_ISLNK(status.st_mode)
            or getattr(status, "st_file_attributes", 0) & _REPARSE_POINT)


def _parts(entry):
    """The names on the entry's path, or RefusedEntry when it is no plain path of its own."""
    if entry.problems:
        raise RefusedEntry("%s: not a plain path of its own (%s)" % (entry.path, entry.problems))
    parts = entry.path.split("/")
    for part in parts:
        if (part in ("", ".", "..") or "\0" in part or os.sep in part
                or (os.altsep and os.altsep in part) or (os.name == "nt" and ":" in part)):
            raise RefusedEntry("%s: not a plain path of its own" % entry.path)
    return parts


def _temporary_name():
    return ".kelp-%s.tmp" % secrets.token_hex(8)


def _check_target(status, shown, force):
    """Refuses to write over a link, a folder or anything but a file, and over a file
    unless force."""
    if status is None:
        return
    if _is_link(status):
        raise RefusedEntry("%s: a link is in the way" % shown)
    if not stat.S_ISREG(status.st_mode):
        raise RefusedEntry("%s: something other than a file is there" % shown)
    if not force:
        raise RefusedEntry("%s: the file exists (force=True replaces it)" % shown)


def _write_at(dest, parts, data, force, shown):
    folders = [os.open(dest, os.O_RDONLY | os.O_DIRECTORY | getattr(os, "O_CLOEXEC", 0))]
    try:
        for part in parts[:-1]:
            try:
                os.mkdir(part, 0o777, dir_fd=folders[-1])
            except FileExistsError:
                pass
            try:
                folders.append(os.open(part, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW
                                       | getattr(os, "O_CLOEXEC", 0), dir_fd=folders[-1]))
            except OSError as error:
                if error.errno in (errno.ELOOP, errno.ENOTDIR):
                    raise RefusedEntry("%s: %s is a link or no folder" % (shown, part))
                raise
        folder, name = folders[-1], parts[-1]
        try:
            _check_target(os.stat(name, dir_fd=folder, follow_symlinks=False), shown, force)
        except FileNotFoundError:
            pass
        temporary = _temporary_name()
        handle = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                         | getattr(os, "O_CLOEXEC", 0), 0o666, dir_fd=folder)
        try:
            with os.fdopen(handle, "wb") as file:
                file.write(data)
            os.rename(temporary, name, src_dir_fd=folder, dst_dir_fd=folder)
        except BaseException:
            try:
                os.unlink(temporary, dir_fd=folder)
            except OSError:
                pass
            raise
    finally:
        for folder in folders:
            os.close(folder)


def _write_by_path(dest, parts, data, force, shown):
    path = os.fspath(dest)
    for part in parts[:-1]:
        path = os.path.join(path, part)
        try:
            status = os.lstat(path)
        except FileNotFoundError:
            os.mkdir(path)
            status = os.lstat(path)
        if _is_link(status) or not stat.S_ISDIR(status.st_mode):
            raise RefusedEntry("%s: %s is a link or no folder" % (shown, part))
    target = os.path.join(path, parts[-1])
    try:
        _check_target(os.lstat(target), shown, force)
    except FileNotFoundError:
        pass
    temporary = os.path.join(path, _temporary_name())
    handle = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0)
                     | getattr(os, "O_NOFOLLOW", 0), 0o666)
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def extract(package, dest, force=False):
    """Writes every entry of package under the existing folder dest, and answers the entries
    written. Entries with problems are refused, as are those whose path meets a link or
    something other than a folder on the way; existing files stay unless force. The other
    entries are written all the same, and then ExtractError lists every entry left out with
    its reason (RefusedEntry, a read error such as DamagedError, or an OSError)."""
    write = _write_at if _AT_CALLS else _write_by_path
    written, failures = [], []
    for entry in package.entries:
        try:
            parts = _parts(entry)
            data = package.read(entry)
            write(dest, parts, data, force, entry.path)
        except (Error, OSError) as error:
            failures.append((entry, error))
        else:
            written.append(entry)
    if failures:
        entry, error = failures[0]
        raise ExtractError("%d of %d entries were not extracted (the first: %s)"
                           % (len(failures), len(package), error), failures)
    return written
