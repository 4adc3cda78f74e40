"""Every option that the library reads in place is not refreshable; otherwise a daemon with checks on aborts."""

import pathlib
import re
import sys


def problems(root):
    metadata = (root / "data/config.meta").read_text()
    fixed = re.findall(r"^(\S+)\.flags *=.*MSG_(?:RESTART|READONLY)", metadata, flags=re.M)
    for path in (root / "src").glob("*/*"):
        for option in re.findall(r'(?:fixed_setting\(|config_get_string\([^,;]*,)\s*"([^"]+)"', path.read_text()):
            # A pattern is not enough: it misses an option that a refresh adds.
            if option not in fixed:
                yield f"{path.relative_to(root)} reads {option} in place, but data/config.meta lets it change"


sys.exit("\n".join(sorted(problems(pathlib.Path(sys.argv[1])))) or None)
