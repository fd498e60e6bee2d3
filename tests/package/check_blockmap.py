#!/usr/bin/env python3
"""Checks a package's AppxBlockMap.xml against the package's own bytes, without the packer's
code: the zip is read with Python's zipfile reader and the raw local headers, the block map
with ElementTree, and every hash is recomputed.

  check_blockmap.py PACKAGE.msix     exit 0 when every check holds, 1 with each fault printed

What it holds the package to (package block map schema, File and Block elements): every file
of the package except the footprint files is listed once, with its uncompressed Size and the
size of its local file header (LfhSize); its blocks are the 64 KiB pieces of its uncompressed
data in order, the last one shorter, each with the base64 SHA-256 of its bytes; a Block has a
Size only when its file is deflated. [Content_Types].xml gives a type to every file, and the
block map and [Content_Types].xml are deflated (osslsigncode corrupts them when stored).
"""
import base64
import hashlib
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = "{http://schemas.microsoft.com/appx/2010/blockmap}"
CT_NS = "{http://schemas.openxmlformats.org/package/2006/content-types}"
FOOTPRINT = {"AppxBlockMap.xml", "[Content_Types].xml", "AppxSignature.p7x",
             "AppxMetadata/CodeIntegrity.cat"}
BLOCK = 64 * 1024


def check(path):
    faults = []
    blob = open(path, "rb").read()
    with zipfile.ZipFile(path) as z:
        infos = {i.filename: i for i in z.infolist()}
        for name in ("AppxBlockMap.xml", "[Content_Types].xml", "AppxManifest.xml"):
            if name not in infos:
                return [f"{name} is missing"]
        for name in ("AppxBlockMap.xml", "[Content_Types].xml"):
            if infos[name].compress_type != zipfile.ZIP_DEFLATED:
                faults.append(f"{name} is not deflated")
        root = ET.fromstring(z.read("AppxBlockMap.xml"))
        if root.tag != NS + "BlockMap":
            return faults + [f"the block map's root is {root.tag}"]
        if root.get("HashMethod") != "http://www.w3.org/2001/04/xmlenc#sha256":
            faults.append(f"HashMethod is {root.get('HashMethod')}")
        listed = set()
        blocks_checked = 0
        for f in root.findall(NS + "File"):
            zname = f.get("Name", "").replace("\\", "/")
            if zname in listed:
                faults.append(f"{zname} is listed twice")
            listed.add(zname)
            info = infos.get(zname)
            if info is None:
                faults.append(f"{zname} is in the block map but not in the package")
                continue
            data = z.read(zname)
            if f.get("Size") != str(len(data)):
                faults.append(f"{zname}: Size {f.get('Size')}, the file has {len(data)} bytes")
            name_len, extra_len = struct.unpack_from("<HH", blob, info.header_offset + 26)
            if f.get("LfhSize") != str(30 + name_len + extra_len):
                faults.append(f"{zname}: LfhSize {f.get('LfhSize')}, the local header has "
                              f"{30 + name_len + extra_len} bytes")
            blocks = f.findall(NS + "Block")
            expected = [data[i:i + BLOCK] for i in range(0, len(data), BLOCK)]
            if len(blocks) != len(expected):
                faults.append(f"{zname}: {len(blocks)} blocks listed, {len(expected)} in the file")
            for n, (b, piece) in enumerate(zip(blocks, expected)):
                want = base64.b64encode(hashlib.sha256(piece).digest()).decode()
                if b.get("Hash") != want:
                    faults.append(f"{zname}: block {n} hash {b.get('Hash')}, the data's is {want}")
                blocks_checked += 1
            stored = info.compress_type == zipfile.ZIP_STORED
            sized = [b.get("Size") is not None for b in blocks]
            if stored and any(sized):
                faults.append(f"{zname}: stored, yet its blocks give a compressed Size")
            if not stored and blocks and not all(sized):
                faults.append(f"{zname}: deflated, yet a block has no compressed Size")
        for name in infos:
            if name not in FOOTPRINT and name not in listed:
                faults.append(f"{name} is in the package but not in the block map")
        types = ET.fromstring(z.read("[Content_Types].xml"))
        defaults = {d.get("Extension", "").lower() for d in types.findall(CT_NS + "Default")}
        overrides = {o.get("PartName", "").lower() for o in types.findall(CT_NS + "Override")}
        for name in infos:
            if name == "[Content_Types].xml":
                continue
            leaf = name.rsplit("/", 1)[-1]
            ext = leaf.rpartition(".")[2].lower() if "." in leaf else None
            if ("/" + name).lower() not in overrides and ext not in defaults:
                faults.append(f"{name} has no content type")
    if not faults:
        print(f"block map: {len(listed)} files, {blocks_checked} blocks, every hash matches")
    return faults


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    problems = check(sys.argv[1])
    for p in problems:
        print("FAULT:", p)
    sys.exit(1 if problems else 0)
