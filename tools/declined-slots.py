#!/usr/bin/env python3
"""Writes standin/os/DeclinedSlots.h: the slots that modules call and the stand-in OS does not
serve, each with whether it answers a status.

    tools/declined-slots.py NOT_SERVED REPORT... > standin/os/DeclinedSlots.h

NOT_SERVED holds "system|ui NUMBER NAME: not served" lines (os-slot-table --check); each REPORT is
a stand-in report (VANTOR_OS_REPORT) whose "signature" lines give the function types that callers
used. A slot answers a status when a caller took a 16-bit unsigned result from it; a slot that no
report shows a caller type for answers 0 (none), which no caller can mistake for a pointer.
The slots already listed in the current DeclinedSlots.h stay, with their answer.
"""
import os
import re
import sys

HEADER = """// The system and UI library slots that modules call and this OS does not offer, each with whether
// it answers a status (used where the slot's signature is not known). Written by
// tools/declined-slots.py; a slot given behaviour leaves this list.
#pragma once

// X(name, answersStatus)
"""


# 16-bit results of these names are values (counts, sizes, indexes, positions, ids), not statuses:
# their failure is 0.
VALUE = re.compile(r"Num|Count|Height|Width|Index|Position|Size|Lines|Get(?!Info|Profile)|ID$|Visible|Length")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    wanted = {"system": {}, "ui": {}}
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    numbers = {"system": {}, "ui": {}}
    for library, header in (("system", "SystemSlots.h"), ("ui", "UiSlots.h")):
        for number, name in re.findall(r"X\((\d+),\s*(\w+)\)", open(os.path.join(root, "common/module", header)).read()):
            numbers[library][name] = int(number)
    for line in open(sys.argv[1]):
        m = re.match(r"(system|ui) (\d+) (\w+): not served", line)
        if m:
            wanted[m.group(1)][m.group(3)] = int(m.group(2))
    status = set()
    current = os.path.join(root, "standin/os/DeclinedSlots.h")
    if os.path.exists(current):
        library = None
        for line in open(current):
            if "VANTOR_DECLINED_SYSTEM_SLOTS" in line:
                library = "system"
            elif "VANTOR_DECLINED_UI_SLOTS" in line:
                library = "ui"
            for name, answers in re.findall(r"X\((\w+), ([01])\)", line):
                wanted[library].setdefault(name, numbers[library].get(name, 0))
                if answers == "1":
                    status.add((library, name))
    for path in sys.argv[2:]:
        for line in open(path, errors="replace"):
            m = re.match(r"signature (system|UI) slot \d+ \((\w+)\) (.*)$", line.strip())
            if m and m.group(3).startswith("unsigned short ("):
                status.add(("system" if m.group(1) == "system" else "ui", m.group(2)))
    # Result types that the modules' own calls name: SysCall<R(...)>(slot::Name, ...) and the like.
    for module in ("kez", "sockra", "durnix", "brontel", "morvel"):
        for folder, dirs, files in os.walk(os.path.join(root, module)):
            dirs[:] = [d for d in dirs if d != "tests"]
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                text = open(os.path.join(folder, name), errors="replace").read()
                for result, library, slot in re.findall(
                        r"\b(?:SysCall|Call|Ui|Os)<\s*([\w:]+)\s*\([^;]*?\)>\(\s*(?:vantor::)?(sysslot|slot|uislot|ui)::(\w+)",
                        text):
                    if result in ("uint16_t", "Status", "Err", "status_t"):
                        status.add(("ui" if library in ("uislot", "ui") else "system", slot))
    out = [HEADER]
    for library, macro in (("system", "VANTOR_DECLINED_SYSTEM_SLOTS"), ("ui", "VANTOR_DECLINED_UI_SLOTS")):
        names = sorted(wanted[library], key=lambda n: wanted[library][n])
        if not names:
            out.append("#define %s(X)\n" % macro)
            continue
        out.append("#define %s(X) \\\n" % macro)
        lines = ["    X(%s, %d)" % (n, 1 if (library, n) in status and not VALUE.search(n) else 0) for n in names]
        out.append(" \\\n".join(lines) + "\n")
    sys.stdout.write("".join(out))


if __name__ == "__main__":
    main()
