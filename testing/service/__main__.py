"""python3 -m testing.service [options]: the connection-server double on its
own, as the local demo service (connection_server.py --help lists the options).
Calls to telephone numbers cost what demo_rates.json says unless --pstn-rates
names another table; there the prices of +44 numbers say the free days are
over and those of +49 numbers that the fair use is exceeded."""
import os
import sys

sys.dont_write_bytecode = True  # the source tree stays clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import connection_server  # noqa: E402

ARGS = sys.argv[1:]
if not any(a == "--pstn-rates" or a.startswith("--pstn-rates=") for a in ARGS):
    ARGS += ["--pstn-rates", os.path.join(HERE, "demo_rates.json")]
connection_server.main(ARGS)
