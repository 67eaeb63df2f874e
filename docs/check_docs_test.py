#!/usr/bin/env python3
"""Runs check_docs.py on small headers put through Doxygen with the manual's
own settings, and fails when the check passes a header it must refuse.

Usage: check_docs_test.py DOXYGEN DOXYFILE
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

GOOD = """/** @file
 * @brief A family */
#define CTLIO_API
/** Documented. */
CTLIO_API int Alone(int slot);
/** @name Pair
 * The pair's text. */
///@{
CTLIO_API int PairA(int slot);
CTLIO_API int PairB(int slot);
///@}
/** A run without a title. */
///@{
CTLIO_API int RunA(int slot);
CTLIO_API int RunB(int slot);
///@}
"""

CASES = {
    # name: (header text, exports, whether the check must pass)
    "documented": (GOOD, ["Alone", "PairA", "PairB", "RunA", "RunB"], True),
    "no block": (GOOD + "CTLIO_API int Bare(int slot);\n", ["Alone", "Bare"], False),
    # The group is never closed: the macro's text would reach Later.
    "group left open": (GOOD.replace("CTLIO_API int RunB(int slot);\n///@}\n",
                                     "CTLIO_API int RunB(int slot);\n")
                        + "/** A macro. */\n#define LIMIT 3\nCTLIO_API int Later(int slot);\n",
                        ["RunA", "Later"], False),
    # The group borrows the block of the declaration above it.
    "group without its block": (GOOD + "/** Only Prev's. */\nCTLIO_API int Prev(void);\n///@{\n"
                                "CTLIO_API int Borrower(int slot);\n///@}\n", ["Prev", "Borrower"], False),
    "group closed twice": (GOOD + "///@}\n", ["Alone"], False),
    # Without a file block the header gets no page: its members are in
    # neither the HTML nor the man pages, however well documented.
    "header without a file block": (GOOD.replace("/** @file\n * @brief A family */", "/* A family */"),
                                    ["Alone"], False),
}


def run_case(doxygen, doxyfile_text, header, exports):
    with tempfile.TemporaryDirectory() as d:
        inc = os.path.join(d, "include", "ctlio")
        os.makedirs(inc)
        with open(os.path.join(inc, "family.h"), "w") as f:
            f.write(header)
        with open(os.path.join(d, "exports.txt"), "w") as f:
            f.write("\n".join(exports) + "\n")
        config = doxyfile_text + "\n".join([
            "", "INPUT = " + inc, "EXCLUDE =", "USE_MDFILE_AS_MAINPAGE =", "OUTPUT_DIRECTORY = " + d,
            "WARN_LOGFILE = " + os.path.join(d, "warnings.log"), "GENERATE_HTML = NO",
            "GENERATE_MAN = NO", "PREDEFINED = CTLIO_API=", ""])
        subprocess.run([doxygen, "-"], input=config, text=True, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        r = subprocess.run([sys.executable, os.path.join(HERE, "check_docs.py"),
                            os.path.join(d, "exports.txt"), os.path.join(d, "xml"),
                            os.path.join(d, "include")], capture_output=True, text=True)
        return r.returncode, r.stdout


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[2]) as f:
        doxyfile_text = f.read()
    failed = 0
    for name, (header, exports, must_pass) in CASES.items():
        rc, out = run_case(sys.argv[1], doxyfile_text, header, exports)
        if (rc == 0) != must_pass:
            failed += 1
            print("%s: check gave %d, expected %s\n%s" % (name, rc, "a pass" if must_pass else "a failure", out))
    print("%d of %d cases as expected" % (len(CASES) - failed, len(CASES)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
