#!/usr/bin/env python3
"""An independent reader of the PE images kvnpack writes, from the PE format's
own description and nothing of kvnpack's: it checks the headers, the section
table and the resource tree as a loader relies on them, and what the manifest
asked for (icon, version information, execution level).

  pe_check.py check <installer> [--icon N] [--version A.B.C.D] [--level LEVEL]
      exits 1 naming each fault; prints the resource leaves, one a line,
      as "type/name/language address size" (hexadecimal)
  pe_check.py objdump-leaves
      reads `objdump -p` from standard input and prints its leaves alike
  pe_check.py make-icon <out.ico> <side>...
      writes an .ico of 32-bit images of the given sides
"""
import re
import struct
import sys

faults = []


def fault(text):
    faults.append(text)


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def power_of_two(value):
    return value != 0 and value & (value - 1) == 0


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise SystemExit("no MZ header")
        pe = u32(data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise SystemExit("no PE signature")
        if u16(data, pe + 4) != 0x8664:
            fault("machine is not AMD64")
        count = u16(data, pe + 6)
        optional_size = u16(data, pe + 20)
        self.optional = pe + 24
        if u16(data, self.optional) != 0x20B:
            raise SystemExit("not PE32+")
        self.section_alignment = u32(data, self.optional + 32)
        self.file_alignment = u32(data, self.optional + 36)
        self.size_of_image = u32(data, self.optional + 56)
        self.size_of_headers = u32(data, self.optional + 60)
        self.checksum = u32(data, self.optional + 64)
        directories = u32(data, self.optional + 108)
        self.directories = [struct.unpack_from("<II", data, self.optional + 112 + 8 * i) for i in range(min(directories, 16))]
        table = self.optional + optional_size
        self.sections = []
        for i in range(count):
            entry = table + 40 * i
            name = data[entry:entry + 8].rstrip(b"\0").decode("latin-1")
            vsize, va, raw_size, raw_offset = struct.unpack_from("<IIII", data, entry + 8)
            self.sections.append({"name": name, "vsize": vsize, "va": va, "raw_size": raw_size, "raw_offset": raw_offset})
        self.headers_end = table + 40 * count
        last = self.sections[-1]
        self.end = last["raw_offset"] + last["raw_size"]

    def check_layout(self):
        fa, sa = self.file_alignment, self.section_alignment
        if not power_of_two(fa) or not 512 <= fa <= 65536:
            fault("file alignment 0x%X is not a power of two from 512 to 64 KiB" % fa)
        if not power_of_two(sa) or sa < fa:
            fault("section alignment 0x%X is below the file alignment or no power of two" % sa)
        if self.size_of_headers < self.headers_end:
            fault("SizeOfHeaders 0x%X does not cover the section table" % self.size_of_headers)
        memory_end = 0
        file_end = self.size_of_headers
        for s in self.sections:
            if s["va"] % sa:
                fault("%s: address 0x%X is not section-aligned" % (s["name"], s["va"]))
            if s["va"] < memory_end:
                fault("%s: address 0x%X overlaps the section before" % (s["name"], s["va"]))
            memory_end = s["va"] + align(max(s["vsize"], 1), sa)
            if s["raw_size"]:
                if s["raw_offset"] % fa:
                    fault("%s: raw data at 0x%X is not file-aligned" % (s["name"], s["raw_offset"]))
                if s["raw_offset"] < file_end:
                    fault("%s: raw data at 0x%X overlaps the headers or the section before" % (s["name"], s["raw_offset"]))
                if s["raw_offset"] + s["raw_size"] > len(self.data):
                    fault("%s: raw data runs past the end of the file" % s["name"])
                file_end = s["raw_offset"] + s["raw_size"]
        last = self.sections[-1]
        if self.size_of_image != align(last["va"] + last["vsize"], sa):
            fault("SizeOfImage 0x%X is not the end of the last section 0x%X"
                  % (self.size_of_image, align(last["va"] + last["vsize"], sa)))
        # kvnpack keeps the checksum of the image before the DataFile; a
        # signing tool sets the one of the whole file.
        field = self.optional + 64
        if self.checksum and self.checksum not in (pe_checksum(self.data[:self.end], field), pe_checksum(self.data, field)):
            fault("the PE checksum 0x%08X matches neither the image nor the file" % self.checksum)

    def section_of(self, rva, size):
        for s in self.sections:
            if s["va"] <= rva and rva + size <= s["va"] + min(s["vsize"], s["raw_size"]) and rva < s["va"] + s["vsize"]:
                return s
        return None

    def bytes_at(self, rva, size):
        s = self.section_of(rva, size)
        if s is None:
            return None
        start = s["raw_offset"] + rva - s["va"]
        return self.data[start:start + size]


def pe_checksum(image, field):
    total = 0
    for at in range(0, len(image), 2):
        if at in (field, field + 2):
            continue
        word = image[at] | (image[at + 1] << 8 if at + 1 < len(image) else 0)
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def read_resources(image):
    rva, size = image.directories[2]
    rsrc = next((s for s in image.sections if s["va"] == rva), None)
    if rsrc is None:
        fault("the resource directory does not start a section")
        return {}
    if size != rsrc["vsize"]:
        fault("the resource directory's size 0x%X is not its section's 0x%X" % (size, rsrc["vsize"]))
    if rsrc["raw_size"] % image.file_alignment:
        fault("the resource section's raw size is not file-aligned")
    section = image.data[rsrc["raw_offset"]:rsrc["raw_offset"] + min(rsrc["raw_size"], rsrc["vsize"])]
    seen = set()
    leaves = {}

    def name_of(field, level):
        if not field & 0x80000000:
            return field
        at = field & 0x7FFFFFFF
        if level == 2 or at + 2 > len(section):
            fault("a name lies outside the section")
            return "?"
        length = u16(section, at)
        return section[at + 2:at + 2 + 2 * length].decode("utf-16-le")

    def walk(offset, level, path):
        if offset in seen:
            fault("directory at 0x%X is named twice" % offset)
            return
        seen.add(offset)
        if offset + 16 > len(section):
            fault("directory at 0x%X lies outside the section" % offset)
            return
        named, ids = u16(section, offset + 12), u16(section, offset + 14)
        if offset + 16 + 8 * (named + ids) > len(section):
            fault("directory at 0x%X runs past the section" % offset)
            return
        keys = []
        for i in range(named + ids):
            field, target = struct.unpack_from("<II", section, offset + 16 + 8 * i)
            if (i < named) != bool(field & 0x80000000):
                fault("directory at 0x%X: named entries must come before id entries" % offset)
            key = name_of(field, level)
            keys.append(key)
            if bool(target & 0x80000000) != (level < 2):
                fault("directory at 0x%X: the tree is not three levels deep" % offset)
                continue
            if level < 2:
                walk(target & 0x7FFFFFFF, level + 1, path + [key])
                continue
            if target + 16 > len(section):
                fault("a data entry lies outside the section")
                continue
            data_rva, data_size = struct.unpack_from("<II", section, target)
            if image.section_of(data_rva, data_size) is not rsrc:
                fault("%s: the data at 0x%X (%d bytes) lies outside the resource section's data"
                      % ("/".join(map(str, path + [key])), data_rva, data_size))
                continue
            leaves[tuple(path + [key])] = (data_rva, data_size)
        named_keys, id_keys = keys[:named], keys[named:]
        # The loader looks entries up by binary search.
        if named_keys != sorted(named_keys) or id_keys != sorted(id_keys) or len(set(keys)) != len(keys):
            fault("directory at 0x%X is not sorted or names an entry twice" % offset)

    walk(0, 0, [])
    spans = sorted((r, r + max(s, 1)) for r, s in leaves.values())
    for (start, end), (next_start, _) in zip(spans, spans[1:]):
        if next_start < end:
            fault("the data of two resources overlap at 0x%X" % next_start)
    return leaves


def resource(image, leaves, type_id, name):
    found = [k for k in leaves if k[0] == type_id and k[1] == name]
    if not found:
        return None
    return image.bytes_at(*leaves[found[0]])


def check_icon(image, leaves, count):
    group = resource(image, leaves, 14, 1001)
    if group is None:
        fault("no icon group 1001")
        return
    if u16(group, 0) != 0 or u16(group, 2) != 1 or u16(group, 4) != count or len(group) != 6 + 14 * count:
        fault("icon group 1001 does not name %d images" % count)
        return
    for i in range(count):
        entry = 6 + 14 * i
        size, icon_id = u32(group, entry + 8), u16(group, entry + 12)
        icon = resource(image, leaves, 3, icon_id)
        if icon is None or len(icon) != size:
            fault("icon %d of the group (id %d) is missing or not %d bytes" % (i + 1, icon_id, size))


def version_node(data, at, end):
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    if length < 6 or at + length > end:
        fault("a version node at %d runs past its parent" % at)
        return None
    key_end = at + 6
    while key_end + 1 < at + length and data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = align(key_end + 2, 4)
    value_bytes = value_length * 2 if kind == 1 else value_length
    children = []
    child = align(value_at + value_bytes, 4)
    while child + 6 <= at + length:
        node = version_node(data, child, at + length)
        if node is None:
            break
        children.append(node)
        child = align(child + node["length"], 4)
    return {"key": key, "length": length, "value": data[value_at:value_at + value_bytes], "children": children}


def check_version(image, leaves, version):
    data = resource(image, leaves, 16, 1)
    if data is None:
        fault("no version resource")
        return
    root = version_node(data, 0, len(data))
    if root is None or root["key"] != "VS_VERSION_INFO" or root["length"] != len(data):
        fault("the version resource is no VS_VERSION_INFO of its own length")
        return
    signature, _, ms, ls = struct.unpack_from("<IIII", root["value"], 0)
    parts = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
    expected = [int(p) for p in version.split(".")] + [0] * (4 - len(version.split(".")))
    if signature != 0xFEEF04BD or parts != expected:
        fault("the fixed file version is %s, not %s" % (".".join(map(str, parts)), version))
    texts = {}
    for info in root["children"]:
        if info["key"] == "StringFileInfo":
            for table in info["children"]:
                for text in table["children"]:
                    texts[text["key"]] = text["value"].decode("utf-16-le").rstrip("\0")
    if texts.get("FileVersion") != version:
        fault("the FileVersion text is %r, not %r" % (texts.get("FileVersion"), version))


def check_level(image, leaves, level):
    data = resource(image, leaves, 24, 1)
    match = re.search(rb"<requestedExecutionLevel\s+level\s*=\s*[\"']([^\"']*)[\"']", data or b"")
    if not match or match.group(1).decode() != level:
        fault("the manifest does not ask for %s" % level)


def leaf_lines(leaves):
    return sorted("%s/%s/%s %x %x" % (k[0], k[1], k[2], v[0], v[1]) for k, v in leaves.items())


def check(arguments):
    path = arguments[0]
    options = dict(zip(arguments[1::2], arguments[2::2]))
    with open(path, "rb") as file:
        image = Image(file.read())
    image.check_layout()
    leaves = read_resources(image)
    if "--icon" in options:
        check_icon(image, leaves, int(options["--icon"]))
    if "--version" in options:
        check_version(image, leaves, options["--version"])
    if "--level" in options:
        check_level(image, leaves, options["--level"])
    print("\n".join(leaf_lines(leaves)))
    for text in faults:
        print("%s: %s" % (path, text), file=sys.stderr)
    return 1 if faults else 0


def objdump_leaves():
    leaves = {}
    path = []
    for line in sys.stdin:
        entry = re.match(r"^[0-9a-f]+( +)Entry: (?:ID: 0x([0-9a-f]+)|name: (?:\[[^]]*\] )?(.*?)), Value", line)
        if entry:
            depth = len(entry.group(1)) - 2
            key = int(entry.group(2), 16) if entry.group(2) else entry.group(3)
            path = path[:depth // 2] + [key]
            continue
        leaf = re.match(r"^[0-9a-f]+ +Leaf: Addr: 0x([0-9a-f]+), Size: 0x([0-9a-f]+)", line)
        if leaf:
            leaves[tuple(path)] = (int(leaf.group(1), 16), int(leaf.group(2), 16))
    print("\n".join(leaf_lines(leaves)))
    return 0


def make_icon(arguments):
    out, sides = arguments[0], [int(s) for s in arguments[1:]]
    header = struct.pack("<HHH", 0, 1, len(sides))
    images = b""
    first = 6 + 16 * len(sides)
    for side in sides:
        mask_row = (side + 31) // 32 * 4
        image = struct.pack("<IiiHHII", 40, side, 2 * side, 1, 32, 0, 0) + b"\0" * 16
        image += bytes([side % 256, 0x80, 0x40, 0xFF]) * (side * side) + b"\0" * (mask_row * side)
        header += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(image), first + len(images))
        images += image
    with open(out, "wb") as file:
        file.write(header + images)
    return 0


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "check" and len(sys.argv) > 2:
        sys.exit(check(sys.argv[2:]))
    if command == "objdump-leaves":
        sys.exit(objdump_leaves())
    if command == "make-icon" and len(sys.argv) > 3:
        sys.exit(make_icon(sys.argv[2:]))
    sys.exit(__doc__)
