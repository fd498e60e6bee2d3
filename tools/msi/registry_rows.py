#!/usr/bin/env python3
"""Writes the registry rows of an MSI package from what Erase.dll's DllRegisterServer writes.

regsvr32 runs the class scripts (resources/*.rgs) through shellext/RegistryScript.cpp, the
menu handler entries among them (the Shared lists of Erase.rgs), and registers the type
library that the DLL carries (RegisterTypeLib). The package must write the same keys and
values as rows of its Registry table, so they are read from those same sources at build time
instead of being copied by hand:

  - each script with %CLSID% (its class), %LIBID% and %MODULE% filled in, parsed with the
    grammar of RegistryScript.cpp (keys, "= s 'text'" defaults, "val name = s 'text'");
  - the type library's keys from the TYPELIB resource of the DLL itself (its GUID, version,
    locale, platform, flags and doc string), in the layout RegisterTypeLib writes.

The result is a WiX include of RegistryValue elements for one copy of the DLL; MODULE is the
Windows Installer reference to that copy ([#FileId]), MODULE_DIR its folder ([System64Folder]).

  registry_rows.py --dll Erase.dll --guids ProductGuids.h
                   --script Erase.rgs=kEraseContextMenuClassId [--script ...]
                   --module '[#EraseDll64]' --module-dir '[System64Folder]' --out rows.wxi
"""
import argparse
import os
import struct
import sys
import uuid
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "package"))
from make_manifest import ManifestError, guid_from_header  # noqa: E402

TYPELIB_CONSTANT = "kEraseTypeLibraryId"


class RowsError(Exception):
    pass


class Key:
    def __init__(self, name):
        self.name = name
        self.default = None
        self.values = []  # (name, text)
        self.subkeys = []


def braced(header_text, constant):
    """A GUID of the header in StringFromGUID2's form, as the DLL writes it."""
    try:
        return "{" + guid_from_header(header_text, constant) + "}"
    except ManifestError as error:
        raise RowsError(str(error)) from error


# ---- The registry script -------------------------------------------------------------------

def expand(text, replacements):
    """%NAME% replaced (names without regard to case), %% kept as one %, as
    ExpandReplacements does; an unknown or unclosed name is an error."""
    lowered = {name.lower(): value for name, value in replacements.items()}
    out = []
    i = 0
    while i < len(text):
        if text[i] != "%":
            out.append(text[i])
            i += 1
            continue
        close = text.find("%", i + 1)
        if close < 0:
            raise RowsError("a % without its closing %")
        name = text[i + 1:close]
        if not name:
            out.append("%")
        elif name.lower() in lowered:
            out.append(lowered[name.lower()])
        else:
            raise RowsError(f"unknown replacement %{name}%")
        i = close + 1
    return "".join(out)


def tokens(text):
    """(text, quoted) pairs: quoted text with doubled quotes undone, or a word up to blank."""
    i = 0
    while True:
        while i < len(text) and text[i].isspace():
            i += 1
        if i >= len(text):
            return
        if text[i] == "'":
            i += 1
            out = []
            while True:
                if i >= len(text):
                    raise RowsError("unterminated text in the script")
                if text[i] == "'":
                    if i + 1 < len(text) and text[i + 1] == "'":
                        out.append("'")
                        i += 2
                        continue
                    break
                out.append(text[i])
                i += 1
            i += 1
            yield "".join(out), True
        else:
            start = i
            while i < len(text) and not text[i].isspace():
                i += 1
            yield text[start:i], False


class ScriptParser:
    def __init__(self, text):
        self.items = list(tokens(text))
        self.at = 0

    def next(self):
        if self.at >= len(self.items):
            raise RowsError("the script ends inside a key")
        self.at += 1
        return self.items[self.at - 1]

    def peek(self):
        return self.items[self.at] if self.at < len(self.items) else None

    @staticmethod
    def is_punct(token, mark=None):
        text, quoted = token
        return not quoted and text in ("{", "}", "=") and (mark is None or text == mark)

    def script(self):
        roots = []
        while self.peek() is not None:
            token = self.next()
            if token[1] or self.is_punct(token):
                raise RowsError(f"a root key expected, not {token[0]!r}")
            root = Key(token[0])
            if not self.is_punct(self.next(), "{"):
                raise RowsError(f"{root.name}: '{{' expected")
            self.body(root)
            roots.append(root)
        return roots

    def string_value(self):
        kind = self.next()
        text = self.next()
        if kind[1] or kind[0].lower() != "s" or not text[1]:
            raise RowsError("only string values (s 'text') are written by the scripts")
        return text[0]

    def body(self, owner):
        while True:
            token = self.next()
            if self.is_punct(token, "}"):
                return
            if not token[1] and token[0].lower() == "val":
                name = self.next()
                if self.is_punct(name) or not self.is_punct(self.next(), "="):
                    raise RowsError(f"{owner.name}: 'val name = s ...' expected")
                owner.values.append((name[0], self.string_value()))
                continue
            owner.subkeys.append(self.key(token))

    def key(self, token):
        # NoRemove, ForceRemove and Shared say what unregistering and re-registering do, and
        # when the DLL writes the key; the rows are the same either way (the package removes
        # what it wrote, and the keys it emptied).
        while not token[1] and token[0].lower() in ("noremove", "forceremove", "shared"):
            token = self.next()
        if self.is_punct(token):
            raise RowsError(f"a key name expected, not {token[0]!r}")
        key = Key(token[0])
        if self.peek() is not None and self.is_punct(self.peek(), "="):
            self.next()
            key.default = self.string_value()
        if self.peek() is not None and self.is_punct(self.peek(), "{"):
            self.next()
            self.body(key)
        return key


def parse_script(text, replacements):
    return ScriptParser(expand(text, replacements)).script()


# ---- The type library in the DLL -----------------------------------------------------------

def pe_resource(image, type_name, resource_id):
    """The data of resource TYPE_NAME/RESOURCE_ID (first language) of a PE image."""
    try:
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        if image[pe:pe + 4] != b"PE\0\0":
            raise RowsError("not a PE image")
        sections, = struct.unpack_from("<H", image, pe + 6)
        optional_size, = struct.unpack_from("<H", image, pe + 20)
        optional = pe + 24
        magic, = struct.unpack_from("<H", image, optional)
        directories = optional + (96 if magic == 0x10B else 112)
        rsrc_rva, _ = struct.unpack_from("<II", image, directories + 8 * 2)
        table = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            virtual_size, address, raw_size, raw = struct.unpack_from("<IIII", image, at + 8)
            table.append((address, max(virtual_size, raw_size), raw))

        def offset(rva):
            for address, size, raw in table:
                if address <= rva < address + size:
                    return rva - address + raw
            raise RowsError(f"address {rva:#x} is in no section")

        base = offset(rsrc_rva)

        def find(directory, wanted):
            named, ids = struct.unpack_from("<HH", image, directory + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", image, directory + 16 + 8 * i)
                if name & 0x80000000:
                    at = base + (name & 0x7FFFFFFF)
                    length, = struct.unpack_from("<H", image, at)
                    key = image[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                else:
                    key = name
                if wanted is None or key == wanted:
                    return target
            raise RowsError(f"resource {type_name}/{resource_id} not found")

        level = find(base, type_name)
        level = find(base + (level & 0x7FFFFFFF), resource_id)
        level = find(base + (level & 0x7FFFFFFF), None)
        data_rva, size = struct.unpack_from("<II", image, base + level)
        start = offset(data_rva)
        return image[start:start + size]
    except struct.error as error:
        raise RowsError(f"the DLL's resources cannot be read: {error}") from error


LIBFLAG_FHASDISKIMAGE = 0x8
SYSKINDS = {0: "win16", 1: "win32", 2: "mac", 3: "win64"}


def typelib_attributes(data):
    """GUID, version, locale, platform, flags and doc string of an MSFT type library (the
    format CreateTypeLib2 writes): the header, then the type-info offsets, then the segment
    directory whose 6th entry is the GUID table and 9th the string table."""
    try:
        if data[:4] != b"MSFT":
            raise RowsError("the TYPELIB resource is not an MSFT type library")
        (guid_at, lcid, _, varflags, version, flags, type_count, doc_at) = struct.unpack_from(
            "<iiiiiiii", data, 8)
        directory = 0x54 + (4 if varflags & 0x100 else 0) + 4 * type_count
        guid_table = struct.unpack_from("<i", data, directory + 16 * 5)[0]
        string_table = struct.unpack_from("<i", data, directory + 16 * 8)[0]
        at = guid_table + guid_at
        guid = "{" + str(uuid.UUID(bytes_le=bytes(data[at:at + 16]))).upper() + "}"
        doc = None
        if doc_at >= 0:
            at = string_table + doc_at
            length, = struct.unpack_from("<H", data, at)
            doc = bytes(data[at + 2:at + 2 + length]).decode("latin-1")
    except struct.error as error:
        raise RowsError(f"the type library cannot be read: {error}") from error
    kind = varflags & 0xF
    if kind not in SYSKINDS:
        raise RowsError(f"unknown platform {kind} in the type library")
    # GetLibAttr reports LIBFLAG_FHASDISKIMAGE for a library loaded from a file ("The type
    # library exists in a persisted form on disk", LIBFLAGS enumeration, oaidl.h), and
    # RegisterTypeLib writes the attributes' flags, so FLAGS holds it beside the file's own.
    return {"guid": guid, "major": version & 0xFFFF, "minor": (version >> 16) & 0xFFFF,
            "lcid": lcid, "platform": SYSKINDS[kind], "flags": flags | LIBFLAG_FHASDISKIMAGE,
            "doc": doc}


def typelib_keys(attributes, module, module_dir):
    """The keys RegisterTypeLib writes for a library without interfaces of its own
    (learn.microsoft.com/windows/win32/com/typelib-key): TypeLib\\{LIBID}\\major.minor
    (default: the doc string) with LCID\\platform (the file's path), FLAGS (the library flags
    in decimal) and HELPDIR (the help directory Registration.cpp passes: the DLL's folder).
    The locale subkey is the LCID in hexadecimal without leading zeros."""
    version = Key(f"{attributes['major']}.{attributes['minor']}")
    version.default = attributes["doc"]
    locale = Key(f"{attributes['lcid']:x}")
    platform = Key(attributes["platform"])
    platform.default = module
    locale.subkeys.append(platform)
    flags = Key("FLAGS")
    flags.default = str(attributes["flags"])
    helpdir = Key("HELPDIR")
    helpdir.default = module_dir
    version.subkeys += [locale, flags, helpdir]
    library = Key(attributes["guid"])
    library.subkeys.append(version)
    typelib = Key("TypeLib")
    typelib.subkeys.append(library)
    root = Key("HKCR")
    root.subkeys.append(typelib)
    return [root]


# ---- Rows ----------------------------------------------------------------------------------

ROOTS = {"hkcr": ("HKLM", "Software\\Classes"), "hkey_classes_root": ("HKLM", "Software\\Classes"),
         "hklm": ("HKLM", ""), "hkey_local_machine": ("HKLM", "")}


def literal(text):
    """Text for a Formatted column that Windows Installer writes as it is: brackets escaped
    ([\\[] and [\\]]), and a leading # doubled, which would otherwise make a number
    (Registry table, Value column; Formatted data type)."""
    text = "".join("[\\" + c + "]" if c in "[]" else c for c in text)
    return "#" + text if text.startswith("#") else text


def rows(roots):
    """(root, key path, value name or None, value) for each value, in the script's order.
    A key that holds nothing would need a row of its own; the scripts have none."""
    out = []

    def walk(key, path, root):
        if key.default is not None:
            out.append((root, path, None, key.default))
        for name, text in key.values:
            out.append((root, path, name, text))
        for sub in key.subkeys:
            walk(sub, path + "\\" + sub.name if path else sub.name, root)
        if key.default is None and not key.values and not key.subkeys:
            raise RowsError(f"{path}: an empty key, which no value row creates")

    for top in roots:
        if top.name.lower() not in ROOTS:
            raise RowsError(f"root {top.name} is not written by a per-machine package")
        root, prefix = ROOTS[top.name.lower()]
        if top.default is not None or top.values:
            raise RowsError(f"{top.name}: a value on the root itself")
        for sub in top.subkeys:
            walk(sub, prefix + "\\" + sub.name if prefix else sub.name, root)
    return out


def wix_include(row_list, module, module_dir):
    """RegistryValue elements; MODULE and MODULE_DIR (already Windows Installer references)
    are kept as they are, every other text taken literally."""
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             "<!-- Written by tools/msi/registry_rows.py from the registry scripts "
             "and the DLL's type library. -->",
             "<Include>"]
    references = {module, module_dir}
    for root, key, name, value in row_list:
        text = value if value in references else literal(value)
        attributes = f"Root={quoteattr(root)} Key={quoteattr(literal(key))}"
        if name is not None:
            attributes += f" Name={quoteattr(literal(name))}"
        lines.append(f"  <RegistryValue {attributes} Type=\"string\" Value={quoteattr(text)}/>")
    lines.append("</Include>")
    return "\n".join(lines) + "\n"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dll", required=True)
    parser.add_argument("--guids", required=True)
    parser.add_argument("--script", action="append", required=True, metavar="FILE=CONSTANT")
    parser.add_argument("--module", required=True)
    parser.add_argument("--module-dir", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv)
    try:
        header = read(args.guids).decode("utf-8")
        library_id = braced(header, TYPELIB_CONSTANT)
        roots = []
        for item in args.script:
            path, _, constant = item.partition("=")
            text = read(path).decode("utf-8-sig")
            roots += parse_script(text, {"CLSID": braced(header, constant), "LIBID": library_id,
                                         "MODULE": args.module})
        attributes = typelib_attributes(pe_resource(read(args.dll), "TYPELIB", 1))
        if attributes["guid"] != library_id:
            raise RowsError(f"the DLL's type library is {attributes['guid']}, "
                            f"{TYPELIB_CONSTANT} is {library_id}")
        roots += typelib_keys(attributes, args.module, args.module_dir)
        text = wix_include(rows(roots), args.module, args.module_dir)
    except (RowsError, OSError, UnicodeDecodeError) as error:
        print(f"registry_rows: {error}", file=sys.stderr)
        return 1
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
