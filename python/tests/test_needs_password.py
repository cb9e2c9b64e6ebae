"""Whether a package needs a password, told without one, and what an open without one meets."""

import pathlib

import pytest

import kelp
from conftest import SAMPLE, build_package, write_tree


def packed(password=None, files=SAMPLE):
    return lambda tmp: _pack(tmp, files, password)


def _pack(tmp, files, password):
    out = str(tmp / "package.bin")
    kelp.pack(write_tree(str(tmp / "src"), files), out, password=password)
    return out


def made(entries, scramble=False):
    """A package built here; scramble changes its last stored byte, as a cipher would."""
    def make(tmp):
        data = bytearray(build_package(entries))
        if scramble:
            data[-1] ^= 0x5A
        out = tmp / "made.bin"
        out.write_bytes(bytes(data))
        return str(out)
    return make


@pytest.mark.parametrize("make, needed", [
    (packed(), False),
    (packed("sea otter"), True),
    (packed("grüße"), True),
    # The empty-file placeholder is never enciphered: a package of empty files needs none.
    (packed("sea otter", {"empty.txt": b"", "art/blank.txt": b""}), False),
    (made([(b"", b"kelp.txt", b"kelp forest")]), False),
    (made([(b"", b"kelp.txt", b"kelp forest")], scramble=True), True),
])
def test_needs_password_agrees_with_an_open_without_one(tmp_path, make, needed):
    path = make(tmp_path)
    for form in (path, path.encode(), pathlib.Path(path)):
        assert kelp.needs_password(form) is needed
    if needed:
        with pytest.raises(kelp.BadPassword):
            kelp.open(path)
    else:
        kelp.open(path).close()


@pytest.mark.parametrize("make, expected, status", [
    (lambda tmp: str(tmp / "missing.bin"), kelp.OpenError, 2),
    (lambda tmp: write_tree(str(tmp / "f"), {"x.bin": b"not a package at all"}) + "/x.bin",
     kelp.FormatError, 3),
])
def test_needs_password_of_what_is_no_package_says_why(tmp_path, make, expected, status):
    path = make(tmp_path)
    with pytest.raises(expected) as raised:
        kelp.needs_password(path)
    assert raised.value.status == status
    assert str(raised.value).startswith(path + ": ")
    assert len(str(raised.value)) > len(path) + 2
