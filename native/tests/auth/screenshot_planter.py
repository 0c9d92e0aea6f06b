#!/usr/bin/env python3
"""Another local account's attempt on a screenshot: it reads the selector's output path from the
selector's command line (/proc/PID/cmdline, which any account can read) and puts something of its
own at that path before the user's drag ends.

Usage: screenshot_planter.py DIR KIND JPEG
  DIR   the folder the command was given (TMPDIR); only a selector whose path is under it counts
  KIND  file (a copy of JPEG), link (a symbolic link to JPEG) or fifo
Exit status: 0 planted, 1 the path was seen but nothing could be planted there, 2 no selector seen.
"""
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "desktop"))
from app_process import Failure, wait_for  # noqa: E402

SELECTOR = b"qv-screencapture"


def selector_path(directory):
    """The output path of a running selector that writes under `directory`, or None."""
    prefix = os.fsencode(directory).rstrip(b"/") + b"/"
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            argv = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[:-1]
        except OSError:
            continue
        if len(argv) == 7 and os.path.basename(argv[0]) == SELECTOR and argv[6].startswith(prefix):
            return argv[6]
    return None


def plant(path, kind, jpeg):
    if kind == "file":
        with open(path, "xb") as out:
            out.write(Path(jpeg).read_bytes())
    elif kind == "link":
        os.symlink(jpeg, path)
    elif kind == "fifo":
        os.mkfifo(path, 0o666)
    else:
        raise ValueError(f"unknown kind {kind}")


def main():
    directory, kind, jpeg = sys.argv[1:4]
    try:
        path = wait_for("a selector writing under " + directory, lambda: selector_path(directory), timeout=30,
                        interval=0.005)
    except Failure as e:
        print(f"planter: {e}", file=sys.stderr)
        return 2
    try:
        plant(path, kind, jpeg)
    except OSError as e:
        print(f"planter (uid {os.getuid()}): cannot plant a {kind} at {os.fsdecode(path)}: {e}", file=sys.stderr)
        return 1
    print(f"planter (uid {os.getuid()}): planted a {kind} at {os.fsdecode(path)}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
