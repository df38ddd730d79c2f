"""The scratch copy of the tree that the layout checks' own tests change."""
import shutil
import subprocess
import sys


def copy_tree(source, tree):
    """Copies the files git has in `source` (tracked, or new and not
    ignored) into `tree`; skips the test (status 77) outside a work tree."""
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True)
    if listed.returncode != 0:
        print("SKIP: the source folder is no git work tree")
        sys.exit(77)
    for name in listed.stdout.decode().split("\0"):
        if name and (source / name).is_file():
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source / name, tree / name)
