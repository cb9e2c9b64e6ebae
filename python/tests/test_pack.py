"""Packing: options, progress, stopping, and an exception raised by the progress callback."""

import os
import traceback

import pytest

import kelp
from conftest import PACKABLE, SAMPLE, write_tree


def contents(path, **open_arguments):
    with kelp.open(path, **open_arguments) as package:
        return {entry.path: package.read(entry) for entry in package}


@pytest.mark.parametrize("settings", [
    dict(level=0),
    dict(level=9),
    dict(level=5, jobs=4),
    dict(optimal=True),
    dict(optimal=True, window=65536),
    dict(password="sea otter", level=3),
])
def test_every_way_of_packing_reads_back(sample, tmp_path, settings):
    folder, _ = sample
    out = str(tmp_path / "out")
    kelp.pack(folder, out, **settings)
    # Written at exactly that path: no ".bin" added.
    assert os.path.isfile(out) and not os.path.exists(out + ".bin")
    assert contents(out, password=settings.get("password")) == SAMPLE


def test_levels_and_jobs_change_what_they_should(sample, tmp_path):
    folder, _ = sample
    packed = {}
    for name, settings in {"l0": dict(level=0), "l9": dict(level=9),
                           "l9j4": dict(level=9, jobs=4)}.items():
        kelp.pack(folder, str(tmp_path / name), sort_by_name=True, **settings)
        packed[name] = (tmp_path / name).read_bytes()
    assert packed["l9"] == packed["l9j4"]
    assert len(packed["l9"]) < len(packed["l0"])


def test_excludes_subfolders_and_order(tmp_path):
    files = {"b.txt": b"b", "a.tmp": b"t", "a.txt": b"a", "sub/c.txt": b"c",
             "sub/d.tmp": b"d", "drafts/e.txt": b"e"}
    folder = write_tree(str(tmp_path / "src"), files)
    out = str(tmp_path / "out.bin")

    kelp.pack(folder, out, excludes=["*.tmp", "drafts"], sort_by_name=True)
    with kelp.open(out) as package:
        assert [entry.path for entry in package] == ["a.txt", "b.txt", "sub/c.txt"]

    kelp.pack(folder, out, include_subfolders=False)
    assert sorted(contents(out)) == ["a.tmp", "a.txt", "b.txt"]

    with pytest.raises(TypeError):
        kelp.pack(folder, out, excludes="*.tmp")


@pytest.mark.parametrize("settings, expected, words", [
    (dict(level=10), kelp.ArgumentError, "level 10"),
    (dict(optimal=True, window=1000), kelp.ArgumentError, "window"),
    (dict(names="cp99999"), kelp.Error, "cp99999"),
])
def test_settings_the_library_refuses(sample, tmp_path, settings, expected, words):
    folder, _ = sample
    out = str(tmp_path / "out.bin")
    with pytest.raises(expected) as raised:
        kelp.pack(folder, out, **settings)
    assert words in str(raised.value)
    assert not os.path.exists(out)


def test_window_without_optimal_is_refused_here(sample, tmp_path):
    with pytest.raises(ValueError):
        kelp.pack(sample[0], str(tmp_path / "out.bin"), window=65536)


@pytest.mark.parametrize("where, shown", [
    ("missing", "missing"),
    ("no-such-folder/out.bin", "no-such-folder"),
])
def test_pack_failures_name_what_failed(sample, tmp_path, where, shown):
    folder, _ = sample
    source = str(tmp_path / "missing") if where == "missing" else folder
    out = str(tmp_path / ("out.bin" if where == "missing" else where))
    with pytest.raises(kelp.PackError) as raised:
        kelp.pack(source, out)
    assert raised.value.status == 9
    assert shown in str(raised.value)


def test_progress_runs_to_100(sample, tmp_path):
    folder, _ = sample
    calls = []
    kelp.pack(folder, str(tmp_path / "out.bin"), progress=lambda o, f: calls.append((o, f)))
    overall = [o for o, _ in calls]
    assert overall == sorted(overall)
    assert overall[-1] == 100
    assert all(0 <= f <= 100 for _, f in calls)


class Boom(Exception):
    pass


def stop_at_once(overall, file):
    return False


def stop_by_zero(overall, file):
    return 0


def raise_at_once(overall, file):
    raise Boom("from the callback")


def raise_halfway(overall, file):
    if overall >= 50:
        raise Boom("from the callback")


@pytest.mark.parametrize("progress, expected", [
    (stop_at_once, kelp.Stopped),
    (stop_by_zero, kelp.Stopped),
    (raise_at_once, Boom),
    (raise_halfway, Boom),
])
@pytest.mark.parametrize("existing", [None, b"the package as it was"])
def test_a_stopped_pack_leaves_the_output_as_it_was(sample, tmp_path, progress, expected,
                                                    existing):
    folder, _ = sample
    (tmp_path / "out").mkdir()
    out = tmp_path / "out" / "out.bin"
    if existing is not None:
        out.write_bytes(existing)
    with pytest.raises(expected) as raised:
        kelp.pack(folder, str(out), progress=progress, jobs=2)
    if expected is kelp.Stopped:
        assert raised.value.status == 10
    else:
        assert str(raised.value) == "from the callback"
        # The original exception, with the callback's frame in its traceback.
        frames = traceback.extract_tb(raised.value.__traceback__)
        assert frames[-1].name == progress.__name__
    if existing is None:
        assert not out.exists()
    else:
        assert out.read_bytes() == existing
    # No temporary file of the pack is left beside the output either.
    assert os.listdir(tmp_path / "out") == (["out.bin"] if existing else [])


def test_a_keyboard_interrupt_in_the_callback_stops_the_pack(sample, tmp_path):
    def interrupt(overall, file):
        raise KeyboardInterrupt
    out = tmp_path / "out.bin"
    with pytest.raises(KeyboardInterrupt):
        kelp.pack(sample[0], str(out), progress=interrupt)
    assert not out.exists()


def test_a_callback_that_goes_on_gives_the_same_package(sample, tmp_path):
    folder, out = sample
    again = tmp_path / "again.bin"
    kelp.pack(folder, str(again), sort_by_name=True, progress=lambda o, f: True)
    assert again.read_bytes() == open(out, "rb").read()
    assert contents(str(again))["readme.txt"] == PACKABLE
