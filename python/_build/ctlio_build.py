"""A small build backend: the wheel holds the pure-Python package plus the C
declarations generated from the library's public headers at build time.

The headers are taken from CTLIO_INCLUDE_DIR, else from ../include of the
source tree (the repository layout).
"""
import base64
import hashlib
import importlib.util
import io
import os
import re
import tarfile
import zipfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = "ctlio"


def _version():
    with open(os.path.join(HERE, NAME, "_version.py")) as f:
        return re.search(r'__version__ = "([^"]+)"', f.read()).group(1)


def _include_dir():
    candidates = [os.environ.get("CTLIO_INCLUDE_DIR"), os.path.join(HERE, "..", "include"),
                  os.path.join(HERE, "include")]
    for d in candidates:
        if d and os.path.exists(os.path.join(d, "ctlio.h")):
            return d
    raise RuntimeError("the ctlio headers are not found (set CTLIO_INCLUDE_DIR)")


def _generated_cdefs():
    # The header reader alone: importing the package would load the library.
    found = importlib.util.spec_from_file_location("_ctlio_headers", os.path.join(HERE, NAME, "_headers.py"))
    _headers = importlib.util.module_from_spec(found)
    found.loader.exec_module(_headers)
    text = _headers.declarations(_include_dir())
    return ('"""Generated from the ctlio headers at build time; do not edit."""\n'
            "CDEFS = %r\n" % text)


def _metadata():
    return ("Metadata-Version: 2.1\nName: %s\nVersion: %s\n"
            "Summary: Python bindings of the ctlio I/O library\n"
            "Requires-Python: >=3.9\nRequires-Dist: cffi\n" % (NAME, _version()))


def _package_sources():
    """The package's own modules (the generated declarations are not among them)."""
    return [n for n in sorted(os.listdir(os.path.join(HERE, NAME))) if n.endswith(".py") and n != "_cdefs.py"]


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info = "%s-%s.dist-info" % (NAME, _version())
    os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
    with open(os.path.join(metadata_directory, dist_info, "METADATA"), "w") as f:
        f.write(_metadata())
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    wheel_name = "%s-%s-py3-none-any.whl" % (NAME, version)
    dist_info = "%s-%s.dist-info" % (NAME, version)
    files = {}
    for name in _package_sources():
        with open(os.path.join(HERE, NAME, name), "rb") as f:
            files["%s/%s" % (NAME, name)] = f.read()
    files["%s/_cdefs.py" % NAME] = _generated_cdefs().encode()
    files[dist_info + "/METADATA"] = _metadata().encode()
    files[dist_info + "/WHEEL"] = (b"Wheel-Version: 1.0\nGenerator: ctlio_build\n"
                                   b"Root-Is-Purelib: true\nTag: py3-none-any\n")
    record = [_record_line(p, d) for p, d in files.items()]
    record.append(dist_info + "/RECORD,,")
    files[dist_info + "/RECORD"] = ("\n".join(record) + "\n").encode()
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as z:
        for p, d in files.items():
            z.writestr(p, d)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (NAME, _version())
    path = os.path.join(sdist_directory, base + ".tar.gz")
    with tarfile.open(path, "w:gz") as t:
        for rel in ["pyproject.toml", "_build/ctlio_build.py"] + ["%s/%s" % (NAME, n) for n in _package_sources()]:
            t.add(os.path.join(HERE, rel), arcname="%s/%s" % (base, rel))
        # The headers travel along, so the sdist builds on its own.
        inc = _include_dir()
        t.add(inc, arcname="%s/include" % base)
        pkg = io.BytesIO(_metadata().encode())
        info = tarfile.TarInfo("%s/PKG-INFO" % base)
        info.size = len(pkg.getvalue())
        t.addfile(info, pkg)
    return base + ".tar.gz"
