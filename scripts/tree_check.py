"""The command line the tree checks share.

  <check> [root]       check the tree at root (default: this checkout)
  <check> --self-test  check the checker on a small tree of its own
"""
import os


def run(argv, check, self_test, summary=None):
    """Runs check(root) or self_test() as argv asks; prints what check found,
    then summary(found) when given. Answers the exit status."""
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = check(os.path.abspath(root))
    for line in found:
        print(line)
    if summary:
        print(summary(found))
    return 1 if found else 0
