"""`pip install .` builds and installs the abi3 wheel offline, with either interpreter."""

import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
INTERPRETERS = sorted({"/usr/bin/python3", shutil.which("python3") or "/usr/bin/python3"})


@pytest.mark.parametrize("python", INTERPRETERS)
def test_pip_install_offline(python, tmp_path):
    if subprocess.run([python, "-m", "pip", "--version"], capture_output=True).returncode != 0:
        pytest.skip(f"{python} has no pip")
    target = tmp_path / "site"
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    subprocess.run(
        [python, "-m", "pip", "install", "--no-index", "--no-deps", "--target", str(target), str(ROOT)],
        check=True, env=env, capture_output=True, timeout=1200,
    )
    so = target / "drova_llm" / "_internal_bindings.abi3.so"
    assert so.exists()
    out = subprocess.check_output(
        [python, "-c", "import drova_llm._internal_bindings as m; print(m.__file__)"],
        env=dict(os.environ, PYTHONPATH=str(target)), text=True,
    )
    assert out.strip() == str(so)
