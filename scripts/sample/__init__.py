"""Modules that write parts of the sample game folder; see make-sample-data.py.

Where the folder goes and where this project's model generators are found
are set here once by make-sample-data.py, before any module is loaded."""
import os

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The sample game folder the modules write: data/sample/ unless --out names
# another.
OUT = os.path.join(REPO, "data", "sample")
# The folder of the model generators (ferro-charmodels, ferro-worldmodels)
# when --tools names one; otherwise the tools of the usual build folders.
TOOLS = None


def generator(name):
    """The path of the generator program `name`, or None when it is not built."""
    if TOOLS is not None:
        path = os.path.join(TOOLS, name)
        return path if os.path.exists(path) else None
    for preset in ("test", "release", "debug"):
        path = os.path.join(REPO, "build", preset, "tools", name)
        if os.path.exists(path):
            return path
    return None
