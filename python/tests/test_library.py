"""Finding the library: a missing one, one that is no kelp library, and one of another major
version are refused with LibraryError. Each case runs in a child process, since a process
loads the library once."""

import os
import shutil
import subprocess
import sys

import pytest

from kelp import _capi

PROBE = """
import kelp
try:
    kelp.open("unused.bin")
except kelp.LibraryError as error:
    print("LibraryError:", error)
"""


def fake_library(tmp_path, version):
    """A shared library with every function the package binds; kelp_version gives version."""
    compiler = shutil.which("cc")
    if compiler is None:
        pytest.skip("no C compiler to build a stand-in library")
    source = tmp_path / "fake.c"
    source.write_text("".join("int %s(void) { return %d; }\n"
                              % (name, version if name == "kelp_version" else 0)
                              for name in _capi._PROTOTYPES))
    library = tmp_path / "libkelp.so.4"
    subprocess.run([compiler, "-shared", "-fPIC", "-o", str(library), str(source)], check=True)
    return str(library)


def libc_path():
    import ctypes.util
    return ctypes.util.find_library("c") or pytest.skip("no C library found by name")


def run_child(tmp_path, library, probe):
    """probe's standard output, run by a child process with KELP_LIBRARY=library."""
    # The child imports the same kelp as this process, installed or not.
    where = os.path.dirname(os.path.dirname(os.path.abspath(_capi.__file__)))
    environment = dict(os.environ, KELP_LIBRARY=library,
                       PYTHONPATH=os.pathsep.join(
                           [where] + [p for p in [os.environ.get("PYTHONPATH")] if p]))
    child = subprocess.run([sys.executable, "-c", probe], env=environment, cwd=str(tmp_path),
                           capture_output=True, text=True)
    assert child.returncode == 0, child.stderr
    return child.stdout


@pytest.mark.parametrize("library, words", [
    (lambda tmp: str(tmp / "missing" / "libkelp.so.4"), "not found"),
    (lambda tmp: libc_path(), "no kelp library"),
    (lambda tmp: fake_library(tmp, 30201), "is kelp 3.2.1; this package needs version 4.x"),
    (lambda tmp: fake_library(tmp, 50000), "is kelp 5.0.0"),
])
def test_a_library_that_does_not_fit_is_refused(tmp_path, library, words):
    path = library(tmp_path)
    out = run_child(tmp_path, path, PROBE)
    assert out.startswith("LibraryError:"), out
    assert words in out
    assert path in out


def test_a_4_0_library_without_the_later_functions_still_loads(tmp_path):
    # The stand-in has the functions of 4.0 only: the package loads it, and only a call that
    # needs a later function says it is missing.
    out = run_child(tmp_path, fake_library(tmp_path, 40000), """
import kelp
print(kelp.library_version())
try:
    kelp.needs_password("unused.bin")
except kelp.LibraryError as error:
    print("LibraryError:", error)
""")
    assert out.splitlines()[0] == "(4, 0, 0)"
    assert out.splitlines()[1].startswith("LibraryError:") and "kelp_needs_password" in out


def test_the_library_in_use_is_version_4():
    import kelp
    assert kelp.library_version()[0] == 4
    if os.environ.get("KELP_LIBRARY"):
        assert kelp.library_path() == os.environ["KELP_LIBRARY"]
