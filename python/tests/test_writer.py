"""The writer: the same bytes as a pack of a folder, refused names, finishing and aborting."""

import os
import traceback

import pytest

import kelp
from conftest import PACKABLE, SAMPLE, write_tree


def written(out, settings, source, entries, in_memory):
    """Writes entries ([(relative path)]) of folder source through a Writer to out, from the
    files or from their bytes."""
    with kelp.Writer(out, **settings) as writer:
        for relative in entries:
            folder, _, name = relative.rpartition("/")
            path = os.path.join(source, *relative.split("/"))
            if in_memory:
                with open(path, "rb") as file:
                    writer.add_bytes(file.read(), folder, name)
            else:
                writer.add_file(path, folder, name)
    assert writer.closed


@pytest.mark.parametrize("settings", [
    dict(level=0),
    dict(level=9),
    dict(level=6, jobs=4),
    dict(optimal=True, window=65536),
    dict(password="sea otter"),
    dict(names="cp1252"),
])
@pytest.mark.parametrize("in_memory", [False, True])
def test_the_writer_writes_what_pack_writes(tmp_path, settings, in_memory):
    files = dict(SAMPLE, **{"caf\u00e9/cr\u00e8me.txt": b"accents"})
    source = write_tree(str(tmp_path / "src"), files)
    packed, out = str(tmp_path / "packed.bin"), str(tmp_path / "written.bin")
    kelp.pack(source, packed, sort_by_name=True, **settings)
    with kelp.open(packed, password=settings.get("password")) as package:
        order = [entry.path for entry in package]
    written(out, settings, source, order, in_memory)
    assert open(out, "rb").read() == open(packed, "rb").read()


def test_names_as_bytes_and_the_default_name(tmp_path):
    source = write_tree(str(tmp_path / "src"), {"logo.bmp": b"BM"})
    out = str(tmp_path / "out.bin")
    with kelp.Writer(out) as writer:
        writer.add_file(os.path.join(source, "logo.bmp"), "art/icons")
        writer.add_bytes(bytearray(b"one"), b"maps\\first", b"one.txt")
        writer.add_bytes(b"", None, "empty")
    with kelp.open(out) as package:
        assert [(entry.folder, entry.name, package.read(entry)) for entry in package] == [
            ("art\\icons\\", "logo.bmp", b"BM"), ("maps\\first\\", "one.txt", b"one"),
            ("", "empty", b"")]


@pytest.mark.parametrize("folder, name, expected", [
    ("", "", kelp.ArgumentError),
    ("", "..", kelp.ArgumentError),
    ("a/../b", "x", kelp.ArgumentError),
    ("", "line\nbreak", kelp.ArgumentError),
    ("", "n" * 256, kelp.ArgumentError),
    ("", "kept.txt", kelp.ArgumentError),  # already added
    ("", "\u65e5\u672c.txt", kelp.UnstorableName),  # not in Windows-1252
])
def test_a_refused_name_leaves_the_writer_going(tmp_path, folder, name, expected):
    out = tmp_path / "out.bin"
    with kelp.Writer(str(out), names="cp1252") as writer:
        writer.add_bytes(b"kept", "", "kept.txt")
        with pytest.raises(expected) as raised:
            writer.add_bytes(b"refused", folder, name)
        assert str(raised.value)  # the library's reason
        assert not writer.closed
        writer.add_bytes(b"after", "sub", "after.txt")
    with kelp.open(str(out)) as package:
        assert {entry.path: package.read(entry) for entry in package} == {
            "kept.txt": b"kept", "sub/after.txt": b"after"}


def test_a_file_that_is_gone_at_the_finish_fails_it(tmp_path):
    source = write_tree(str(tmp_path / "src"), {"gone.txt": b"x"})
    out = tmp_path / "out" / "out.bin"
    out.parent.mkdir()
    writer = kelp.Writer(str(out))
    writer.add_file(os.path.join(source, "gone.txt"))
    os.remove(os.path.join(source, "gone.txt"))
    with pytest.raises(kelp.PackError) as raised:
        writer.finish()
    assert "gone.txt" in str(raised.value)
    assert writer.closed and os.listdir(out.parent) == []


@pytest.mark.parametrize("settings, expected", [
    (dict(level=10), kelp.ArgumentError),
    (dict(optimal=True, window=1000), kelp.ArgumentError),
    (dict(names="cp99999"), kelp.Error),
])
def test_settings_the_library_refuses(tmp_path, settings, expected):
    with pytest.raises(expected):
        kelp.Writer(str(tmp_path / "out.bin"), **settings)
    with pytest.raises(kelp.PackError):
        kelp.Writer(str(tmp_path / "no-such-folder" / "out.bin"))
    with pytest.raises(ValueError):
        kelp.Writer(str(tmp_path / "out.bin"), window=65536)
    assert os.listdir(tmp_path) == []


class Boom(Exception):
    pass


def raise_in_the_block(writer):
    raise Boom("in the block")


def abort_by_hand(writer):
    writer.abort()
    writer.abort()  # a second abort does nothing


@pytest.mark.parametrize("leave", [raise_in_the_block, abort_by_hand])
@pytest.mark.parametrize("existing", [None, b"the package as it was"])
def test_an_abort_leaves_the_output_as_it_was(tmp_path, leave, existing):
    (tmp_path / "out").mkdir()
    out = tmp_path / "out" / "out.bin"
    if existing is not None:
        out.write_bytes(existing)
    try:
        with kelp.Writer(str(out)) as writer:
            writer.add_bytes(PACKABLE, "", "readme.txt")
            leave(writer)
    except Boom:
        assert leave is raise_in_the_block
    assert writer.closed
    with pytest.raises(ValueError):
        writer.add_bytes(b"late", "", "late.txt")
    with pytest.raises(ValueError):
        writer.finish()
    # No output and no temporary file beside it.
    assert os.listdir(tmp_path / "out") == (["out.bin"] if existing else [])
    if existing is not None:
        assert out.read_bytes() == existing


def raise_halfway(overall, file):
    if overall >= 50:
        raise Boom("from the callback")


def stop_at_once(overall, file):
    return False


@pytest.mark.parametrize("progress, expected", [(raise_halfway, Boom),
                                                (stop_at_once, kelp.Stopped)])
def test_the_progress_callback_stops_the_finish(tmp_path, progress, expected):
    (tmp_path / "out").mkdir()
    out = tmp_path / "out" / "out.bin"
    with pytest.raises(expected) as raised:
        with kelp.Writer(str(out), progress=progress, jobs=2) as writer:
            writer.add_bytes(PACKABLE, "", "one.txt")
            writer.add_bytes(PACKABLE * 2, "", "two.txt")
    if expected is Boom:
        assert traceback.extract_tb(raised.value.__traceback__)[-1].name == "raise_halfway"
    else:
        assert raised.value.status == 10
    assert writer.closed and os.listdir(tmp_path / "out") == []


def test_progress_of_a_finish_runs_to_100(tmp_path):
    calls = []
    with kelp.Writer(str(tmp_path / "out.bin"), progress=lambda o, f: calls.append(o)) as w:
        w.add_bytes(PACKABLE, "", "readme.txt")
    assert calls == sorted(calls) and calls[-1] == 100
