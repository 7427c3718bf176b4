"""The other end of a SPAKE2 exchange, played by python-spake2.

usage: spake2_peer.py SIDE PASSWORD ID_A ID_B IN_FILE OUT_FILE

Plays SIDE ("A" or "B"), reads the other end's 33-byte message as hex from
IN_FILE and writes its own message and the shared key, one hex line each, to
OUT_FILE. A refused message exits with status 3 and the error's name.
"""
import sys
from binascii import hexlify, unhexlify

from spake2 import SPAKE2_A, SPAKE2_B
from spake2.spake2 import SPAKEError


def main(side, password, id_a, id_b, in_file, out_file):
    player = SPAKE2_A if side == "A" else SPAKE2_B
    spake = player(password.encode(), idA=id_a.encode(), idB=id_b.encode())
    own = spake.start()
    with open(in_file) as f:
        inbound = unhexlify(f.read().strip())
    try:
        key = spake.finish(inbound)
    except (SPAKEError, ValueError) as error:
        print(type(error).__name__, file=sys.stderr)
        return 3
    with open(out_file, "w") as f:
        f.write(hexlify(own).decode() + "\n" + hexlify(key).decode() + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
