#!/usr/bin/env python3
"""Fails when an include in the service runs the wrong way.

- net/ and http/ know no domain: they never include domains/.
- A domain never includes storage/sqlite/: it sees its store's interface only.
- A domain reaches another domain only through that domain's service.hpp.

Usage: check-includes.py [SERVER_SRC_DIR]   (default: server/src beside this script)
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def problems(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h") or not path.is_file():
            continue
        rel = path.relative_to(src).parts
        top = rel[0]
        text = path.read_text(encoding="utf-8", errors="replace")
        for m in INCLUDE.finditer(text):
            inc = m.group(1)
            line = text.count("\n", 0, m.start()) + 1
            where = f"{path.relative_to(src)}:{line}"
            parts = inc.split("/")
            if top in ("net", "http") and parts[0] == "domains":
                yield f"{where}: {top}/ must not include a domain ({inc})"
            if top != "domains" or len(rel) < 3:
                continue
            if inc.startswith("storage/sqlite/"):
                yield f"{where}: a domain must not include SQLite storage ({inc})"
            if parts[0] == "domains" and len(parts) >= 3 and parts[1] != rel[1] and parts[-1] != "service.hpp":
                yield f"{where}: reach domains/{parts[1]}/ through its service.hpp, not {inc}"


def main() -> int:
    here = pathlib.Path(__file__).resolve().parent
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here.parent / "server" / "src"
    if not src.is_dir():
        print(f"check-includes: no such directory {src}", file=sys.stderr)
        return 2
    found = list(problems(src))
    for p in found:
        print(p, file=sys.stderr)
    if found:
        print(f"check-includes: {len(found)} include(s) run the wrong way", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
