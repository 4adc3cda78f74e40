"""The library exports what its headers declare, nothing else, and no name of a library that it loads."""

import pathlib
import re
import subprocess
import sys

from declarations import declarations


def exported_by(library):
    table = subprocess.check_output(["nm", "--dynamic", "--defined-only", "--just-symbols", library], text=True)
    return {symbol.split("@")[0] for symbol in table.split() if not symbol.startswith("__odr_asan")}


def problems(include, library):
    declared = set()
    for header in include.rglob("*.h"):
        for name, is_function, text in declarations(header):
            declared.add(name)
            if is_function and "DROVANE_NOEXCEPT" not in text:
                yield f"{name} lacks DROVANE_NOEXCEPT"

    exported = exported_by(library)
    yield from (f"{name} is declared but not exported" for name in declared - exported)
    yield from (f"{name} is exported but not declared" for name in exported - declared)
    for dependency in re.findall(r"=> (/\S+)", subprocess.check_output(["ldd", library], text=True)):
        yield from (f"{name} shadows a name of {dependency}" for name in exported & exported_by(dependency))


sys.exit("\n".join(sorted(problems(pathlib.Path(sys.argv[1]), sys.argv[2]))) or None)
