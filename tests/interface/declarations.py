"""Reads the exported declarations out of the public headers."""

import re


def declarations(header):
    """Yields (name, whether it is a function, text) for each DROVANE_API declaration of a header."""
    text = re.sub(r"/\*.*?\*/", "", header.read_text(), flags=re.S)
    for declaration in re.findall(r"^(?:extern )?DROVANE_API\s([^;]*);", text, flags=re.M):
        function = re.match(r"[^(]*?(\w+)\((?!\*)", declaration)
        variable = re.search(r"(\w+)\s*(\[\w*\])*$", declaration)
        yield (function or variable)[1], bool(function), declaration
