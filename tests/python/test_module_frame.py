"""The extension's frame: stable ABI, import behaviour, packaging."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import threading

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def _limited_api_names():
    """Every identifier the 3.10 limited-API headers declare."""
    inc = subprocess.check_output(
        [sys.executable, "-c", "import sysconfig; print(sysconfig.get_paths()['include'])"], text=True
    ).strip()
    pre = subprocess.check_output(
        ["cc", "-E", "-DPy_LIMITED_API=0x030A0000", f"-I{inc}", "-x", "c", "-"],
        input="#include <Python.h>\n", text=True,
    )
    return set(re.findall(r"\b_?_?Py\w*\b", pre))


def test_extension_uses_only_stable_abi_symbols(extension_path):
    out = subprocess.check_output(["nm", "-D", "--undefined-only", str(extension_path)], text=True)
    used = {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}
    python_syms = {s for s in used if re.match(r"_?_?Py", s)}
    assert python_syms, "the module imports no Python symbol at all?"
    allowed = _limited_api_names()
    assert sorted(python_syms - allowed) == []
    exported = subprocess.check_output(["nm", "-D", "--defined-only", str(extension_path)], text=True)
    assert [l.split()[-1] for l in exported.splitlines() if " T " in l] == ["PyInit__internal_bindings"]


@pytest.mark.parametrize("python", ["/usr/bin/python3", shutil.which("python3") or "/usr/bin/python3"])
def test_module_loads_in_each_interpreter(python, build_dir):
    if not os.path.exists(python):
        pytest.skip(f"{python} not present")
    env = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    code = (
        "import threading, drova_llm._internal_bindings as m;"
        "assert m.__doc__ == '', repr(m.__doc__);"
        "assert threading.active_count() == 1;"
        "print(m.__name__)"
    )
    out = subprocess.check_output([python, "-c", code], env=env, text=True)
    assert out.strip() == "drova_llm._internal_bindings"


def test_import_starts_no_thread_and_entry_point_is_idempotent():
    import ctypes

    before = threading.active_count()
    import drova_llm._internal_bindings as m

    assert m.__doc__ == ""
    assert threading.active_count() == before
    lib = ctypes.PyDLL(m.__file__)
    lib.PyInit__internal_bindings.restype = ctypes.c_void_p
    assert lib.PyInit__internal_bindings() == lib.PyInit__internal_bindings()
