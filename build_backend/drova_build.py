"""In-tree PEP 517 backend: drives CMake and writes one abi3 wheel.

It needs no build requirements, so `pip install .` works offline. The build tree
lives in build/wheel inside the source tree so repeated installs are incremental.
"""

import base64
import hashlib
import os
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = "drova_llm"
DIST = "drova-llm"
VERSION = "0.1.0"
TAG = "cp310-abi3-" + sysconfig.get_platform().replace("-", "_").replace(".", "_")

METADATA = f"""Metadata-Version: 2.1
Name: {DIST}
Version: {VERSION}
Summary: A C++ client for the HTTP APIs of large-language-model providers
Requires-Python: >=3.10
License: MIT
"""


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def _dist_info():
    return f"{NAME}-{VERSION}.dist-info"


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    path = os.path.join(metadata_directory, _dist_info())
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "METADATA"), "w") as f:
        f.write(METADATA)
    return _dist_info()


def _python_for_headers():
    # The extension targets the limited API, so any interpreter's headers do;
    # prefer Debian's, which the tests use.
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def _jobs():
    # Optimised template-heavy units take up to ~2 GB each: bound jobs by memory too.
    cores = os.cpu_count() or 4
    try:
        with open("/proc/meminfo") as f:
            avail_kb = next(int(l.split()[1]) for l in f if l.startswith("MemAvailable"))
        return max(1, min(cores, avail_kb // (2 * 1024 * 1024)))
    except (OSError, StopIteration, ValueError):
        return cores


def _cmake_build(stage):
    build_dir = os.path.join(ROOT, "build", "wheel")
    subprocess.check_call([
        "cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
        "-DCMAKE_BUILD_TYPE=Release", "-DDROVA_BUILD_TESTS=OFF",
        f"-DPython3_EXECUTABLE={_python_for_headers()}",
    ], stdout=sys.stderr)
    subprocess.check_call(["cmake", "--build", build_dir, "-j", str(_jobs())], stdout=sys.stderr)
    subprocess.check_call(["cmake", "--install", build_dir, "--prefix", stage], stdout=sys.stderr)


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{arcname},sha256={digest},{len(data)}"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    wheel_name = f"{NAME}-{VERSION}-{TAG}.whl"
    with tempfile.TemporaryDirectory() as stage:
        _cmake_build(stage)
        files = []
        for dirpath, _, filenames in os.walk(os.path.join(stage, NAME)):
            for fn in sorted(filenames):
                full = os.path.join(dirpath, fn)
                files.append((os.path.relpath(full, stage), full))
        info = _dist_info()
        wheel_meta = f"Wheel-Version: 1.0\nGenerator: drova_build\nRoot-Is-Purelib: false\nTag: {TAG}\n"
        records = []
        path = os.path.join(wheel_directory, wheel_name)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zf:
            for arcname, full in sorted(files):
                with open(full, "rb") as f:
                    data = f.read()
                zf.writestr(arcname, data)
                records.append(_record_line(arcname, data))
            for fn, text in (("METADATA", METADATA), ("WHEEL", wheel_meta)):
                arcname = f"{info}/{fn}"
                data = text.encode()
                zf.writestr(arcname, data)
                records.append(_record_line(arcname, data))
            records.append(f"{info}/RECORD,,")
            zf.writestr(f"{info}/RECORD", "\n".join(records) + "\n")
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    base = f"{DIST.replace('-', '_')}-{VERSION}"
    name = f"{base}.tar.gz"
    skip = {".git", "build", ".oracles", "dist", "__pycache__"}
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as tf:
        for entry in sorted(os.listdir(ROOT)):
            if entry in skip:
                continue
            tf.add(os.path.join(ROOT, entry), arcname=f"{base}/{entry}",
                   filter=lambda ti: None if os.path.basename(ti.name) in skip else ti)
        data = METADATA.encode()
        ti = tarfile.TarInfo(f"{base}/PKG-INFO")
        ti.size = len(data)
        import io
        tf.addfile(ti, io.BytesIO(data))
    return name
