"""How the module finds libfigconv on each system: Windows's lookup is tested
here with the platform faked (sys.platform), the system's loader
(ctypes.CDLL) stood in for by one that knows a given set of files, since no
Windows Python runs these tests."""

import sys
import types

import pytest

from figconv import _library

# What each system's loader says of a library it cannot find: the words of
# glibc's dlopen, which start with the file's name, and of CPython's ctypes
# on Windows, which do not.
NOT_FOUND = {
    "linux": "{name}: cannot open shared object file: No such file or directory",
    "win32": "Could not find module '{name}' (or one of its dependencies). "
             "Try using the full path with constructor syntax.",
}
FILE_NAME = {"linux": "libfigconv.so.1", "win32": "libfigconv-1.dll"}


class Library(types.SimpleNamespace):
    """A loaded library: any function it is asked for."""

    def __getattr__(self, name):
        function = types.SimpleNamespace()
        setattr(self, name, function)
        return function


@pytest.fixture
def module_folder(tmp_path, monkeypatch):
    """The module as if it were installed in a folder of its own, with no
    note of an installation's library folder."""
    folder = tmp_path / "python" / "figconv"
    folder.mkdir(parents=True)
    monkeypatch.setattr(_library, "__file__", str(folder / "_library.py"))
    monkeypatch.delenv("FIGCONV_LIBRARY", raising=False)
    monkeypatch.setitem(sys.modules, "figconv._install", None)
    return folder


def fake_system(monkeypatch, platform, loadable):
    """sys.platform as the platform's, and ctypes.CDLL over the files that
    `loadable` names: the names it was given, in order, are the list
    returned; the others fail as the system's loader does."""
    tried = []

    def cdll(name):
        tried.append(name)
        if name not in loadable:
            raise OSError(NOT_FOUND[platform].format(name=name))
        return Library()

    monkeypatch.setattr(_library.sys, "platform", platform)
    monkeypatch.setattr(_library.ctypes, "CDLL", cdll)
    return tried


@pytest.mark.parametrize("platform", ["linux", "win32"])
def test_the_library_beside_the_module_comes_first(monkeypatch, module_folder, platform):
    beside = module_folder / FILE_NAME[platform]
    beside.write_bytes(b"")
    tried = fake_system(monkeypatch, platform, [str(beside), FILE_NAME[platform]])
    _library.load()
    assert tried == [str(beside)]


@pytest.mark.parametrize("platform", ["linux", "win32"])
def test_figconv_library_names_the_file_outright(monkeypatch, module_folder, tmp_path, platform):
    (module_folder / FILE_NAME[platform]).write_bytes(b"")
    chosen = tmp_path / "elsewhere.dll"
    chosen.write_bytes(b"")
    monkeypatch.setenv("FIGCONV_LIBRARY", str(chosen))
    tried = fake_system(monkeypatch, platform, [str(chosen)])
    _library.load()
    assert tried == [str(chosen)]
    # A file that is not there is not looked for anywhere else.
    monkeypatch.setenv("FIGCONV_LIBRARY", str(tmp_path / "absent.dll"))
    with pytest.raises(ImportError, match=r"^figconv: cannot load libfigconv \(not found\)$"):
        _library.load()
    assert tried == [str(chosen)]


@pytest.mark.parametrize("platform", ["linux", "win32"])
def test_an_installations_library_folder_comes_next(monkeypatch, module_folder, platform):
    monkeypatch.setitem(sys.modules, "figconv._install",
                        types.SimpleNamespace(LIBRARY_DIRECTORY="../../bin"))
    installed = module_folder.parent.parent / "bin" / FILE_NAME[platform]
    installed.parent.mkdir()
    installed.write_bytes(b"")
    tried = fake_system(monkeypatch, platform, [str(installed)])
    _library.load()
    assert tried == [str(installed)]


@pytest.mark.parametrize("platform", ["linux", "win32"])
def test_the_name_alone_is_left_to_the_systems_search(monkeypatch, module_folder, platform):
    # On Windows the DLL search path, where a folder given to
    # os.add_dll_directory makes the DLL loadable by its name.
    tried = fake_system(monkeypatch, platform, [FILE_NAME[platform]])
    _library.load()
    assert tried == [FILE_NAME[platform]]


@pytest.mark.parametrize("platform", ["linux", "win32"])
def test_no_library_anywhere_is_one_message_on_every_system(monkeypatch, module_folder, platform):
    fake_system(monkeypatch, platform, [])
    with pytest.raises(ImportError) as failure:
        _library.load()
    name = FILE_NAME[platform]
    start = "figconv: cannot load libfigconv (%s: " % name
    assert str(failure.value).startswith(start)
    if platform == "linux":
        assert str(failure.value) == start + "cannot open shared object file: No such file or directory)"
    else:
        assert str(failure.value) == start + NOT_FOUND["win32"].format(name=name) + ")"
