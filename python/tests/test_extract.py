"""Extraction: what is written, what is refused, and never through a link. Each case runs
with both ways of walking a path: folders opened one name at a time, and lstat by path (the
way taken where the system has no calls relative to an open folder)."""

import os

import pytest

import kelp
import kelp.extract
from conftest import SAMPLE, build_package


@pytest.fixture(params=["at-calls", "by-path"])
def walk(request, monkeypatch):
    if request.param == "at-calls" and not kelp.extract._AT_CALLS:
        pytest.skip("this system has no calls relative to an open folder")
    monkeypatch.setattr(kelp.extract, "_AT_CALLS", request.param == "at-calls")
    return request.param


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


def test_extract_writes_every_entry(sample, tmp_path, walk):
    _, out = sample
    dest = tmp_path / "dest"
    dest.mkdir()
    with kelp.open(out) as package:
        written = package.extract(str(dest))
        assert sorted(entry.path for entry in written) == sorted(SAMPLE)
    assert tree(dest) == SAMPLE


def test_existing_files_stay_unless_force(sample, tmp_path, walk):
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
def test_unsafe_entries_are_refused_and_the_rest_written(tmp_path, walk, bad):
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


def test_a_duplicate_is_written_once(tmp_path, walk):
    dest = tmp_path / "dest"
    dest.mkdir()
    with package_of(tmp_path, [(b"", b"twice", b"first"), (b"", b"twice", b"second")]) as package:
        with pytest.raises(kelp.ExtractError) as raised:
            package.extract(str(dest), force=True)
        assert [entry.index for entry, _ in raised.value.failures] == [1]
    assert tree(dest) == {"twice": b"first"}


@pytest.mark.parametrize("force", [False, True])
def test_no_file_is_written_through_a_link(tmp_path, walk, force):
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


def test_a_file_where_a_folder_goes_is_refused(tmp_path, walk):
    dest = tmp_path / "dest"
    dest.mkdir()
    (dest / "sub").write_bytes(b"a file")
    with package_of(tmp_path, [(b"sub\\", b"inner", b"x")]) as package:
        with pytest.raises(kelp.ExtractError):
            package.extract(str(dest), force=True)
    assert tree(dest) == {"sub": b"a file"}


def test_a_damaged_entry_is_left_out_and_no_temporary_file_stays(tmp_path, walk):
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


def test_a_failed_write_removes_its_temporary_file(sample, tmp_path, walk, monkeypatch):
    _, out = sample
    dest = tmp_path / "dest"
    dest.mkdir()

    def refuse(*args, **kwargs):
        raise OSError(28, "No space left on device")
    monkeypatch.setattr(kelp.extract.os, "rename" if walk == "at-calls" else "replace", refuse)
    with kelp.open(out) as package:
        with pytest.raises(kelp.ExtractError) as raised:
            package.extract(str(dest))
        assert len(raised.value.failures) == len(SAMPLE)
        assert all(isinstance(error, OSError) for _, error in raised.value.failures)
    # The folders were made; no file, finished or temporary, is in them.
    assert tree(dest) == {}
