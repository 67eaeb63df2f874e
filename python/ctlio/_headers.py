"""Declarations of the library's C ABI, read from its public headers.

The package never carries a hand-written copy of the ABI: at build time (and
in a source checkout, at import) the exported declarations are taken from
the headers under include/ctlio and handed to cffi.
"""
import os
import re

_DEFINE = re.compile(r"^#\s*define\s+([A-Za-z_]\w*)\s+\(?(-?(?:0[xX][0-9a-fA-F]+|\d+))[uUlL]*\)?\s*$")


def _strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def _header_order(include_dir):
    """The family headers in the order ctlio.h includes them."""
    umbrella = os.path.join(include_dir, "ctlio.h")
    with open(umbrella) as f:
        names = re.findall(r'#include\s+"(ctlio/\w+\.h)"', f.read())
    return [os.path.join(include_dir, n) for n in names if not n.endswith("export.h")]


def declarations(include_dir):
    """The cdef text of every public header: typedefs, structures, integer
    constants and the exported functions and tables."""
    out = []
    for path in _header_order(include_dir):
        with open(path) as f:
            text = _strip_comments(f.read())
        start = text.find('extern "C" {')
        end = text.rfind("#ifdef __cplusplus")
        body = text[start + len('extern "C" {'):end] if 0 <= start < end else text
        out.append("/* %s */" % os.path.basename(path))
        for line in body.splitlines():
            s = line.strip()
            if not s:
                continue
            if s.startswith("#"):
                m = _DEFINE.match(s)
                if m:
                    out.append("#define %s %s" % (m.group(1), m.group(2)))
                continue
            out.append(line.replace("CTLIO_API ", ""))
    return "\n".join(out) + "\n"

