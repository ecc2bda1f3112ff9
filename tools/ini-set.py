#!/usr/bin/env python3
"""Sets keys of one section of an INI file, keeping every other line as it is.

Usage: ini-set.py FILE SECTION KEY=VALUE [KEY=VALUE ...]
The file and its folder are created when missing. Values are written as plain
text and must not need INI quoting (addresses, numbers).
"""

import os
import sys


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    path, section = sys.argv[1], sys.argv[2]
    wanted = {}
    for pair in sys.argv[3:]:
        key, sep, value = pair.partition("=")
        if not sep or not key or any(c in value for c in "\"\\;,\n\r"):
            sys.exit("ini-set.py: bad KEY=VALUE: %r" % pair)
        wanted[key] = value
    set_keys(path, section, wanted)


def set_keys(path, section, wanted):
    """Sets the keys of wanted (a dict) in the section of the file at path."""
    lines = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as ini:
            lines = ini.read().splitlines()

    out, current, done = [], None, set()
    def flush_missing():
        for key, value in wanted.items():
            if key not in done:
                out.append("%s=%s" % (key, value))
                done.add(key)

    for line in lines:
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            if current == section:
                flush_missing()
            current = stripped[1:-1]
        elif current == section and "=" in stripped:
            key = stripped.split("=", 1)[0].strip()
            if key in wanted:
                out.append("%s=%s" % (key, wanted[key]))
                done.add(key)
                continue
        out.append(line)
    if current == section:
        flush_missing()
    if len(done) < len(wanted):
        if out and out[-1].strip():
            out.append("")
        out.append("[%s]" % section)
        flush_missing()

    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as ini:
        ini.write("\n".join(out) + "\n")
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
