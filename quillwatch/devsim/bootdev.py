"""A board held in its processor's bootstrap mode, for the debugger's bootstrap load: every byte
that arrives on standard input is echoed on standard output, and every record (the text before a
carriage return) is appended to the log file, one per line. The file LOG.ready is made once the
board listens. With a second argument N, the echo of
the N-th non-empty record and of every one after it is garbled.

    socat PTY,link=tty,rawer EXEC:"python3 bootdev.py LOG [N]"
"""
import os
import sys


def main():
    log = open(sys.argv[1], "a")
    garble_from = int(sys.argv[2]) if len(sys.argv) > 2 else None
    records, line = 0, b""
    open(sys.argv[1] + ".ready", "w").close()
    while True:
        data = os.read(0, 4096)
        if not data:
            return
        out = bytearray()
        for b in data:
            if b == 13:
                if line:
                    records += 1
                log.write(line.decode("latin-1") + "\n")
                log.flush()
                if garble_from is not None and line and records >= garble_from:
                    out += b"X"
                line = b""
            else:
                line += bytes([b])
            out.append(b)
        os.write(1, bytes(out))


main()
