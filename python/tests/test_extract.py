"""Extraction through the library's safe extraction: what is written, what is refused, never
through a link, and what the Python layer adds (the entries chosen, the outcome callback,
the errors)."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

import kelp
from conftest import SAMPLE, build_package


def tree(root):
    """{relative path: bytes} of every file under root, and the links as ('link', target)."""
    found = {}
    for folder, folders, files in os.walk(root):
        for name in files + [f for f in folders if os.path.islink(os.path.join(folder, f))]:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if os.path.islink(path):
                found[relative] = ("link", os.readlink(path))
            else:
                with open(path, "rb") as file:
                    found[relative] = file.read()
    return found


def package_of(tmp_path, entries):
    out = tmp_path / "made.bin"
    out.write_bytes(build_package(entries))
    return kelp.open(str(out))


def test_extract_writes_every_entry(sample, tmp_path):
    _, out = sample
    dest = tmp_path / "dest"
    dest.mkdir()
    with kelp.open(out) as package:
        written = package.extract(str(dest))
        assert sorted(entry.path for entry in written) == sorted(SAMPLE)
    assert tree(dest) == SAMPLE


def test_existing_files_stay_unless_force(sample, tmp_path):
    _, out = sample
    dest = tmp_path / "dest"
    (dest / "art").mkdir(parents=True)
    (dest / "art" / "noise.raw").write_bytes(b"mine")
    with kelp.open(out) as package:
        with pytest.raises(kelp.ExtractError) as raised:
            package.extract(str(dest))
        assert [(entry.path, type(error)) for entry, error in raised.value.failures] == [
            ("art/noise.raw", kelp.RefusedEntry)]
        assert tree(dest) == dict(SAMPLE, **{"art/noise.raw": b"mine"})

        package.extract(str(dest), force=True)
    assert tree(dest) == SAMPLE


@pytest.mark.parametrize("bad", [
    (b"..\\", b"escaped"),
    (b"", b".."),
    (b"a\\..\\..\\", b"escaped"),
    (b"\\tmp\\", b"escaped"),
    (b"", b"sub/escaped"),
    (b"", b"/escaped"),
    (b".\\", b"dot"),
    (b"a\\\\", b"empty-folder-name"),
])
def test_unsafe_entries_are_refused_and_the_rest_written(tmp_path, bad):
    dest = tmp_path / "deep" / "dest"
    dest.mkdir(parents=True)
    with package_of(tmp_path, [(b"", b"first.txt", b"1"), bad + (b"bad",),
                               (b"ok\\", b"last.txt", b"2")]) as package:
        assert package.entries[1].problems
        with pytest.raises(kelp.ExtractError) as raised:
            package.extract(str(dest))
        (entry, error), = raised.value.failures
        assert entry.index == 1 and isinstance(error, kelp.RefusedEntry)
        assert entry.path in str(error)
    assert tree(dest) == {"first.txt": b"1", "ok/last.txt": b"2"}
    assert sorted(os.listdir(tmp_path / "deep")) == ["dest"]
    assert sorted(os.listdir(tmp_path)) == ["deep", "made.bin"]


def test_a_duplicate_is_written_once(tmp_path):
    dest = tmp_path / "dest"
    dest.mkdir()
    with package_of(tmp_path, [(b"", b"twice", b"first"), (b"", b"twice", b"second")]) as package:
        with pytest.raises(kelp.ExtractError) as raised:
            package.extract(str(dest), force=True)
        assert [entry.index for entry, _ in raised.value.failures] == [1]
    assert tree(dest) == {"twice": b"first"}


@pytest.mark.parametrize("force", [False, True])
def test_no_file_is_written_through_a_link(tmp_path, force):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "target").write_bytes(b"keep me")
    dest = tmp_path / "dest"
    dest.mkdir()
    os.symlink(str(outside), str(dest / "linked"))        # a folder on the way is a link
    os.symlink(str(outside / "target"), str(dest / "file"))  # the file's own name is a link
    entries = [(b"linked\\", b"planted", b"x"), (b"linked\\", b"target", b"x"),
               (b"", b"file", b"x"), (b"", b"plain", b"y")]
    with package_of(tmp_path, entries) as package:
        with pytest.raises(kelp.ExtractError) as raised:
            package.extract(str(dest), force=force)
        refused = {entry.path: error for entry, error in raised.value.failures}
        assert sorted(refused) == ["file", "linked/planted", "linked/target"]
        assert all(isinstance(error, kelp.RefusedEntry) for error in refused.values())
    assert tree(outside) == {"target": b"keep me"}
    assert tree(dest) == {"linked": ("link", str(outside)),
                          "file": ("link", str(outside / "target")), "plain": b"y"}


def test_a_file_where_a_folder_goes_is_refused(tmp_path):
    dest = tmp_path / "dest"
    dest.mkdir()
    (dest / "sub").write_bytes(b"a file")
    with package_of(tmp_path, [(b"sub\\", b"inner", b"x")]) as package:
        with pytest.raises(kelp.ExtractError):
            package.extract(str(dest), force=True)
    assert tree(dest) == {"sub": b"a file"}


def test_a_damaged_entry_is_left_out_and_no_temporary_file_stays(tmp_path):
    data = bytearray(build_package([(b"", b"good", b"fine"), (b"", b"bad", b"broken")]))
    data[-1] ^= 0x01
    (tmp_path / "damaged.bin").write_bytes(bytes(data))
    dest = tmp_path / "dest"
    dest.mkdir()
    with kelp.open(str(tmp_path / "damaged.bin")) as package:
        with pytest.raises(kelp.ExtractError) as raised:
            package.extract(str(dest))
        assert [(entry.path, type(error)) for entry, error in raised.value.failures] == [
            ("bad", kelp.DamagedError)]
    assert os.listdir(dest) == ["good"]


@pytest.mark.skipif(sys.platform == "win32", reason="the file size limit is a POSIX seam")
def test_a_failed_write_is_a_write_error_and_leaves_no_temporary_file(sample, tmp_path):
    # A file size limit makes the system refuse every write past 100 bytes: the two larger
    # files fail to be written, the small ones are written. In a child process, so that the
    # limit cannot touch the test run's own files.
    _, out = sample
    dest = tmp_path / "dest"
    script = textwrap.dedent("""
        import json, resource, signal, sys
        import kelp
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE,
                           (100, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
        with kelp.open(sys.argv[1]) as package:
            try:
                package.extract(sys.argv[2])
            except kelp.ExtractError as error:
                print(json.dumps([[entry.path, type(failure).__name__,
                                   isinstance(failure, OSError), failure.outcome]
                                  for entry, failure in error.failures]))
        """)
    here = os.path.dirname(os.path.dirname(os.path.abspath(kelp.__file__)))
    environment = dict(os.environ, PYTHONPATH=here + os.pathsep + os.environ.get("PYTHONPATH", ""))
    run = subprocess.run([sys.executable, "-c", script, out, str(dest)], env=environment,
                         capture_output=True, text=True, check=True)
    assert sorted(json.loads(run.stdout)) == [
        ["art/noise.raw", "WriteError", True, "write failed"],
        ["readme.txt", "WriteError", True, "write failed"]]
    # The folders were made; no file but the small ones, finished or temporary, is in them.
    assert tree(dest) == {"art/deep/note.txt": SAMPLE["art/deep/note.txt"], "empty.txt": b""}


def test_a_missing_folder_is_made_and_jobs_write_the_same(sample, tmp_path):
    _, out = sample
    with kelp.open(out) as package:
        for jobs in (None, 1, 4):
            dest = tmp_path / ("jobs-%s" % jobs) / "deeper"
            written = package.extract(dest if jobs else str(dest), jobs=jobs)  # a Path too
            assert [entry.path for entry in written] == [entry.path for entry in package]
            assert tree(dest) == SAMPLE


def test_chosen_entries_are_written_in_the_order_given(sample, tmp_path):
    _, out = sample
    dest = tmp_path / "dest"
    seen = []
    with kelp.open(out) as package:
        chosen = ["readme.txt", package.find("art/deep/note.txt"), b"empty.txt"]
        written = package.extract(str(dest), entries=chosen,
                                  on_entry=lambda entry, error: seen.append((entry.path, error)))
        assert [entry.path for entry in written] == ["readme.txt", "art/deep/note.txt",
                                                     "empty.txt"]
        assert seen == [(entry.path, None) for entry in written]
        assert tree(dest) == {path: SAMPLE[path] for path, _ in seen}
        assert package.extract(str(tmp_path / "none"), entries=[]) == []
        with pytest.raises(kelp.NoEntry):
            package.extract(str(dest), entries=["no/such/entry"])
        with pytest.raises(TypeError):
            package.extract(str(dest), entries="readme.txt")


def test_over_max_size_nothing_is_made(sample, tmp_path):
    _, out = sample
    total = sum(len(data) for data in SAMPLE.values())
    dest = tmp_path / "dest"
    with kelp.open(out) as package:
        with pytest.raises(kelp.TooLargeError) as raised:
            package.extract(str(dest), max_size=total - 1)
        assert "nothing written" in str(raised.value)
        assert not dest.exists()
        package.extract(str(dest), max_size=total)
    assert tree(dest) == SAMPLE


def test_each_failure_reaches_on_entry_with_its_error(tmp_path, reading):
    # reading: a failed entry is read again, through a stream or whole, to name its error.
    (tmp_path / "dest").mkdir()
    (tmp_path / "dest" / "there").write_bytes(b"mine")
    data = bytearray(build_package([(b"", b"there", b"new"), (b"", b"big", b"x" * 100),
                                    (b"..\\", b"escaped", b"x"), (b"", b"bad", b"broken"),
                                    (b"", b"fine", b"ok")]))
    data[-len(b"ok") - 1] ^= 0x01  # the last byte of "broken"
    (tmp_path / "made.bin").write_bytes(bytes(data))
    seen = []
    with kelp.open(str(tmp_path / "made.bin")) as package:
        package.set_entry_size_limit(50)
        with pytest.raises(kelp.ExtractError) as raised:
            package.extract(str(tmp_path / "dest"),
                            on_entry=lambda entry, error: seen.append((entry.path, error)))
    expected = [("there", kelp.RefusedEntry, "exists"), ("big", kelp.TooLargeError,
                                                         "entry failed"),
                ("../escaped", kelp.RefusedEntry, "unsafe path"),
                ("bad", kelp.DamagedError, "entry failed"), ("fine", None, None)]
    assert [(path, type(error) if error else None, getattr(error, "outcome", None))
            for path, error in seen] == expected
    # The same errors, in the same order, as on_entry was given.
    assert [(entry.path, error) for entry, error in raised.value.failures] == [
        (path, error) for path, error in seen if error]
    assert [entry.path for entry in raised.value.written] == ["fine"]
    assert raised.value.status == 13 and "4 of 5" in str(raised.value)
    assert tree(tmp_path / "dest") == {"there": b"mine", "fine": b"ok"}


class Boom(Exception):
    pass


def stop_after_first(entry, error):
    return False


def raise_after_first(entry, error):
    raise Boom(entry.path)


@pytest.mark.parametrize("on_entry, expected", [(stop_after_first, kelp.Stopped),
                                                (raise_after_first, Boom)])
def test_on_entry_stops_the_extraction(sample, tmp_path, on_entry, expected):
    _, out = sample
    dest = tmp_path / "dest"
    with kelp.open(out) as package:
        first = package.entries[0].path
        with pytest.raises(expected) as raised:
            package.extract(str(dest), on_entry=on_entry, jobs=2)
        if expected is Boom:
            assert str(raised.value) == first
        else:
            assert raised.value.status == 10
        # The package stays usable after the callback's exception.
        assert package.read(first) == SAMPLE[first]
    assert tree(dest) == {first: SAMPLE[first]}
