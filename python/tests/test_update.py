"""update=True: the package is a full pack's byte for byte, whatever the previous one was
packed with, and files that did not change are not packed again."""

import os

import kelp
from conftest import write_tree


def packed(folder, out, **settings):
    """Packs and answers the package's bytes and the number of progress calls."""
    calls = []
    kelp.pack(folder, out, sort_by_name=True, progress=lambda *p: calls.append(p), **settings)
    with open(out, "rb") as file:
        return file.read(), len(calls)


def test_update_gives_a_full_packs_bytes(tmp_path):
    files = {"a.txt": b"kelp fern tide reef " * 4000, "b/c.txt": b"copper " * 3000,
             "b/noise": os.urandom(5000)}
    folder = write_tree(str(tmp_path / "src"), files)
    out, full = str(tmp_path / "out.bin"), str(tmp_path / "full.bin")
    kelp.pack(folder, out, level=5)
    # Another level before: every file packed anew at 9.
    assert packed(folder, out, update=True)[0] == packed(folder, full)[0]
    # The same settings: kept, without the compressor's progress of a full pack.
    write_tree(folder, {"b/c.txt": b"copper " * 3001})
    updated, update_calls = packed(folder, out, update=True)
    whole, full_calls = packed(folder, full)
    assert updated == whole
    assert update_calls < full_calls
