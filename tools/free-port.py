#!/usr/bin/env python3
"""Prints the given port when 127.0.0.1 has it free, otherwise a free port the system picks.

    python3 tools/free-port.py 1935
"""
import socket
import sys


def bindable(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return None
        return s.getsockname()[1]


def main():
    wanted = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    print(bindable(wanted) or bindable(0))


if __name__ == "__main__":
    main()
