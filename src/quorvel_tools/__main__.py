"""``python -m quorvel_tools``: the ``quorvel`` command."""

import sys

from quorvel_tools.cli import main

if __name__ == "__main__":
    sys.exit(main())
