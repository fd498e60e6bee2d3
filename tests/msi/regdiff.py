#!/usr/bin/env python3
"""Compares what two installations changed in the registry, from `reg export` files.

  regdiff.py equal BEFORE AFTER BEFORE2 AFTER2   the change from BEFORE to AFTER (keys and
                                                 values added, changed or removed) is the
                                                 change from BEFORE2 to AFTER2
  regdiff.py unchanged BEFORE AFTER              nothing changed at all

A key gone after that held no value before (nor below it) is no change, nor is an empty key
of Windows Installer's own records left after. Key paths compare without regard to case (the registry's own rule), values exactly. "equal"
leaves out Windows Installer's own records (...\\Classes\\Installer\\), which only the package
writes, and reads the system directories in values without regard to case, as the DLL's own
path (GetModuleFileName) and the installer's folder properties may spell them differently.
Prints each difference; exits 0 when there is none, 1 otherwise.
"""
import re
import sys

INSTALLER = re.compile(r"^hkey_local_machine\\software\\classes\\(wow6432node\\)?installer(\\|$)")
SYSTEM_DIRS = re.compile(r"c:\\\\windows\\\\(system32|syswow64)\\\\", re.I)


def read_export(path):
    """{key path (lower case): {value name: data as exported}}; '@' is the default value."""
    raw = open(path, "rb").read()
    text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else raw.decode("utf-8")
    lines = text.replace("\r\n", "\n").split("\n")
    keys = {}
    current = None
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        while line.endswith("\\") and i < len(lines):  # hex data continues on the next line
            line = line[:-1] + lines[i].strip()
            i += 1
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1].lower(), {})
        elif current is not None and (line.startswith('"') or line.startswith("@=")):
            if line.startswith("@="):
                name, data = "@", line[2:]
            else:
                match = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)$', line)
                if not match:
                    raise ValueError(f"{path}: cannot read {line!r}")
                name, data = match.group(1), match.group(2)
            current[name] = data
    return keys


def holds_nothing(keys, key):
    prefix = key + "\\"
    return not keys[key] and not any(keys[other] for other in keys if other.startswith(prefix))


def changes(before, after, skip_installer):
    out = set()
    for key in set(before) | set(after):
        if skip_installer and INSTALLER.match(key):
            continue
        if key not in before:
            # Windows Installer's own folders (Installer\Products, ...), there on every Windows
            # after its first installation, stay when they are empty again.
            if not (INSTALLER.match(key) and holds_nothing(after, key)):
                out.add(("key added", key, "", ""))
        elif key not in after:
            # The installer removes a key it emptied (Registry table, Remarks), also one that
            # held no value before: a 64-bit-only prefix has an empty Wow6432Node\CLSID.
            if not holds_nothing(before, key):
                out.add(("key removed", key, "", ""))
        old, new = before.get(key, {}), after.get(key, {})
        for name in set(old) | set(new):
            if old.get(name) == new.get(name):
                continue
            data = new.get(name, "(removed)")
            if skip_installer:
                data = SYSTEM_DIRS.sub(lambda m: "c:\\\\windows\\\\" + m.group(1).lower() + "\\\\", data)
            out.add(("value", key, name, data))
    return out


def show(items):
    for kind, key, name, data in sorted(items, key=lambda item: (item[1], item[2], item[0])):
        print(f"    {kind}: [{key}]" + (f" {name} = {data}" if kind == "value" else ""))


def main(argv):
    if len(argv) == 5 and argv[0] == "equal":
        first = changes(read_export(argv[1]), read_export(argv[2]), True)
        second = changes(read_export(argv[3]), read_export(argv[4]), True)
        print(f"{len(first)} changes the first way, {len(second)} the second way")
        if first == second:
            return 0
        print("  only the first way:")
        show(first - second)
        print("  only the second way:")
        show(second - first)
        return 1
    if len(argv) == 3 and argv[0] == "unchanged":
        found = changes(read_export(argv[1]), read_export(argv[2]), False)
        if not found:
            return 0
        print(f"  {len(found)} changes left:")
        show(found)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
