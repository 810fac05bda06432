#!/usr/bin/env python3
"""Lists every system-library and UI-library slot that a module's own code calls.

    tools/list-os-slots.py [ROOT]

Reads the sources of Kez, Sockra, Durnix, Brontel and Morvel (tests left out) for the slot names
they use (sysslot::Name, the glue's slot::Name, uislot::Name and ui::Name, sys::Name(...) calls)
and prints "system NUMBER NAME" and "ui NUMBER NAME" lines, in number order, for the names that
common/module/SystemSlots.h and UiSlots.h define.
"""
import os
import re
import sys

MODULES = ["kez", "sockra", "durnix", "brontel", "morvel"]


def slot_table(path, macro):
    names = {}
    with open(path) as f:
        for number, name in re.findall(r"X\((\d+),\s*(\w+)\)", f.read()):
            names[name] = int(number)
    return names


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    system = slot_table(os.path.join(root, "common/module/SystemSlots.h"), "VANTOR_SYSTEM_SLOTS")
    ui = slot_table(os.path.join(root, "common/module/UiSlots.h"), "VANTOR_UI_SLOTS")
    used_system, used_ui = set(), set()
    system_numbers = {v: k for k, v in system.items()}
    ui_numbers = {v: k for k, v in ui.items()}
    for module in MODULES:
        for folder, dirs, files in os.walk(os.path.join(root, module)):
            dirs[:] = [d for d in dirs if d != "tests"]
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                with open(os.path.join(folder, name), errors="replace") as f:
                    text = f.read()
                for n in re.findall(r"(?<![\w])(?:vantor::)?(?:sysslot|slot)::(\w+)", text):
                    if n in system:
                        used_system.add(n)
                for n in re.findall(r"(?<![\w:])(?:vantor::)?sys::(\w+)\s*\(", text):
                    if n in system:
                        used_system.add(n)
                for n in re.findall(r"(?<![\w])(?:vantor::)?(?:uislot|ui)::(\w+)", text):
                    if n in ui:
                        used_ui.add(n)
                # Slot numbers named by constants of the file: kName = N, called through the UI
                # library's wrappers (Ui<...>, the import's Call<...>) or the system's (SysCall, Os).
                constants = {k: int(v, 0) for k, v in re.findall(r"\b(k\w+)\s*=\s*(0x[0-9A-Fa-f]+|\d+)\b", text)}
                for wrapper, k in re.findall(r"\b(Ui|Call|SysCall|Os)<[^;]*?>\(\s*(k\w+)\b", text):
                    if k not in constants:
                        continue
                    table, used = (ui_numbers, used_ui) if wrapper in ("Ui", "Call") else (system_numbers, used_system)
                    if constants[k] in table:
                        used.add(table[constants[k]])
    for n in sorted(used_system, key=lambda n: system[n]):
        print("system %d %s" % (system[n], n))
    for n in sorted(used_ui, key=lambda n: ui[n]):
        print("ui %d %s" % (ui[n], n))


if __name__ == "__main__":
    main()
