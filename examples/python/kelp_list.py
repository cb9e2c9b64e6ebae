#!/usr/bin/env python3
"""Lists a Kelp package, or writes one entry's bytes to standard output, through the kelp
shared library (libkelp.so, kelp.dll) and ctypes: no build step.

    kelp_list.py PACKAGE            one line per entry: kind, size, CRC-32, path
    kelp_list.py PACKAGE PATH       the entry's bytes on standard output

The library is found as KELP_LIBRARY names it, else on the system's library path. Set
KELP_PASSWORD for an enciphered package.
"""
import ctypes
import ctypes.util
import os
import sys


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


KINDS = {0: "stored", 1: "packed", 2: "empty"}


def load_library():
    path = os.environ.get("KELP_LIBRARY") or ctypes.util.find_library("kelp")
    if not path:
        sys.exit("kelp_list: the kelp library was not found (set KELP_LIBRARY)")
    lib = ctypes.CDLL(path)
    # The layout above is version 4's: a library of another major version has another.
    lib.kelp_version.restype = ctypes.c_uint
    if lib.kelp_version() // 10000 != 4:
        sys.exit("kelp_list: %s is version %d, not 4" % (path, lib.kelp_version() // 10000))
    package_p = ctypes.c_void_p
    lib.kelp_open_file.argtypes = [ctypes.c_char_p, ctypes.c_char_p,
                                   ctypes.POINTER(package_p), ctypes.c_char_p, ctypes.c_size_t]
    lib.kelp_open_file.restype = ctypes.c_int
    lib.kelp_close.argtypes = [package_p]
    lib.kelp_entry_count.argtypes = [package_p]
    lib.kelp_entry_count.restype = ctypes.c_size_t
    lib.kelp_entry.argtypes = [package_p, ctypes.c_size_t, ctypes.POINTER(EntryInfo)]
    lib.kelp_entry.restype = ctypes.c_int
    lib.kelp_find.argtypes = [package_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t)]
    lib.kelp_find.restype = ctypes.c_int
    lib.kelp_read_alloc.argtypes = [package_p, ctypes.c_size_t,
                                    ctypes.POINTER(ctypes.c_void_p),
                                    ctypes.POINTER(ctypes.c_size_t)]
    lib.kelp_read_alloc.restype = ctypes.c_int
    lib.kelp_free.argtypes = [ctypes.c_void_p]
    lib.kelp_status_text.argtypes = [ctypes.c_int]
    lib.kelp_status_text.restype = ctypes.c_char_p
    return lib


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit("usage: kelp_list.py PACKAGE [PATH]")
    lib = load_library()
    password = os.environ.get("KELP_PASSWORD")
    package = ctypes.c_void_p()
    message = ctypes.create_string_buffer(512)
    status = lib.kelp_open_file(os.fsencode(argv[1]), password and password.encode(),
                                ctypes.byref(package), message, len(message))
    if status != 0:
        sys.exit("kelp_list: %s: %s" % (argv[1], message.value.decode(errors="replace")))
    try:
        if len(argv) == 2:
            info = EntryInfo(struct_size=ctypes.sizeof(EntryInfo))
            for index in range(lib.kelp_entry_count(package)):
                if lib.kelp_entry(package, index, ctypes.byref(info)) != 0:
                    sys.exit("kelp_list: entry %d cannot be read" % index)
                # The path is UTF-8 unless its names are no text in the package's encoding.
                print("%-6s %10d  %08X  %s" % (KINDS.get(info.kind, "?"), info.size, info.crc32,
                                                info.path.decode(errors="replace")))
            return 0
        index = ctypes.c_size_t()
        if lib.kelp_find(package, argv[2].encode(), ctypes.byref(index)) != 0:
            sys.exit("kelp_list: %s: no such entry" % argv[2])
        data, size = ctypes.c_void_p(), ctypes.c_size_t()
        status = lib.kelp_read_alloc(package, index, ctypes.byref(data), ctypes.byref(size))
        if status != 0:
            sys.exit("kelp_list: %s: %s" % (argv[2], lib.kelp_status_text(status).decode()))
        sys.stdout.buffer.write(ctypes.string_at(data, size.value))
        lib.kelp_free(data)
        return 0
    finally:
        lib.kelp_close(package)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
