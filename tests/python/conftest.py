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


# --- the fake provider server (tests/fakes) ---

import sys as _sys

_sys.path.insert(0, str(ROOT / "tests" / "fakes"))
from harness import FakeServer  # noqa: E402


@pytest.fixture(scope="session")
def fake_server():
    """The fake provider server over HTTP, one per test session."""
    with FakeServer() as server:
        yield server


@pytest.fixture
def fake(fake_server):
    """The session's fake server with its log, scripts and stored objects cleared."""
    fake_server.reset()
    return fake_server


@pytest.fixture(scope="session")
def fake_tls_server():
    """The fake server over HTTPS; `ca_file` names its test CA."""
    with FakeServer(tls=True) as server:
        yield server
