"""python3 -m testing.service [options]: the connection-server double on its
own, as the local demo service (connection_server.py --help lists the options)."""
import os
import sys

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import connection_server  # noqa: E402

connection_server.main()
