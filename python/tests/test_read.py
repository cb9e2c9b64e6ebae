"""Reading packages: names in every script, encodings, passwords, damage, errors, files."""

import io
import os
import threading

import pytest

import kelp
from conftest import PACKABLE, SAMPLE, UNPACKABLE, build_package, write_tree


def test_entries_describe_what_was_packed(sample):
    _, out = sample
    with kelp.open(out) as package:
        by_path = {entry.path: entry for entry in package}
        assert sorted(by_path) == sorted(SAMPLE)
        assert [entry.index for entry in package.entries] == list(range(len(package)))
        for path, data in SAMPLE.items():
            entry = by_path[path]
            assert entry.size == len(data)
            assert package.read(entry) == data
            assert package.read(path) == data
            assert entry.problems == 0
        assert by_path["readme.txt"].kind == "packed"
        assert by_path["readme.txt"].stored_size < len(PACKABLE)
        assert by_path["art/noise.raw"].kind == "stored"
        assert by_path["empty.txt"].kind == "empty"
        note = by_path["art/deep/note.txt"]
        assert (note.name, note.folder) == ("note.txt", "art\\deep\\")
        assert (note.raw_folder, note.raw_name, note.raw) == (
            b"art\\deep\\", b"note.txt", b"art\\deep\\note.txt")


@pytest.mark.parametrize("path", [
    "café.txt",
    "Привет/мир.txt",
    "日本語/ファイル.txt",
    "🌊 sea/kelp 🐚.bin",
])
def test_names_in_every_script_come_back_as_text_and_bytes(tmp_path, path):
    data = path.encode("utf-8") * 3
    folder = write_tree(str(tmp_path / "src"), {path: data})
    out = str(tmp_path / "names.bin")
    kelp.pack(folder, out, names="utf-8")
    with kelp.open(out) as package:
        assert package.names_encoding == "utf-8"
        (entry,) = package.entries
        assert entry.path == path
        assert entry.names_decoded
        assert entry.raw == path.replace("/", "\\").encode("utf-8")
        assert package.find(path) == entry
        assert package.find(path.replace("/", "\\")) == entry
        assert package.find(path.encode("utf-8")) == entry
        assert package.read(path) == data


def test_a_cp1252_package_reads_back_as_text(tmp_path):
    files = {"café.txt": b"1", "Ñandú/señal.txt": b"2"}
    folder = write_tree(str(tmp_path / "src"), files)
    out = str(tmp_path / "cp1252.bin")
    kelp.pack(folder, out, names="cp1252", sort_by_name=True)
    with kelp.open(out) as package:
        assert package.names_encoding == "cp1252"
        assert {entry.path: entry.raw for entry in package} == {
            path: path.replace("/", "\\").encode("cp1252") for path in files}
        assert package.read("Ñandú/señal.txt") == b"2"

        # Read as UTF-8 the names are no text: the path keeps the stored bytes.
        package.read_names_as("utf-8")
        assert package.names_encoding == "utf-8"
        entry = package.find(b"caf\xe9.txt")
        assert not entry.names_decoded
        assert entry.path == "caf\udce9.txt"
        assert entry.path.encode("utf-8", "surrogateescape") == b"caf\xe9.txt"
        assert package.find(entry.path) == entry
        assert package.read(entry) == b"1"

        package.read_names_as("auto")
        assert package.find("café.txt").names_decoded


def test_names_open_argument_reads_in_that_encoding(tmp_path):
    folder = write_tree(str(tmp_path / "src"), {"café.txt": b"1"})
    out = str(tmp_path / "cp1252.bin")
    kelp.pack(folder, out, names="cp1252")
    with kelp.open(out, names="utf-8") as package:
        assert package.names_encoding == "utf-8"
        assert package.entries[0].path == "caf\udce9.txt"
    with pytest.raises(kelp.ArgumentError):
        kelp.open(out, names="cp99999")


def test_a_name_the_encoding_cannot_hold_writes_nothing(tmp_path):
    folder = write_tree(str(tmp_path / "src"), {"мир.txt": b"1"})
    out = str(tmp_path / "cp1252.bin")
    with pytest.raises(kelp.UnstorableName) as raised:
        kelp.pack(folder, out, names="cp1252")
    assert raised.value.status == 12
    assert "мир.txt" in str(raised.value)
    assert not os.path.exists(out)


def test_names_neither_encoding_decodes_keep_their_bytes(tmp_path):
    # 0x81 is neither UTF-8 nor a Windows-1252 character.
    out = tmp_path / "odd.bin"
    out.write_bytes(build_package([(b"d\x81\\", b"n\x81me", b"odd"), (b"", b"plain", b"p")]))
    with kelp.open(str(out)) as package:
        entry = package.entries[0]
        assert not entry.names_decoded
        assert entry.path == "d\udc81/n\udc81me"
        assert entry.raw == b"d\x81\\n\x81me"
        assert package.find(entry.path) == entry
        assert package.read(entry.path) == b"odd"


@pytest.mark.parametrize("packed_with, opened_with, expected", [
    ("sea otter", "sea otter", None),
    ("sea otter", b"sea otter", None),
    ("sea otter", "sea lion", kelp.BadPassword),
    ("sea otter", None, kelp.BadPassword),
    (None, "sea otter", kelp.BadPassword),
    ("grüße", "grüße", None),
])
def test_passwords(sample, tmp_path, packed_with, opened_with, expected):
    folder, _ = sample
    out = str(tmp_path / "secret.bin")
    kelp.pack(folder, out, password=packed_with)
    if expected is None:
        with kelp.open(out, password=opened_with) as package:
            assert package.read("readme.txt") == PACKABLE
            assert package.verify() == []
        with open(out, "rb") as file:
            assert kelp.open_bytes(file.read(), password=opened_with).read(
                "art/noise.raw") == UNPACKABLE
    else:
        with pytest.raises(expected) as raised:
            kelp.open(out, password=opened_with)
        assert raised.value.status == 11
        assert "password" in str(raised.value)


def entry_offset(data, package, entry):
    """Where entry's stored bytes start in the package's bytes."""
    start = len(data) - sum(e.stored_size for e in package)
    return start + sum(e.stored_size for e in package.entries[:entry.index])


@pytest.mark.parametrize("damaged", ["readme.txt", "art/noise.raw"])
def test_a_damaged_entry_fails_its_read_and_verify_names_it(sample, tmp_path, damaged):
    _, out = sample
    data = bytearray(open(out, "rb").read())
    with kelp.open(out) as package:
        target = package.find(damaged)
        assert target.kind == ("packed" if damaged == "readme.txt" else "stored")
        position = entry_offset(data, package, target) + target.stored_size // 2
    data[position] ^= 0x10
    broken = tmp_path / "broken.bin"
    broken.write_bytes(bytes(data))
    with kelp.open(str(broken)) as package:
        with pytest.raises(kelp.DamagedError) as raised:
            package.read(damaged)
        assert raised.value.status == 5 and str(raised.value)
        with pytest.raises(kelp.DamagedError):
            with package.open(damaged) as file:  # at the open, or at the end of the entry
                file.read()
        failures = package.verify()
        assert [(entry.path, type(error)) for entry, error in failures] == [
            (damaged, kelp.DamagedError)]
        for path, content in SAMPLE.items():
            if path != damaged:
                assert package.read(path) == content


def test_open_bytes_keeps_its_own_copy(sample):
    _, out = sample
    data = bytearray(open(out, "rb").read())
    with kelp.open_bytes(data) as package:
        data[:] = bytes(len(data))
        assert package.read("readme.txt") == PACKABLE


@pytest.mark.parametrize("make, expected, status", [
    (lambda tmp: str(tmp / "missing.bin"), kelp.OpenError, 2),
    (lambda tmp: write_tree(str(tmp / "f"), {"x.bin": b"not a package at all"}) + "/x.bin",
     kelp.FormatError, 3),
    (lambda tmp: str(tmp), kelp.OpenError, 2),
])
def test_open_failures_say_why(tmp_path, make, expected, status):
    path = make(tmp_path)
    with pytest.raises(expected) as raised:
        kelp.open(path)
    assert raised.value.status == status
    assert str(raised.value).startswith(path + ": ")
    assert len(str(raised.value)) > len(path) + 2


def test_a_truncated_package_is_a_format_error(sample):
    _, out = sample
    data = open(out, "rb").read()
    with pytest.raises(kelp.FormatError):
        kelp.open_bytes(data[:-1])


def test_find_and_read_of_a_missing_path(sample):
    _, out = sample
    with kelp.open(out) as package:
        assert package.find("art/missing.txt") is None
        assert package.find("art") is None
        with pytest.raises(kelp.NoEntry) as raised:
            package.read("art/missing.txt")
        assert isinstance(raised.value, KeyError)
        assert raised.value.status == 4
        assert str(raised.value) == "art/missing.txt: no such entry"


def test_entry_size_limit(sample):
    _, out = sample
    with kelp.open(out) as package:
        package.set_entry_size_limit(len(PACKABLE) - 1)
        with pytest.raises(kelp.TooLargeError):
            package.read("readme.txt")
        assert package.read("art/deep/note.txt") == b"a short note"
        assert [entry.path for entry, _ in package.verify()] == ["readme.txt"]


def test_an_entry_of_another_package_is_refused(sample):
    _, out = sample
    with kelp.open(out) as first, kelp.open(out) as second:
        with pytest.raises(ValueError):
            second.read(first.find("readme.txt"))


def test_a_closed_package_refuses_calls(sample):
    _, out = sample
    package = kelp.open(out)
    entry = package.find("readme.txt")
    package.close()
    package.close()
    assert package.closed
    for call in (lambda: package.read(entry), lambda: package.find("readme.txt"),
                 lambda: package.names_encoding, package.verify):
        with pytest.raises(ValueError):
            call()


def test_entry_file_reads_in_pieces_and_seeks(sample, reading):
    _, out = sample
    with kelp.open(out) as package, package.open("readme.txt") as file:
        assert isinstance(file, io.RawIOBase)
        assert file.readable() and not file.writable() and file.seekable()
        pieces, buffer = [], bytearray(97)
        while True:
            count = file.readinto(buffer)
            if not count:
                break
            pieces.append(bytes(buffer[:count]))
        assert b"".join(pieces) == PACKABLE
        assert len(pieces[0]) == 97
        assert file.read(10) == b""
        assert file.seek(5) == 5
        assert file.read(4) == PACKABLE[5:9]
        assert file.tell() == 9
        assert file.seek(-3, io.SEEK_END) == len(PACKABLE) - 3
        assert file.read() == PACKABLE[-3:]
        file.seek(0)
        assert file.readline() == PACKABLE.split(b"\n")[0] + b"\n"
        with pytest.raises(io.UnsupportedOperation):
            file.write(b"x")
    with pytest.raises(ValueError):
        file.read(1)


def test_entry_file_under_buffered_and_text_wrappers(sample, reading):
    _, out = sample
    with kelp.open(out) as package:
        with io.TextIOWrapper(io.BufferedReader(package.open("readme.txt")),
                              encoding="utf-8") as text:
            assert text.readlines() == PACKABLE.decode().splitlines(keepends=True)
        with package.open("empty.txt") as file:
            assert file.read() == b""


def test_one_package_read_by_many_threads(sample):
    _, out = sample
    results, errors = [], []
    with kelp.open(out) as package:
        def read_all():
            try:
                for _ in range(20):
                    results.append({path: package.read(path) for path in SAMPLE})
            except BaseException as error:
                errors.append(error)
        threads = [threading.Thread(target=read_all) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert errors == []
    assert len(results) == 160 and all(result == SAMPLE for result in results)


@pytest.mark.parametrize("entries, path, expected", [
    ([(b"..\\", b"evil", b"1")], "../evil", kelp.Problems.UNSAFE_PATH),
    ([(b"", b"..", b"1")], "..", kelp.Problems.UNSAFE_PATH),
    ([(b"", b"a/b", b"1")], "a/b", kelp.Problems.SEPARATOR_IN_NAME),
    ([(b"d\\", b"", b"1")], "d/", kelp.Problems.EMPTY_NAME),
    ([(b"", b"twice", b"1"), (b"", b"twice", b"2")], "twice", kelp.Problems.DUPLICATE),
    ([(b"", b"d", b"1"), (b"d\\", b"x", b"2")], "d", kelp.Problems.FILE_FOLDER_CLASH),
])
def test_problems_mark_paths_that_are_not_plain(tmp_path, entries, path, expected):
    out = tmp_path / "odd.bin"
    out.write_bytes(build_package(entries))
    with kelp.open(str(out)) as package:
        marked = [entry for entry in package if entry.problems]
        assert marked, [entry.problems for entry in package]
        assert any(entry.path == path and expected in entry.problems for entry in marked)
        assert all(isinstance(entry.problems, kelp.Problems) for entry in package)


def test_close_waits_for_a_read_in_progress(sample):
    _, out = sample
    package = kelp.open(out)
    guard = package._guard
    order = []
    reading, close_waits, go_on = threading.Event(), threading.Event(), threading.Event()
    real_wait = guard._condition.wait

    def wait(*args):
        close_waits.set()
        return real_wait(*args)
    guard._condition.wait = wait

    def reader():  # holds the handle as a read in the library does
        with guard.shared():
            reading.set()
            go_on.wait()
            try:
                order.append(package.read("art/deep/note.txt"))
            except Exception as error:
                order.append(error)

    def closer():
        package.close()
        order.append("closed")

    threads = [threading.Thread(target=reader, daemon=True),
               threading.Thread(target=closer, daemon=True)]
    threads[0].start()
    reading.wait()
    threads[1].start()
    try:
        # Set once close() waits; the bound only keeps a guard that never waits from
        # hanging the run.
        assert close_waits.wait(60)
        assert order == [] and not package.closed
    finally:
        go_on.set()
        for thread in threads:
            thread.join()
    assert order == [b"a short note", "closed"]
    assert package.closed
