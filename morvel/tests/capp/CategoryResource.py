#!/usr/bin/env python3
"""Writes the app-info strings ('tAIS': names one after the other, each ending in a zero byte) of
the category test application: "Alpha", an unused category, "Gamma". Usage: CategoryResource.py OUT"""
import sys

if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(b"Alpha\0\0Gamma\0")
