"""Headless Chromium for the tool's browser tests: where it is, and how it is started.

The flags keep it from reaching the network (closed here, and no test needs it) and from
leaving state behind: each start gets a fresh profile. As root it needs --no-sandbox, which it
refuses to run without then; the project's users are not root, so only then is it given.
"""

import os
import shutil


def find_chromium(option, error=RuntimeError):
    """The Chromium named by `option` or $CHROMIUM (raising `error` when it is not there), else
    the one on PATH, else None."""
    for candidate in (option, os.environ.get("CHROMIUM")):
        if candidate:
            found = shutil.which(candidate)
            if not found:
                raise error("the Chromium asked for is not there: " + candidate)
            return found
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def headless_flags(profile):
    """The flags of a headless start with the fresh profile folder `profile`."""
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-dev-shm-usage", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    return flags
