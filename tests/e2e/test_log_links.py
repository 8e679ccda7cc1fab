"""Links in the log folder: the trace log and its backup are never reached
through a symbolic link. A linked zmxmonit.log is a log that cannot be
opened (its records go to standard output with the short header); neither
name is ever written, cut, deleted or renamed through a link. Under Wine the
Unix links show up in the Windows file system as they are.
"""
import os

import pytest

from records import SHORT_RECORD, end, log_of, rec, split_records, START

BOGUS = [rec("Unhandled command line parameter of '%s'", "-bogus")]


@pytest.fixture
def outside(tmp_path):
    """A file outside the log folder, which a link may point to."""
    folder = tmp_path / "elsewhere"
    folder.mkdir()
    victim = folder / "victim.txt"
    victim.write_bytes(b"precious\n" * 200)
    return victim


def run(tool, settings=None, switch=True):
    """A run with the log folder's debug files; the log itself is not read
    (it may be a link)."""
    if switch:
        (tool.dir / "zmxmondm.dbg").write_bytes(b"")
    if settings:
        (tool.dir / "zmxmonit.dbg").write_text(settings)
    return tool.run(["-bogus"])


def link(name, target):
    name.unlink(missing_ok=True)
    os.symlink(target, name)


def on_stdout(tool, r):
    return [(int(m[2]), m[3].replace(tool.eol("\n"), b"\n").decode()) for m in
            split_records(tool, r.stdout, SHORT_RECORD)]


@pytest.mark.parametrize("target", ["file", "dangling"])
def test_linked_log_is_a_log_that_cannot_be_opened(tool, outside, target):
    tool.install_library()
    pointed = outside if target == "file" else outside.parent / "new.txt"
    link(log_of(tool), pointed)
    r = run(tool)
    assert r.code == 0
    assert on_stdout(tool, r) == START + BOGUS + end(0)
    assert r.stderr == tool.eol('unable to open file "%s"\n' % tool.path_for_tool(log_of(tool))) * 5
    assert os.path.islink(log_of(tool))
    assert outside.read_bytes() == b"precious\n" * 200
    assert sorted(p.name for p in outside.parent.iterdir()) == ["victim.txt"]


def test_clear_never_cuts_through_a_link(tool, outside):
    tool.install_library()
    link(log_of(tool), outside)
    r = run(tool, "Clear=true\n", switch=False)
    assert r.code == 0 and r.stdout == b"" and r.stderr == b""
    assert outside.read_bytes() == b"precious\n" * 200 and os.path.islink(log_of(tool))


def test_rotation_never_deletes_or_renames_a_link(tool, outside):
    """A linked backup is neither deleted nor replaced: the rename fails and
    the record goes to the old log, as after any failed rename. A linked log
    over the limit is not measured through the link, so nothing rotates."""
    tool.install_library()
    backup = tool.dir / "zmxmonit.bak"
    link(backup, outside)
    log_of(tool).write_bytes(b"x" * 2000)
    r = run(tool, "FileMax=1K\n")
    path = tool.path_for_tool
    assert r.stderr.startswith(tool.eol('unable to delete backup file "%s"\nunable to rename file "%s"\n' %
                                        (path(backup), path(log_of(tool)))))
    assert os.path.islink(backup) and outside.read_bytes() == b"precious\n" * 200
    assert log_of(tool).read_bytes().startswith(b"x" * 2000)

    backup.unlink()
    link(log_of(tool), outside)
    r = run(tool, "FileMax=1K\n")
    assert on_stdout(tool, r) == START + BOGUS + end(0)
    assert not backup.exists() and os.path.islink(log_of(tool))
    assert outside.read_bytes() == b"precious\n" * 200


def test_a_log_with_a_second_hard_link_is_refused_like_a_link(tool, outside):
    """A second name of the file may lie outside the log folder: such a log
    is neither written nor cut, and such a backup neither deleted nor
    replaced."""
    tool.install_library()
    os.link(outside, log_of(tool))
    r = run(tool, "Clear=true\n")
    assert on_stdout(tool, r) == START + BOGUS + end(0)
    assert r.stderr == tool.eol('unable to open file "%s"\n' % tool.path_for_tool(log_of(tool))) * 5
    assert outside.read_bytes() == b"precious\n" * 200

    log_of(tool).unlink()
    backup = tool.dir / "zmxmonit.bak"
    os.link(outside, backup)
    log_of(tool).write_bytes(b"x" * 2000)
    r = run(tool, "FileMax=1K\n")
    path = tool.path_for_tool
    assert r.stderr.startswith(tool.eol('unable to delete backup file "%s"\nunable to rename file "%s"\n' %
                                        (path(backup), path(log_of(tool)))))
    assert outside.read_bytes() == b"precious\n" * 200
    assert log_of(tool).read_bytes().startswith(b"x" * 2000)
