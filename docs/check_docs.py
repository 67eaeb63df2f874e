#!/usr/bin/env python3
"""Fails when an exported name has no documentation in the reference manual.

Usage: check_docs.py EXPORTS_FILE DOXYGEN_XML_DIR
EXPORTS_FILE holds the library's exported names, one per line: the list the
ABI guard and the version script are made from.
"""
import glob
import os
import sys
import xml.etree.ElementTree as ET


def documented_members(xml_dir):
    documented, seen = set(), set()
    for path in glob.glob(os.path.join(xml_dir, "*.xml")):
        if os.path.basename(path) in ("index.xml", "Doxyfile.xml"):
            continue
        for section in ET.parse(path).iter("sectiondef"):
            # A named member group documents its members in its description.
            group = section.find("description")
            group_text = "".join(group.itertext()).strip() if group is not None else ""
            for m in section.iter("memberdef"):
                if m.get("kind") not in ("function", "variable"):
                    continue
                name = m.findtext("name")
                seen.add(name)
                text = "".join(m.find("briefdescription").itertext())
                text += "".join(m.find("detaileddescription").itertext())
                if text.strip() or group_text:
                    documented.add(name)
    return documented, seen


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1]) as f:
        exports = [l.strip() for l in f if l.strip()]
    documented, seen = documented_members(sys.argv[2])
    missing = [n for n in exports if n not in documented]
    for n in missing:
        why = "no documentation block" if n in seen else "not in the manual"
        print(f"undocumented export: {n} ({why})")
    print(f"{len(exports) - len(missing)} of {len(exports)} exports documented")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
