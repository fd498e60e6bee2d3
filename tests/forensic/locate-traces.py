#!/usr/bin/python3
"""Finds needles in a raw NTFS or ext4 image and says where on the file system each one lies.

    locate-traces.py ntfs|ext4 IMAGE [--entries FOLDER-RECORD-OR-INODE] LABEL=NEEDLE...

Each needle is looked for as bytes and as UTF-16LE. Prints per needle
    count LABEL BYTES UTF16
and per place it lies in (hits grouped by the region that holds them)
    where LABEL ENCODING HITS FIRST-OFFSET DESCRIPTION
NTFS places: a free cluster, $LogFile, a free MFT record, an in-use MFT record (which file, which
attribute, or past the record's bytes in use), a folder's index block (a live entry, or the slack
past the live entries), the data of a file, anything else. ext4 places: a free block, the
journal, a directory block (a live entry, or the space a deleted entry left inside its
neighbour's record), an inode table, a file's data, group metadata.

--entries N also prints the live names of folder N (MFT record / inode) as
    entry NAME
and every in-use MFT record (NTFS) or inode (ext4) as
    inuse NUMBER NAME
so that a caller can see what a clean left behind.

The parsing follows the on-disk formats only as far as small test images need them: NTFS 3.1
with fixups, data runs, attribute lists ignored (every record is walked, extension records
included); ext4 with extents (no block maps, no inline data).
"""
import struct
import sys


def u16(b, o):
    return struct.unpack_from('<H', b, o)[0]


def u32(b, o):
    return struct.unpack_from('<I', b, o)[0]


def u64(b, o):
    return struct.unpack_from('<Q', b, o)[0]


def find_all(data, needle):
    at = data.find(needle)
    while at >= 0:
        yield at
        at = data.find(needle, at + len(needle))


# ----------------------------------------------------------------------------------------- NTFS

def apply_fixups(block, sector=512):
    """The block as NTFS means it: the update sequence number at each sector's end replaced."""
    b = bytearray(block)
    usa_off, usa_count = u16(b, 4), u16(b, 6)
    if usa_off + 2 * usa_count > len(b):
        return b
    for i in range(1, usa_count):
        end = i * sector - 2
        if end + 2 > len(b):
            break
        b[end:end + 2] = b[usa_off + 2 * i:usa_off + 2 * i + 2]
    return b


def data_runs(b, o):
    """[(vcn, lcn or None for sparse, length)] from a mapping-pairs array at b[o:]."""
    runs, vcn, lcn = [], 0, 0
    while o < len(b) and b[o] != 0:
        header = b[o]
        nlen, noff = header & 0x0F, header >> 4
        length = int.from_bytes(b[o + 1:o + 1 + nlen], 'little')
        if noff:
            lcn += int.from_bytes(b[o + 1 + nlen:o + 1 + nlen + noff], 'little', signed=True)
            runs.append((vcn, lcn, length))
        else:
            runs.append((vcn, None, length))
        vcn += length
        o += 1 + nlen + noff
    return runs


def attributes(rec):
    """(type, name, offset, length, resident, value-or-runs, data size) of an MFT record."""
    o = u16(rec, 0x14)
    used = min(u32(rec, 0x18), len(rec))
    while o + 16 <= used:
        kind = u32(rec, o)
        if kind == 0xFFFFFFFF:
            break
        length = u32(rec, o + 4)
        if length < 16 or o + length > len(rec):
            break
        nonres = rec[o + 8]
        nlen, noff = rec[o + 9], u16(rec, o + 10)
        name = rec[o + noff:o + noff + 2 * nlen].decode('utf-16-le', 'replace')
        if nonres:
            runs = data_runs(rec, o + u16(rec, o + 0x20))
            yield kind, name, o, length, False, runs, u64(rec, o + 0x30)
        else:
            vlen, voff = u32(rec, o + 0x10), u16(rec, o + 0x14)
            yield kind, name, o, length, True, bytes(rec[o + voff:o + voff + vlen]), vlen
        o += length


ATTR_NAMES = {0x10: '$STANDARD_INFORMATION', 0x20: '$ATTRIBUTE_LIST', 0x30: '$FILE_NAME',
              0x40: '$OBJECT_ID', 0x50: '$SECURITY_DESCRIPTOR', 0x60: '$VOLUME_NAME',
              0x70: '$VOLUME_INFORMATION', 0x80: '$DATA', 0x90: '$INDEX_ROOT',
              0xA0: '$INDEX_ALLOCATION', 0xB0: '$BITMAP', 0xC0: '$REPARSE_POINT', 0x100: '$LOGGED_UTILITY_STREAM'}


def index_entries(b, header):
    """(start, end, name) of the live entries of an index node whose header is at b[header:]."""
    first = header + u32(b, header)
    used = header + u32(b, header + 4)
    o = first
    while o + 16 <= used:
        length, keylen, flags = u16(b, o + 8), u16(b, o + 10), u16(b, o + 12)
        if length < 16:
            break
        name = None
        if keylen >= 0x42 and not flags & 2:
            n = b[o + 0x10 + 0x40]
            name = bytes(b[o + 0x10 + 0x42:o + 0x10 + 0x42 + 2 * n]).decode('utf-16-le', 'replace')
        yield o, o + length, name
        if flags & 2:
            break
        o += length


class Ntfs:
    def __init__(self, data):
        self.data = data
        bps, spc = u16(data, 0x0B), data[0x0D]
        self.cluster = bps * (spc if spc <= 0x80 else 1 << (256 - spc))
        c = struct.unpack_from('<b', data, 0x40)[0]
        self.recsize = c * self.cluster if c > 0 else 1 << -c
        self.clusters = u64(data, 0x28) * bps // self.cluster
        mft_lcn = u64(data, 0x30)
        rec0 = self.fix(data[mft_lcn * self.cluster:mft_lcn * self.cluster + self.recsize])
        self.mft_runs = next(a[5] for a in attributes(rec0) if a[0] == 0x80 and not a[4])
        self.mft_size = next(a[6] for a in attributes(rec0) if a[0] == 0x80 and not a[4])
        self.records = self.mft_size // self.recsize
        # cluster -> (record, attribute type, attribute name, vcn)
        self.owner = {}
        self.recs = {}
        self.names = {}
        self.in_use = {}
        self.index_size = {}
        self.index_bitmap = {}
        for n in range(self.records):
            rec = self.record(n)
            if rec is None:
                continue
            self.recs[n] = rec
            self.in_use[n] = bool(u16(rec, 0x16) & 1)
            if not self.in_use[n]:
                continue
            base = u64(rec, 0x20) & 0xFFFFFFFFFFFF
            for kind, name, o, length, res, val, size in attributes(rec):
                if kind == 0x30 and res and (val[0x41] != 2 or (base or n) not in self.names):
                    self.names[base or n] = val[0x42:0x42 + 2 * val[0x40]].decode('utf-16-le', 'replace')
                if kind == 0x90 and res:
                    self.index_size[(base or n, name)] = u32(val, 8)
                if kind == 0xB0:
                    self.index_bitmap[(base or n, name)] = val if res else None
                if not res:
                    for vcn, lcn, length_ in val:
                        if lcn is None:
                            continue
                        for i in range(length_):
                            self.owner.setdefault(lcn + i, (base or n, kind, name, vcn + i))
        bitmap_runs = next(a[5] for a in attributes(self.recs[6]) if a[0] == 0x80 and not a[4])
        self.bitmap = self.read_runs(bitmap_runs)

    def fix(self, block):
        return apply_fixups(block) if block[:4] in (b'FILE', b'INDX') else bytearray(block)

    def read_runs(self, runs):
        out = bytearray()
        for vcn, lcn, length in runs:
            if lcn is None:
                out += bytes(length * self.cluster)
            else:
                out += self.data[lcn * self.cluster:(lcn + length) * self.cluster]
        return out

    def mft_offset(self, n):
        byte = n * self.recsize
        for vcn, lcn, length in self.mft_runs:
            if lcn is not None and vcn * self.cluster <= byte < (vcn + length) * self.cluster:
                return lcn * self.cluster + byte - vcn * self.cluster
        return None

    def record(self, n):
        at = self.mft_offset(n)
        if at is None:
            return None
        return self.fix(self.data[at:at + self.recsize])

    def allocated(self, lcn):
        return bool(self.bitmap[lcn // 8] >> (lcn % 8) & 1) if lcn // 8 < len(self.bitmap) else True

    def block_in_use(self, n, aname, number):
        """Whether index block number of folder n is in use, per the folder's own $BITMAP."""
        bits = self.index_bitmap.get((n, aname))
        if bits is None:
            key = (n, aname)
            rec = self.recs[n]
            runs = [a[5] for a in attributes(rec) if a[0] == 0xB0 and a[1] == aname and not a[4]]
            bits = self.read_runs(runs[0]) if runs else b''
            self.index_bitmap[key] = bits
        return number // 8 < len(bits) and bool(bits[number // 8] >> (number % 8) & 1)

    def name(self, n):
        return '%s (record %d)' % (self.names.get(n, '?'), n)

    def describe(self, off):
        """(group key, description) of the place off lies in."""
        lcn = off // self.cluster
        own = self.owner.get(lcn)
        if own is None:
            if not self.allocated(lcn):
                return 'free cluster', 'free cluster'
            return 'other', 'allocated cluster %d of no file found' % lcn
        n, kind, aname, vcn = own
        if n == 0 and kind == 0x80:
            return self.describe_record(off, vcn)
        if n == 2 and kind == 0x80:
            return '$LogFile', '$LogFile'
        if kind == 0xA0:
            return self.describe_index_block(off, n, aname, vcn)
        what = ATTR_NAMES.get(kind, hex(kind)) + (':' + aname if aname else '')
        if not self.allocated(lcn):
            return 'free cluster', 'free cluster (still named in %s %s)' % (self.name(n), what)
        return 'file data', '%s of %s' % (what, self.name(n))

    def describe_record(self, off, vcn):
        byte = vcn * self.cluster + off % self.cluster
        n, at = byte // self.recsize, byte % self.recsize
        rec = self.recs.get(n)
        if rec is None or rec[:4] != b'FILE':
            return 'free MFT record', 'MFT record %d, never used' % n
        if not self.in_use.get(n):
            return 'free MFT record', 'free MFT record %d' % n
        base = u64(rec, 0x20) & 0xFFFFFFFFFFFF
        owner = self.name(base or n)
        if at >= u32(rec, 0x18):
            return 'in-use MFT record', 'in-use MFT record of %s, past its bytes in use' % owner
        for kind, aname, o, length, res, val, size in attributes(rec):
            if o <= at < o + length:
                what = ATTR_NAMES.get(kind, hex(kind)) + (':' + aname if aname else '')
                if kind == 0x90 and res:
                    voff = u16(rec, o + 0x14)
                    header = o + voff + 0x10
                    for start, end, name in index_entries(rec, header):
                        if start <= at < end:
                            return 'in-use MFT record', 'index root of %s, live entry %r' % (owner, name)
                    if at >= header + u32(rec, header + 4):
                        return 'in-use MFT record', 'index root of %s, slack past the live entries' % owner
                return 'in-use MFT record', 'in-use MFT record of %s, %s' % (owner, what)
        return 'in-use MFT record', 'in-use MFT record of %s' % owner

    def describe_index_block(self, off, n, aname, vcn):
        size = self.index_size.get((n, aname), 4096)
        byte = vcn * self.cluster + off % self.cluster
        block_vcn = byte // size * size // self.cluster
        first = off - (byte % size)
        at = byte % size
        block = self.fix(self.data[first:first + size])
        where = 'index block (VCN %d) of folder %s' % (block_vcn, self.name(n))
        if block[:4] != b'INDX':
            return 'index block', where + ', not an index block'
        if not self.block_in_use(n, aname, byte // size):
            return 'index block', where + ', a block the folder no longer uses'
        header = 0x18
        for start, end, name in index_entries(block, header):
            if start <= at < end:
                return 'index block', '%s, live entry %r' % (where, name)
        if at >= header + u32(block, header + 4):
            return 'index slack', '%s, slack past the live entries' % where
        return 'index block', where + ', header'

    def index_blocks(self, n):
        """(allocated, in use) index blocks of folder n's $I30."""
        size = self.index_size.get((n, '$I30'), 4096)
        allocated = sum(a[6] for a in attributes(self.recs[n]) if a[0] == 0xA0 and a[1] == '$I30' and not a[4])
        count = allocated // size
        return count, sum(1 for b in range(count) if self.block_in_use(n, '$I30', b))

    def folder_entries(self, n):
        names = []
        for kind, aname, o, length, res, val, size in attributes(self.recs[n]):
            if kind == 0x90 and res and aname == '$I30':
                names += [e[2] for e in index_entries(val, 0x10) if e[2] is not None]
            if kind == 0xA0 and not res and aname == '$I30':
                raw = self.read_runs(val)
                bsize = self.index_size.get((n, aname), 4096)
                for first in range(0, len(raw), bsize):
                    block = self.fix(raw[first:first + bsize])
                    if block[:4] == b'INDX' and self.block_in_use(n, aname, first // bsize):
                        names += [e[2] for e in index_entries(block, 0x18) if e[2] is not None]
        return names

    def in_use_files(self):
        for n in sorted(self.in_use):
            rec = self.recs[n]
            if self.in_use[n] and not u64(rec, 0x20) & 0xFFFFFFFFFFFF:
                yield n, self.names.get(n, '?')


# ----------------------------------------------------------------------------------------- ext4

class Ext4:
    def __init__(self, data):
        self.data = data
        sb = data[1024:2048]
        if u16(sb, 0x38) != 0xEF53:
            raise SystemExit('not an ext2/3/4 image')
        self.block = 1024 << u32(sb, 0x18)
        incompat = u32(sb, 0x60)
        self.blocks = u32(sb, 4) | ((u32(sb, 0x150) << 32) if incompat & 0x80 else 0)
        self.reserved = u32(sb, 8) | ((u32(sb, 0x154) << 32) if incompat & 0x80 else 0)
        self.free_blocks = u32(sb, 0x0C) | ((u32(sb, 0x158) << 32) if incompat & 0x80 else 0)
        first = u32(sb, 0x14)
        self.first = first
        self.bpg, self.ipg = u32(sb, 0x20), u32(sb, 0x28)
        self.inode_size = u16(sb, 0x58)
        desc_size = u16(sb, 0xFE) if incompat & 0x80 else 32
        desc_size = desc_size or 32
        groups = (self.blocks - first + self.bpg - 1) // self.bpg
        gdt = (first + 1) * self.block
        self.groups = []
        for g in range(groups):
            d = data[gdt + g * desc_size:gdt + (g + 1) * desc_size]
            hi = lambda o: (u32(d, o) << 32) if desc_size >= 64 else 0
            self.groups.append({'block_bitmap': u32(d, 0) | hi(0x20), 'inode_bitmap': u32(d, 4) | hi(0x24),
                                'inode_table': u32(d, 8) | hi(0x28), 'flags': u16(d, 0x12)})
        self.journal = u32(sb, 0xE0)
        self.meta = {}
        itable_blocks = (self.ipg * self.inode_size + self.block - 1) // self.block
        for g, d in enumerate(self.groups):
            self.meta[d['block_bitmap']] = 'block bitmap of group %d' % g
            self.meta[d['inode_bitmap']] = 'inode bitmap of group %d' % g
            for i in range(itable_blocks):
                self.meta[d['inode_table'] + i] = ('inode table', g, i)
        # block -> (inode, is directory)
        self.owner = {}
        self.in_use = {}
        for ino in range(1, groups * self.ipg + 1):
            if not self.inode_used(ino):
                continue
            raw = self.inode(ino)
            mode = u16(raw, 0)
            if mode == 0 and ino != self.journal:
                continue
            self.in_use[ino] = mode
            if u32(raw, 0x20) & 0x80000:
                for lblk, pblk, length in self.extents(raw[0x28:0x28 + 60]):
                    for i in range(length):
                        self.owner[pblk + i] = (ino, mode & 0xF000 == 0x4000, lblk + i)

    def inode_used(self, ino):
        g, i = (ino - 1) // self.ipg, (ino - 1) % self.ipg
        d = self.groups[g]
        if d['flags'] & 1:
            return False
        bitmap = self.data[d['inode_bitmap'] * self.block:(d['inode_bitmap'] + 1) * self.block]
        return bool(bitmap[i // 8] >> (i % 8) & 1)

    def inode(self, ino):
        g, i = (ino - 1) // self.ipg, (ino - 1) % self.ipg
        at = self.groups[g]['inode_table'] * self.block + i * self.inode_size
        return self.data[at:at + self.inode_size]

    def extents(self, node):
        if u16(node, 0) != 0xF30A:
            return
        entries, depth = u16(node, 2), u16(node, 6)
        for e in range(entries):
            o = 12 + 12 * e
            if depth == 0:
                length = u16(node, o + 4)
                if length > 32768:
                    length -= 32768
                yield u32(node, o), (u16(node, o + 6) << 32) | u32(node, o + 8), length
            else:
                leaf = (u16(node, o + 8) << 32) | u32(node, o + 4)
                yield from self.extents(self.data[leaf * self.block:(leaf + 1) * self.block])

    def allocated(self, blk):
        g = (blk - self.first) // self.bpg
        if g >= len(self.groups):
            return True
        d = self.groups[g]
        if d['flags'] & 2:
            return False
        i = (blk - self.first) % self.bpg
        bm = self.data[d['block_bitmap'] * self.block:(d['block_bitmap'] + 1) * self.block]
        return bool(bm[i // 8] >> (i % 8) & 1)

    def describe(self, off):
        blk = off // self.block
        own = self.owner.get(blk)
        if own is not None:
            ino, is_dir, lblk = own
            if ino == self.journal:
                return 'journal', 'journal (inode %d)' % ino
            if is_dir:
                return self.describe_dir(off, ino)
            return 'file data', 'data of inode %d' % ino
        meta = self.meta.get(blk)
        if isinstance(meta, tuple):
            ino = meta[1] * self.ipg + (meta[2] * self.block + off % self.block) // self.inode_size + 1
            return 'inode table', 'inode table, inode %d (%s)' % (ino, 'in use' if ino in self.in_use else 'free')
        if meta:
            return 'metadata', meta
        if not self.allocated(blk):
            return 'free block', 'free block'
        return 'metadata', 'allocated block %d of no file found (group metadata)' % blk

    def describe_dir(self, off, ino):
        start = off - off % self.block
        at = off % self.block
        b = self.data[start:start + self.block]
        o = 0
        while o + 8 <= self.block:
            rec_len, name_len = u16(b, o + 4), b[o + 6]
            if rec_len < 8:
                break
            if o <= at < o + rec_len:
                if u32(b, o) and at < o + 8 + name_len:
                    return 'directory block', 'directory of inode %d, live entry %r' % (
                        ino, b[o + 8:o + 8 + name_len].decode('utf-8', 'replace'))
                return 'directory slack', 'directory of inode %d, deleted entry in a neighbour\'s record' % ino
            o += rec_len
        return 'directory block', 'directory of inode %d' % ino

    def folder_entries(self, ino):
        names = []
        raw = self.inode(ino)
        for lblk, pblk, length in self.extents(raw[0x28:0x28 + 60]):
            for i in range(length):
                b = self.data[(pblk + i) * self.block:(pblk + i + 1) * self.block]
                o = 0
                while o + 8 <= self.block:
                    rec_len, name_len = u16(b, o + 4), b[o + 6]
                    if rec_len < 8:
                        break
                    if u32(b, o) and b[o + 7] != 0xDE:
                        names.append(b[o + 8:o + 8 + name_len].decode('utf-8', 'replace'))
                    o += rec_len
        return names

    def in_use_files(self):
        for ino in sorted(self.in_use):
            yield ino, 'inode'


def main(argv):
    kind, image = argv[1], argv[2]
    rest = argv[3:]
    folder = None
    if rest[:1] == ['--entries']:
        folder = int(rest[1])
        rest = rest[2:]
    with open(image, 'rb') as f:
        data = f.read()
    fs = Ntfs(data) if kind == 'ntfs' else Ext4(data)
    if kind == 'ext4':
        print('info block %d blocks %d free %d reserved-pool %d' % (fs.block, fs.blocks, fs.free_blocks, fs.reserved))
    else:
        print('info root index: %d blocks allocated, %d in use' % fs.index_blocks(5))
    for item in rest:
        label, needle = item.split('=', 1)
        raw = needle.encode('utf-8')
        counts = []
        for enc, what in (('bytes', raw), ('utf16', needle.encode('utf-16-le'))):
            places = {}
            hits = 0
            for at in find_all(data, what):
                hits += 1
                key, text = fs.describe(at)
                p = places.setdefault((key, text), [0, at])
                p[0] += 1
            counts.append(hits)
            for (key, text), (n, first) in sorted(places.items(), key=lambda x: x[1][1]):
                print('where %s %s %d %d %s: %s' % (label, enc, n, first, key, text))
        print('count %s %d %d' % (label, counts[0], counts[1]))
    if folder is not None:
        for name in fs.folder_entries(folder):
            print('entry %s' % name)
        for n, name in fs.in_use_files():
            print('inuse %d %s' % (n, name))


if __name__ == '__main__':
    main(sys.argv)
