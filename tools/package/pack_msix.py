#!/usr/bin/env python3
"""Writes an unsigned package (.msix, a zip) from a manifest and the files it names.

  pack_msix.py --manifest AppxManifest.xml [--file 'Assets\\Logo.png=PATH']... --out X.msix

The zip holds the payload (the given files, then AppxManifest.xml), AppxBlockMap.xml and
[Content_Types].xml, in that order. Payload files are stored: the block map then gives each
block's hash without a compressed size (a Block's Size attribute is "specified only when the
file is compressed", package block map schema, Block element), and the logos are compressed
already. The block map and [Content_Types].xml are deflated: osslsigncode 2.9 rewrites a stored
[Content_Types].xml with deflated bytes left under the method "stored" when it adds the
signature's entry, and the archive is then corrupt.
Timestamps are fixed, so the same input gives the same bytes.
"""
import argparse
import base64
import hashlib
import struct
import sys
import zlib

BLOCK_SIZE = 65536  # "Except for the last block of a file, Block elements represent a 64-KB block"
BLOCKMAP_NS = "http://schemas.microsoft.com/appx/2010/blockmap"
SHA256_METHOD = "http://www.w3.org/2001/04/xmlenc#sha256"
CONTENT_TYPES_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
MANIFEST = "AppxManifest.xml"
BLOCK_MAP = "AppxBlockMap.xml"
CONTENT_TYPES = "[Content_Types].xml"
# Names the package format keeps for itself (the footprint files).
RESERVED = {n.lower() for n in (MANIFEST, BLOCK_MAP, CONTENT_TYPES, "AppxSignature.p7x",
                                "AppxMetadata/CodeIntegrity.cat")}
MAX_NAME = 260  # "no more than 260 (MAX_PATH) characters", block map schema, File element
DOS_DATE_1980 = (0 << 9) | (1 << 5) | 1  # 1980-01-01, the earliest date a zip can hold
STORED, DEFLATED = 0, 8
CONTENT_TYPE_BY_EXTENSION = {
    "png": "image/png", "jpg": "image/jpeg", "jpeg": "image/jpeg", "gif": "image/gif",
    "ico": "image/vnd.microsoft.icon", "xml": "application/xml", "txt": "text/plain",
    "dll": "application/x-msdownload", "exe": "application/x-msdownload",
}


class PackError(Exception):
    pass


def zip_name(name):
    """The zip's form of a package path (forward slashes), refusing what a package cannot hold."""
    path = name.replace("\\", "/")
    if not path or path.startswith("/") or any(p in ("", ".", "..") for p in path.split("/")):
        raise PackError(f"{name!r}: not a relative path inside the package")
    if len(path) > MAX_NAME or not path.isascii() or any(c in '<>:"|?*' or ord(c) < 32 for c in path):
        # Names outside ASCII would need the zip's UTF-8 flag; nothing here needs them.
        raise PackError(f"{name!r}: not a name this packer writes (ASCII, no <>:\"|?*)")
    if path.lower() in RESERVED or path.lower().startswith("appxmetadata/"):
        raise PackError(f"{name!r}: a name the package format keeps for itself")
    return path


def block_hashes(data):
    return [base64.b64encode(hashlib.sha256(data[i:i + BLOCK_SIZE]).digest()).decode("ascii")
            for i in range(0, len(data), BLOCK_SIZE)]


def local_header_size(path):
    return 30 + len(path.encode("ascii"))  # no extra field is written


def block_map_xml(payload):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<BlockMap xmlns="{BLOCKMAP_NS}" HashMethod="{SHA256_METHOD}">']
    for path, data in payload:
        # The block map names files with the Windows separator.
        name = path.replace("/", "\\")
        lines.append(f'<File Name="{name}" Size="{len(data)}" LfhSize="{local_header_size(path)}">')
        lines.extend(f'<Block Hash="{h}"/>' for h in block_hashes(data))
        lines.append("</File>")
    lines.append("</BlockMap>")
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def content_types_xml(payload):
    defaults, overrides = {}, [("/" + MANIFEST, "application/vnd.ms-appx.manifest+xml"),
                               ("/" + BLOCK_MAP, "application/vnd.ms-appx.blockmap+xml")]
    for path, _ in payload:
        if path == MANIFEST:
            continue
        leaf = path.rsplit("/", 1)[-1]
        if "." in leaf:
            ext = leaf.rsplit(".", 1)[1].lower()
            defaults.setdefault(ext, CONTENT_TYPE_BY_EXTENSION.get(ext, "application/octet-stream"))
        else:
            overrides.insert(0, ("/" + path, "application/octet-stream"))
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', f'<Types xmlns="{CONTENT_TYPES_NS}">']
    lines.extend(f'<Default Extension="{e}" ContentType="{t}"/>' for e, t in sorted(defaults.items()))
    lines.extend(f'<Override PartName="{p}" ContentType="{t}"/>' for p, t in overrides)
    lines.append("</Types>")
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)  # raw deflate, as zip method 8 holds it
    return packer.compress(data) + packer.flush()


def write_zip(entries):
    """entries: (path, data, method). A plain zip: no data descriptors, no extra fields, no
    Zip64 (refused above 4 GiB), so each local header is exactly 30 bytes plus the name."""
    out, central = bytearray(), bytearray()
    for path, data, method in entries:
        if len(data) >= 0xFFFFFFFF:
            raise PackError(f"{path}: too large for a zip without Zip64")
        body = deflate(data) if method == DEFLATED else data
        crc = zlib.crc32(data) & 0xFFFFFFFF
        name = path.encode("ascii")
        offset = len(out)
        common = struct.pack("<HHHHHIIIH", 20, 0, method, 0, DOS_DATE_1980, crc, len(body),
                             len(data), len(name))
        out += struct.pack("<I", 0x04034B50) + common + struct.pack("<H", 0) + name + body
        central += (struct.pack("<IH", 0x02014B50, 20) + common
                    + struct.pack("<HHHHII", 0, 0, 0, 0, 0, offset) + name)
    if len(entries) > 0xFFFF or len(out) + len(central) >= 0xFFFFFFFF:
        raise PackError("too many files or bytes for a zip without Zip64")
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(out), 0)
    return bytes(out + central + end)


def build_package(manifest, files):
    """manifest: bytes; files: (package path, bytes). Returns the package's bytes."""
    payload, seen = [], set()
    for name, data in files:
        path = zip_name(name)
        if path.lower() in seen:
            raise PackError(f"{name!r}: named twice (package names ignore case)")
        seen.add(path.lower())
        payload.append((path, data))
    payload.append((MANIFEST, manifest))
    entries = [(path, data, STORED) for path, data in payload]
    entries.append((BLOCK_MAP, block_map_xml(payload), DEFLATED))
    entries.append((CONTENT_TYPES, content_types_xml(payload), DEFLATED))
    return write_zip(entries)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--file", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv)
    try:
        files = []
        for entry in args.file:
            name, sep, source = entry.partition("=")
            if not sep:
                raise PackError(f"--file {entry!r}: expected NAME=PATH")
            with open(source, "rb") as f:
                files.append((name, f.read()))
        with open(args.manifest, "rb") as f:
            package = build_package(f.read(), files)
    except (PackError, OSError) as e:
        print(f"pack_msix: {e}", file=sys.stderr)
        return 1
    with open(args.out, "wb") as f:
        f.write(package)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
