#!/usr/bin/env python3
"""Writes platform/base/cp932_table_data.h: the code page 932 table both systems convert with.

The table is read from this machine's glibc CP932 converter (iconv, through ctypes), so that the
Linux programs write exactly the bytes they wrote when they converted through iconv, and the
Windows programs write the same bytes.  Every code of the table is read back:

- decoding: each single byte and each lead byte with each trail byte (all 256) to UTF-16;
- encoding: each code point of the Basic Multilingual Plane (nothing above it has a CP932 form).

The output holds the decoding rows (one per lead byte, indexed by trail byte - 0x40), the rows
whose characters follow each other (the user-defined area) as a first character only, the codes
that decode but are not what their character encodes to (duplicates), and the characters that
encode one way only.  The script rebuilds the encoding from those parts exactly as
platform/base/cp932_table.cpp does and stops when it differs from glibc's in any code point.

It also compares glibc's mapping with Python's 'cp932' codec (Microsoft's table, apart from the
choice among duplicates) and prints what differs; the differences with Windows and the choice
made for each are written into the output's leading comment.

usage: scripts/generate_cp932_table.py [OUTPUT]   (platform/base/cp932_table_data.h when not given)
"""
import ctypes
import ctypes.util
import os
import sys

FIRST_TRAIL, LAST_TRAIL = 0x40, 0xFC
LEAD_BYTES = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
PER_LINE = 12

# Where Windows' code page 932 (MultiByteToWideChar / WideCharToMultiByte without best fit, as
# measured under wine) differs from glibc's CP932, and what the table does; written into the
# output.  The script checks the glibc side of each line.
WINDOWS_DIFFERENCES = [
    # (code point, glibc's code or None, Windows' code or None, choice)
    (0x0080, None, 0x80, "no CP932 form (\"?\"), as glibc: byte 0x80 is no character"),
    (0x00A2, 0x8191, None, "0x8191 as glibc (one way; 0x8191 reads U+FFE0)"),
    (0x00A3, 0x8192, None, "0x8192 as glibc (one way; 0x8192 reads U+FFE1)"),
    (0x00A5, 0x5C, None, "0x5C as glibc (one way; 0x5C reads U+005C)"),
    (0x00AC, 0x81CA, None, "0x81CA as glibc (one way; 0x81CA reads U+FFE2)"),
    (0x2014, 0x815C, None, "0x815C as glibc (one way; 0x815C reads U+2015)"),
    (0x2016, 0x8161, None, "0x8161 as glibc (one way; 0x8161 reads U+2225)"),
    (0x203E, 0x7E, None, "0x7E as glibc (one way; 0x7E reads U+007E)"),
    (0x2212, 0x817C, None, "0x817C as glibc (one way; 0x817C reads U+FF0D)"),
    (0x301C, 0x8160, None, "0x8160 as glibc (one way; 0x8160 reads U+FF5E)"),
    (0xF8F0, None, 0xA0, "no CP932 form (\"?\"), as glibc: byte 0xA0 is no character"),
    (0xF8F1, None, 0xFD, "no CP932 form (\"?\"), as glibc: byte 0xFD is no character"),
    (0xF8F2, None, 0xFE, "no CP932 form (\"?\"), as glibc: byte 0xFE is no character"),
    (0xF8F3, None, 0xFF, "no CP932 form (\"?\"), as glibc: byte 0xFF is no character"),
]


class Iconv:
    """One glibc conversion, called on one short piece at a time."""

    def __init__(self, to, source):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        ptr = ctypes.POINTER(ctypes.c_char_p)
        size = ctypes.POINTER(ctypes.c_size_t)
        self.libc.iconv.argtypes = [ctypes.c_void_p, ptr, size, ptr, size]
        self.libc.iconv.restype = ctypes.c_size_t
        self.cd = self.libc.iconv_open(to.encode(), source.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            sys.exit(f"generate_cp932_table: this system has no {source} -> {to} converter")

    def __call__(self, data):
        """The converted bytes, or None when the converter refuses any of them."""
        self.libc.iconv(self.cd, None, None, None, None)
        source = ctypes.create_string_buffer(data, len(data))
        target = ctypes.create_string_buffer(32)
        src, src_left = ctypes.c_char_p(ctypes.addressof(source)), ctypes.c_size_t(len(data))
        dst, dst_left = ctypes.c_char_p(ctypes.addressof(target)), ctypes.c_size_t(32)
        r = self.libc.iconv(self.cd, ctypes.byref(src), ctypes.byref(src_left), ctypes.byref(dst),
                            ctypes.byref(dst_left))
        if r == ctypes.c_size_t(-1).value or src_left.value:
            return None
        return target.raw[:32 - dst_left.value]


def decode_one(to_utf16, data):
    """The one character data decodes to (a code point), or None."""
    out = to_utf16(data)
    if out is None or len(out) != 2:
        return None
    return int.from_bytes(out, "big")


def read_glibc():
    to_utf16, from_utf16 = Iconv("UTF-16BE", "CP932"), Iconv("CP932", "UTF-16BE")
    singles = {}
    for b in range(256):
        c = decode_one(to_utf16, bytes([b]))
        if c is not None:
            singles[b] = c
    doubles = {}
    for lead in range(0x80, 0x100):
        if lead in singles:
            continue
        for trail in range(256):
            c = decode_one(to_utf16, bytes([lead, trail]))
            if c is None:
                continue
            if lead not in LEAD_BYTES or not FIRST_TRAIL <= trail <= LAST_TRAIL or trail == 0x7F:
                sys.exit(f"generate_cp932_table: glibc decodes {lead:02X}{trail:02X}, outside "
                         "the lead and trail bytes the programs know")
            doubles[lead << 8 | trail] = c
    encoding = {}
    for u in range(0x10000):
        if 0xD800 <= u < 0xE000:
            continue
        out = from_utf16(u.to_bytes(2, "big"))
        if out:
            encoding[u] = int.from_bytes(out, "big")
    return singles, doubles, encoding


def ranges_of(codes, allowed_gaps):
    """codes (sorted) as inclusive ranges, a range bridging codes of allowed_gaps only."""
    out = []
    for code in codes:
        if out and all(c in allowed_gaps for c in range(out[-1][1] + 1, code)):
            out[-1][1] = code
        else:
            out.append([code, code])
    return out


def linear_base(doubles, lead):
    """The first character of a row whose 188 characters follow each other, else None."""
    trails = [t for t in range(FIRST_TRAIL, LAST_TRAIL + 1) if t != 0x7F]
    first = doubles.get(lead << 8 | trails[0])
    if first is None:
        return None
    for i, t in enumerate(trails):
        if doubles.get(lead << 8 | t) != first + i:
            return None
    return first


def rebuilt_encoding(singles, doubles, decode_only, one_way):
    """The encoding as platform/base/cp932_table.cpp builds it from the table's parts."""
    enc = {}
    for b, c in singles.items():
        enc[c] = b
    for code in sorted(doubles):
        if any(first <= code <= last for first, last in decode_only):
            continue
        enc.setdefault(doubles[code], code)
    for c, code in one_way:
        enc[c] = code
    return enc


def compare_with_python(singles, doubles, encoding):
    """What Python's 'cp932' codec does differently, for the record (stderr)."""
    lines = []
    for b in range(256):
        try:
            theirs = ord(bytes([b]).decode("cp932"))
        except UnicodeDecodeError:
            theirs = None
        if b not in LEAD_BYTES and singles.get(b) != theirs:
            lines.append(f"byte {b:02X}: glibc {fmt(singles.get(b))}, Python {fmt(theirs)}")
    for lead in LEAD_BYTES:
        for trail in range(FIRST_TRAIL, LAST_TRAIL + 1):
            code = lead << 8 | trail
            try:
                theirs = ord(bytes([lead, trail]).decode("cp932"))
            except UnicodeDecodeError:
                theirs = None
            if doubles.get(code) != theirs:
                lines.append(f"{code:04X}: glibc {fmt(doubles.get(code))}, Python {fmt(theirs)}")
    duplicates = 0
    for u in range(0x10000):
        if 0xD800 <= u < 0xE000:
            continue
        try:
            theirs = int.from_bytes(chr(u).encode("cp932"), "big")
        except UnicodeEncodeError:
            theirs = None
        ours = encoding.get(u)
        if ours != theirs:
            if ours is not None and theirs is not None and doubles.get(ours) == u:
                duplicates += 1  # both codes read u: only the choice between them differs
            else:
                lines.append(f"U+{u:04X} encodes: glibc {code_fmt(ours)}, Python {code_fmt(theirs)}")
    lines.append(f"{duplicates} characters with two codes, where Python takes the other one")
    return lines


def fmt(c):
    return "none" if c is None else f"U+{c:04X}"


def code_fmt(code):
    return "none" if code is None else f"{code:02X}" if code < 0x100 else f"{code:04X}"


def c_list(values, indent):
    lines = []
    for i in range(0, len(values), PER_LINE):
        lines.append(" " * indent + " ".join(f"0x{v:04X}," for v in values[i:i + PER_LINE]))
    return lines


def write(path, singles, doubles, decode_only, one_way, linear):
    out = [
        "// The code page 932 table of both systems, generated by scripts/generate_cp932_table.py "
        "from",
        "// glibc's CP932 converter; do not edit.  Lookups: platform/base/cp932_table.h.",
        "//",
        "// Windows' own code page 932 differs from it in 14 code points (the characters a program",
        "// encodes; every double-byte code decodes the same) and at byte 0x80.  The table keeps "
        "glibc's",
        "// mapping in each, so both systems write what the Linux programs always wrote:",
    ]
    for u, glibc, windows, choice in WINDOWS_DIFFERENCES:
        out.append(f"//   U+{u:04X}  Windows {code_fmt(windows):>4}, glibc {code_fmt(glibc):>4}: "
                   f"{choice}")
    out += [
        "// Byte 0x80 (Windows: U+0080) reads U+FFFD, as 0xA0 and 0xFD-0xFF do.  Every code the",
        "// programs write reads back as the character it was written from; the one-way characters",
        "// above appear in none of their texts (tests/platform/cp932_table_test.cpp checks both).",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace kvr7::cp932_data {",
        "",
        "// clang-format off",
        f"inline constexpr unsigned kFirstTrail = 0x{FIRST_TRAIL:02X};",
        f"inline constexpr unsigned kTrails = {LAST_TRAIL - FIRST_TRAIL + 1};",
        "",
        "// Bytes 0x80-0xFF on their own (0: none; the lead bytes are none).",
        "inline constexpr char16_t kSingleBytes[128] = {",
    ]
    out += c_list([singles.get(b, 0) for b in range(0x80, 0x100)], 4)
    out += ["};", ""]
    out += [
        "// Rows whose characters follow each other from the first trail byte on (0x7F skipped).",
        "struct LinearRow {",
        "  std::uint8_t lead;",
        "  char16_t first;",
        "};",
        "inline constexpr LinearRow kLinearRows[] = {",
    ]
    out += [f"    {{0x{lead:02X}, 0x{first:04X}}}," for lead, first in linear]
    out += ["};", ""]
    linear_leads = {lead for lead, _ in linear}
    rows = [lead for lead in LEAD_BYTES
            if lead not in linear_leads
            and any((lead << 8 | t) in doubles for t in range(FIRST_TRAIL, LAST_TRAIL + 1))]
    out += [
        "// The other rows with characters: lead byte, then the character of each trail byte from",
        "// kFirstTrail on (0: none).",
        "struct Row {",
        "  std::uint8_t lead;",
        "  char16_t characters[kTrails];",
        "};",
        "inline constexpr Row kRows[] = {",
    ]
    for lead in rows:
        out.append(f"  {{0x{lead:02X}, {{")
        out += c_list([doubles.get(lead << 8 | t, 0) for t in range(FIRST_TRAIL, LAST_TRAIL + 1)],
                      4)
        out.append("  }},")
    out += ["};", ""]
    out += [
        "// Codes that read a character another code is written for (the character has two codes):",
        "// inclusive ranges, which hold no code that is written.",
        "struct CodeRange {",
        "  std::uint16_t first, last;",
        "};",
        "inline constexpr CodeRange kReadOnlyCodes[] = {",
    ]
    out += [f"    {{0x{a:04X}, 0x{b:04X}}}," for a, b in decode_only]
    out += [
        "};",
        "",
        "// Characters written as a code that reads another character.",
        "struct OneWay {",
        "  char16_t character;",
        "  std::uint16_t code;",
        "};",
        "inline constexpr OneWay kOneWay[] = {",
    ]
    out += [f"    {{0x{c:04X}, 0x{code:04X}}}," for c, code in one_way]
    out += ["};", "// clang-format on", "", "}  // namespace kvr7::cp932_data", ""]
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(out))


def main():
    root = os.path.relpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "platform", "base",
                                                               "cp932_table_data.h")
    singles, doubles, encoding = read_glibc()
    for b in range(0x80):
        if singles.get(b) != b:
            sys.exit(f"generate_cp932_table: glibc reads byte {b:02X} as {fmt(singles.get(b))}")

    decoded = dict((c, b) for b, c in singles.items())
    read_only = sorted(code for code, c in doubles.items()
                       if encoding.get(c) != code and decoded.get(c) is None)
    unassigned = {lead << 8 | t for lead in LEAD_BYTES for t in range(256)} - set(doubles)
    decode_only = ranges_of(read_only, unassigned)
    reads = dict(doubles)
    reads.update(singles)
    one_way = sorted((u, code) for u, code in encoding.items() if reads.get(code) != u)
    linear = [(lead, base) for lead in LEAD_BYTES
              if (base := linear_base(doubles, lead)) is not None]

    rebuilt = rebuilt_encoding(singles, doubles, decode_only, one_way)
    if rebuilt != encoding:
        wrong = sorted(set(rebuilt.items()) ^ set(encoding.items()))[:10]
        sys.exit(f"generate_cp932_table: the rebuilt encoding differs from glibc's: {wrong}")
    for u, glibc, _, _ in WINDOWS_DIFFERENCES:
        if encoding.get(u) != glibc:
            sys.exit(f"generate_cp932_table: glibc encodes U+{u:04X} as "
                     f"{code_fmt(encoding.get(u))}, the comment says {code_fmt(glibc)}")

    write(path, singles, doubles, decode_only, one_way, linear)
    print(f"{path}: {len(singles)} single bytes, {len(doubles)} double-byte codes "
          f"({len(linear)} linear rows), {len(read_only)} read-only codes in "
          f"{len(decode_only)} ranges, {len(one_way)} one-way characters", file=sys.stderr)
    print("Python's 'cp932' codec differs from glibc in:", file=sys.stderr)
    for line in compare_with_python(singles, doubles, encoding):
        print("  " + line, file=sys.stderr)


if __name__ == "__main__":
    main()
