"""Fixtures shared by the tests: folders written by the test, packages packed from them, and
packages built byte by byte for what the packer never writes."""

import os
import random
import struct
import zlib

import pytest

import kelp

TAG = b"Kelp\xa9Copper Fern Industries\r\n"


def write_tree(root, files):
    """Writes files ({relative path: bytes}) under root and answers root."""
    for relative, data in files.items():
        path = os.path.join(root, *relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(data)
    return root


def build_package(entries):
    """A package of stored entries, as the format describes it: (raw folder, raw name, bytes)
    for each, the folder with '\\' after each of its names."""
    table, data = [], []
    offset = 0
    for folder, name, content in entries:
        table.append(b"\x00" + name + b"\r\n" + folder + b"\r\n"
                     + struct.pack("<IIII", len(content), len(content), offset,
                                   zlib.crc32(content)))
        data.append(content)
        offset += len(content)
    return struct.pack("<I", len(entries)) + TAG + b"".join(table) + b"".join(data)


# Repetitive text packs into a block; these bytes do not shrink and are stored as they are.
PACKABLE = b"kelp forest, kelp forest, sea otters in the kelp forest\n" * 40
UNPACKABLE = random.Random(7).randbytes(1000)

SAMPLE = {
    "readme.txt": PACKABLE,
    "art/noise.raw": UNPACKABLE,
    "art/deep/note.txt": b"a short note",
    "empty.txt": b"",
}


@pytest.fixture
def sample(tmp_path):
    """A folder of SAMPLE's files, and a package of it: (folder, package path)."""
    folder = write_tree(str(tmp_path / "src"), SAMPLE)
    out = str(tmp_path / "sample.bin")
    kelp.pack(folder, out, sort_by_name=True)
    return folder, out


@pytest.fixture(params=["stream", "whole"])
def reading(request, monkeypatch):
    """How EntryFile reads: through the library's streams, or whole at the open, as it does
    over a library without them."""
    if request.param == "stream":
        if not kelp._capi.has("kelp_stream_open"):
            pytest.skip("this library has no kelp_stream_open")
    else:
        real = kelp._capi.has
        monkeypatch.setattr(kelp._capi, "has",
                            lambda name: name != "kelp_stream_open" and real(name))
    return request.param
