#!/usr/bin/env python3
"""Changes a stored entry of a zip in place, the way someone editing a package after signing
would, and leaves a zip that every reader accepts: the bytes change, the length stays, and the
CRC-32 in the local and central headers is written afresh. Only a check of the content's own
hashes (the block map, the signature) can then notice.

  tamper_zip.py ARCHIVE ENTRY OLD NEW      (OLD and NEW: text of the same length; the first
                                           occurrence of OLD in the entry becomes NEW)
"""
import struct
import sys
import zipfile
import zlib


def tamper(path, entry, old, new):
    if len(old) != len(new):
        raise SystemExit("tamper_zip: OLD and NEW must have the same length")
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(entry)
    if info.compress_type != zipfile.ZIP_STORED:
        raise SystemExit(f"tamper_zip: {entry} is not stored")
    with open(path, "r+b") as f:
        blob = bytearray(f.read())
        name_len, extra_len = struct.unpack_from("<HH", blob, info.header_offset + 26)
        start = info.header_offset + 30 + name_len + extra_len
        data = blob[start:start + info.file_size]
        at = data.find(old)
        if at < 0:
            raise SystemExit(f"tamper_zip: {old!r} is not in {entry}")
        data[at:at + len(new)] = new
        blob[start:start + len(data)] = data
        crc = zlib.crc32(bytes(data)) & 0xFFFFFFFF
        struct.pack_into("<I", blob, info.header_offset + 14, crc)
        # The central directory entry of the same file: find it by its local header offset.
        end = blob.rfind(b"PK\x05\x06")
        cd_size, cd_offset = struct.unpack_from("<II", blob, end + 12)
        pos = cd_offset
        while pos < cd_offset + cd_size:
            n, e, c = struct.unpack_from("<HHH", blob, pos + 28)
            if struct.unpack_from("<I", blob, pos + 42)[0] == info.header_offset:
                struct.pack_into("<I", blob, pos + 16, crc)
                break
            pos += 46 + n + e + c
        else:
            raise SystemExit(f"tamper_zip: no central directory entry for {entry}")
        f.seek(0)
        f.write(blob)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    tamper(sys.argv[1], sys.argv[2], sys.argv[3].encode(), sys.argv[4].encode())
