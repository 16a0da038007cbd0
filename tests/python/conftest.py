import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_DIR = pathlib.Path(os.environ.get("DROVA_BUILD_DIR", ROOT / "build" / "dev"))


@pytest.fixture(scope="session")
def build_dir():
    return BUILD_DIR


@pytest.fixture(scope="session")
def extension_path(build_dir):
    path = build_dir / "python" / "drova_llm" / "_internal_bindings.abi3.so"
    assert path.exists(), f"extension not built: {path}"
    return path
