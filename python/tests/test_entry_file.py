"""EntryFile: pieces and seeks give read()'s bytes, a damaged entry fails at its end, the
standard wrappers, threads, and closing the package under open files. Each case runs over
the library's streams and over the whole-entry reading kept for a library without them."""

import io
import random
import shutil
import threading

import pytest

import kelp
from conftest import PACKABLE, UNPACKABLE, write_tree

WORDS = [b"kelp", b"otter", b"urchin", b"tide", b"holdfast", b"frond", b"\n", b"sea", b"drift"]
# Over 1 MiB each (a smaller entry is checked whole on the first read), and several
# windows' worth of text that packs, so that seeks cross checkpoints both ways.
_words = random.Random(3)
LONG = b" ".join(_words.choice(WORDS) for _ in range(300000))
LARGE_NOISE = random.Random(5).randbytes(1200000)

FILES = {"long.txt": LONG, "noise.raw": LARGE_NOISE, "readme.txt": PACKABLE,
         "small.raw": UNPACKABLE, "empty": b""}


@pytest.fixture(scope="module", params=[None, "sea otter"], ids=["plain", "enciphered"])
def package_path(tmp_path_factory, request):
    root = tmp_path_factory.mktemp("files")
    folder = write_tree(str(root / "src"), FILES)
    out = str(root / "files.bin")
    kelp.pack(folder, out, password=request.param, sort_by_name=True)
    return out, request.param


def test_reads_in_odd_sizes_give_read_s_bytes(package_path, reading):
    out, password = package_path
    with kelp.open(out, password=password) as package:
        assert {entry.kind for entry in package} == {"packed", "stored", "empty"}
        for entry in package:
            expected = package.read(entry)
            assert expected == FILES[entry.path]
            for size in (1, 7, 4093, 65537, len(expected) + 1):
                if size == 1 and len(expected) > 5000:
                    continue  # a byte at a time proves nothing more on a long entry
                with package.open(entry) as file:
                    pieces = iter(lambda: file.read(size), b"")
                    assert b"".join(pieces) == expected, (entry.path, size)
                    assert file.tell() == len(expected)
            with package.open(entry) as file:
                assert file.read() == expected
                assert file.read() == b""
                for offset, whence in ((-1, io.SEEK_SET), (-len(expected) - 1, io.SEEK_END),
                                       (0, 3)):
                    with pytest.raises(ValueError):
                        file.seek(offset, whence)
                assert file.tell() == len(expected)


def test_seeks_every_way_give_read_s_bytes(package_path, reading):
    out, password = package_path
    moves = random.Random(11)
    with kelp.open(out, password=password) as package:
        for entry in package:
            expected = FILES[entry.path]
            size = len(expected)
            with package.open(entry) as file:
                position = 0
                for _ in range(150):
                    whence = moves.choice([io.SEEK_SET, io.SEEK_CUR, io.SEEK_END])
                    target = moves.randrange(0, size + 10)  # past the end as well
                    offset = {io.SEEK_SET: target, io.SEEK_CUR: target - position,
                              io.SEEK_END: target - size}[whence]
                    assert file.seek(offset, whence) == target
                    count = moves.choice([0, 1, 13, 1000, 70001])
                    if moves.random() < 0.5:
                        piece = file.read(count)
                    else:
                        buffer = bytearray(count)
                        piece = bytes(buffer[:file.readinto(buffer)])
                    assert piece == expected[target:target + count], (entry.path, target)
                    position = target + len(piece)
                    assert file.tell() == position


def damaged_copy(tmp_path, out, path):
    """A copy of the package at out with one byte of path's stored bytes changed."""
    data = bytearray(open(out, "rb").read())
    with kelp.open(out) as package:
        start = len(data) - sum(entry.stored_size for entry in package)
        target = package.find(path)
        start += sum(entry.stored_size for entry in package.entries[:target.index])
    data[start + target.stored_size - 2] ^= 0x04
    broken = tmp_path / "broken.bin"
    broken.write_bytes(bytes(data))
    return str(broken)


@pytest.mark.parametrize("path", ["readme.txt", "small.raw", "long.txt", "noise.raw"])
def test_a_damaged_entry_raises_at_its_end(tmp_path, reading, path):
    # The open proves a password on the smallest entry: that one stays whole.
    folder = write_tree(str(tmp_path / "src"), {path: FILES[path], "tiny.txt": b"ok"})
    out = str(tmp_path / "one.bin")
    kelp.pack(folder, out)
    with kelp.open(damaged_copy(tmp_path, out, path)) as package:
        if reading == "whole":
            with pytest.raises(kelp.DamagedError):
                package.open(path)
            return
        with package.open(path) as file:
            with pytest.raises(kelp.DamagedError) as raised:
                while file.read(100000):
                    pass
            assert raised.value.status == 5 and str(raised.value)
            if len(FILES[path]) > 1 << 20:
                # Read in pieces: the bytes before the end came before the failure.
                assert file.tell() >= len(FILES[path]) - 200000
            # The failure answers again until a seek, and again at the end after one.
            with pytest.raises(kelp.DamagedError):
                file.read(100)
            file.seek(0)
            with pytest.raises(kelp.DamagedError):
                file.read()
        # The other reads of the package agree.
        with pytest.raises(kelp.DamagedError):
            package.read(path)


def test_copyfileobj_and_text_wrappers(package_path, reading):
    out, password = package_path
    with kelp.open(out, password=password) as package:
        copy = io.BytesIO()
        with package.open("long.txt") as file:
            shutil.copyfileobj(file, copy, 12345)
        assert copy.getvalue() == LONG

        lines = LONG.decode().splitlines(keepends=True)
        with io.TextIOWrapper(package.open("long.txt"), encoding="utf-8") as text:
            assert text.readline() == lines[0]
            mark = text.tell()
            assert [text.readline() for _ in range(3)] == lines[1:4]
            text.seek(mark)  # a text cookie, back to where the second line starts
            assert text.read() == "".join(lines[1:])
        with io.BufferedReader(package.open("noise.raw"), buffer_size=1000) as buffered:
            buffered.seek(60000)
            assert buffered.read(5) == LARGE_NOISE[60000:60005]
            assert buffered.tell() == 60005


def test_the_entry_size_limit_applies_at_the_open(package_path, reading):
    out, password = package_path
    with kelp.open(out, password=password) as package:
        package.set_entry_size_limit(len(PACKABLE) - 1)
        with pytest.raises(kelp.TooLargeError):
            package.open("long.txt")
        with package.open("small.raw") as file:
            assert file.read() == UNPACKABLE


def test_closing_the_package_closes_its_files(package_path, reading, monkeypatch):
    out, password = package_path
    library = kelp._capi.lib()
    calls = []
    for name in ("kelp_stream_close", "kelp_close"):
        def record(handle, real=getattr(library, name), name=name):
            calls.append((name, handle.value if hasattr(handle, "value") else handle))
            real(handle)
        monkeypatch.setattr(library, name, record)
    package = kelp.open(out, password=password)
    first, second = package.open("long.txt"), package.open("noise.raw")
    assert first.read(10) == LONG[:10]
    package.close()
    # Each stream once, and both before the package.
    assert [name for name, _ in calls] == (["kelp_stream_close"] * 2 if reading == "stream"
                                           else []) + ["kelp_close"]
    assert len(set(calls)) == len(calls)
    for file in (first, second):
        with pytest.raises(ValueError):
            file.read(10)
        with pytest.raises(ValueError):
            file.seek(0)
        file.close()
        assert file.closed
    with pytest.raises(ValueError):
        package.open("long.txt")
    assert len(calls) == (3 if reading == "stream" else 1)  # no stream closed twice


def test_files_of_one_package_read_by_many_threads(package_path, reading):
    out, password = package_path
    errors = []
    with kelp.open(out, password=password) as package:
        shared = package.open("long.txt")
        pieces = []

        def read_own(seed):
            try:
                moves = random.Random(seed)
                with package.open("long.txt") as file:
                    for _ in range(10):
                        target = moves.randrange(len(LONG))
                        file.seek(target)
                        assert file.read(5000) == LONG[target:target + 5000]
                for _ in range(20):  # one file for all threads: its calls take turns
                    piece = shared.read(997)
                    pieces.append(piece)
            except BaseException as error:
                errors.append(error)

        threads = [threading.Thread(target=read_own, args=(seed,)) for seed in range(6)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        shared.close()
    assert errors == []
    # Taking turns, the threads read the start of the entry in disjoint 997-byte pieces.
    assert len(pieces) == 120 and all(len(piece) == 997 for piece in pieces)
    assert sorted(pieces) == sorted(LONG[k:k + 997] for k in range(0, 120 * 997, 997))
