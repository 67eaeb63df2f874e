#!/usr/bin/env python3
"""Fails when an exported name has no documentation in the reference manual.

Usage: check_docs.py EXPORTS_FILE DOXYGEN_XML_DIR [HEADER_DIR]
EXPORTS_FILE holds the library's exported names, one per line: the list the
ABI guard and the version script are made from. With HEADER_DIR, the member
groups of its headers are checked too: Doxygen hands the first block of a
group to every member, so a group left open, or one opened with no block of
its own, would lend another declaration's text to undocumented exports.
"""
import glob
import os
import re
import sys
import xml.etree.ElementTree as ET


def _text(element):
    return "".join(element.itertext()).strip() if element is not None else ""


def documented_members(xml_dir):
    """The exported names the manual documents, the names it has seen, and
    the names whose header has no file block: Doxygen gives such a header no
    page, so its members are in neither the HTML nor the man pages."""
    documented, seen, pageless = set(), set(), set()
    for path in glob.glob(os.path.join(xml_dir, "*.xml")):
        if os.path.basename(path) in ("index.xml", "Doxyfile.xml"):
            continue
        for compound in ET.parse(path).iter("compounddef"):
            # Exports live in the headers' file pages, never in a structure.
            if compound.get("kind") != "file":
                continue
            has_page = bool(_text(compound.find("briefdescription")) or
                            _text(compound.find("detaileddescription")))
            _members(compound, documented, seen, pageless, has_page)
    return documented, seen, pageless


def _members(compound, documented, seen, pageless, has_page):
    for section in compound.iter("sectiondef"):
        # A named member group documents its members in its description.
        group_text = _text(section.find("description"))
        for m in section.iter("memberdef"):
            if m.get("kind") not in ("function", "variable"):
                continue
            name = m.findtext("name")
            seen.add(name)
            if not has_page:
                pageless.add(name)
                continue
            if _text(m.find("briefdescription")) or _text(m.find("detaileddescription")) or group_text:
                documented.add(name)


def group_faults(header_dir):
    """Member groups that are nested, left open, closed unopened or opened
    without a documentation block right above them."""
    faults = []
    for path in sorted(glob.glob(os.path.join(header_dir, "**", "*.h"), recursive=True)):
        with open(path) as f:
            lines = f.read().splitlines()
        name = os.path.relpath(path, header_dir)
        opened = None
        for i, line in enumerate(lines, 1):
            s = line.strip()
            if s == "///@{":
                if opened:
                    faults.append("%s:%d: group opened inside the group of line %d" % (name, i, opened))
                opened = i
                k = i - 2
                while k >= 0 and not lines[k].strip():
                    k -= 1
                if k < 0 or not lines[k].rstrip().endswith("*/"):
                    faults.append("%s:%d: group without a documentation block above it" % (name, i))
                else:
                    while k >= 0 and "/*" not in lines[k]:
                        k -= 1
                    if k < 0 or not re.search(r"/\*[*!]", lines[k]):
                        faults.append("%s:%d: group without a documentation block above it" % (name, i))
            elif s == "///@}":
                if not opened:
                    faults.append("%s:%d: group closed but never opened" % (name, i))
                opened = None
        if opened:
            faults.append("%s:%d: group never closed" % (name, opened))
    return faults


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1]) as f:
        exports = [l.strip() for l in f if l.strip()]
    documented, seen, pageless = documented_members(sys.argv[2])
    missing = [n for n in exports if n not in documented]
    for n in missing:
        why = ("its header has no @file block, so no page" if n in pageless else
               "no documentation block" if n in seen else "not in the manual")
        print(f"undocumented export: {n} ({why})")
    print(f"{len(exports) - len(missing)} of {len(exports)} exports documented")
    faults = group_faults(sys.argv[3]) if len(sys.argv) == 4 else []
    for fault in faults:
        print(fault)
    return 1 if missing or faults else 0


if __name__ == "__main__":
    sys.exit(main())
