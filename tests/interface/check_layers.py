"""A folder of src/ includes only itself, folders on lower floors, and <drovane/log.h>."""

import pathlib
import re
import sys

from declarations import declarations

FLOORS = [
    ["base"],
    ["platform", "ldap", "i18n"],
    ["admin"],
    ["config", "net"],
    ["lock"],
    ["log", "errors"],
    ["server", "pool", "counter", "tls"],
    ["domain"],
    ["auth"],
    ["sasl", "certmap"],
]
FLOOR_OF = {folder: floor for floor, folders in enumerate(FLOORS) for folder in folders}


def problems(root):
    sources = {path: path.read_text() for path in (root / "src").glob("*/*") if path.suffix in (".cpp", ".h")}

    # A public header belongs to the folders that define its functions.
    definer = {}
    for path, text in sources.items():
        if path.suffix == ".cpp":
            for name in re.findall(r"^(?:\w[^(;=:\n]*[ *])?(\w+)\([^;{]*\)\s+noexcept\s+{", text, flags=re.M):
                definer[name] = path.parent.name
    owners = {}
    for header in (root / "include").rglob("*.h"):
        folders = {definer[name] for name, _, _ in declarations(header) if name in definer}
        owners[str(header.relative_to(root / "include"))] = folders
    owners["drovane/log.h"] = set()

    for path, text in sources.items():
        folder = path.parent.name
        for included in re.findall(r'^#include (?:"|<(?=drovane/))([^">]+)', text, flags=re.M):
            folders = owners.get(included, {included.split("/")[0]})
            if folder not in folders and any(FLOOR_OF[other] >= FLOOR_OF[folder] for other in folders):
                yield f"{path.relative_to(root)} includes {included}, which is not on a lower floor"


sys.exit("\n".join(sorted(problems(pathlib.Path(sys.argv[1])))) or None)
