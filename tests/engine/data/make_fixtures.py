#!/usr/bin/env python3
"""Writes the small record fixtures of the engine tests, field by field at their offsets.

Run from this folder: python3 make_fixtures.py. The files are checked in; this script
documents how every byte got there, independently of the C++ codecs under test.
"""
import struct


def text(buf, off, width, value):
    raw = value.encode("cp1252")[: width - 1]
    buf[off : off + width] = raw + b"\0" * (width - len(raw))


def conn(user, serial, date, start, end, charge, pcharge, pidx, cat):
    b = bytearray(637)
    struct.pack_into("<i", b, 0, 512)
    text(b, 4, 129, user)
    struct.pack_into("<i", b, 133, serial)
    text(b, 137, 9, date)
    struct.pack_into("<ii", b, 146, start, end)
    text(b, 154, 26, "Voice")
    struct.pack_into("<i", b, 180, 7)
    text(b, 184, 101, "Fern")
    text(b, 285, 51, "Mondschein/CityPlus")
    struct.pack_into("<i", b, 336, 85)
    struct.pack_into("<d", b, 340, charge)
    b[348] = 0x25
    struct.pack_into("<ii", b, 349, 3, 1)
    struct.pack_into("<d", b, 357, pcharge)
    struct.pack_into("<iiiii", b, 365, 11, pidx, 120, -1, 2)
    text(b, 397, 144, "Übernet")
    struct.pack_into("<ii", b, 541, 5, 1)
    text(b, 549, 40, "Telekom")
    text(b, 589, 47, "0301234567")
    b[636] = cat
    return bytes(b)


with open("conn_fixture.dat", "wb") as f:
    f.write(conn("Jürgen", 1, "15012005", 36000, 36125, 0.5, 0.25, 3, 9))
    f.write(conn("Jürgen", -1, "99999999", 100, 50, 1.0, 0.0, -1, 0))


def user(name, pw, admin, rights, marker, old):
    b = bytearray(506)
    text(b, 0, 129, name)
    raw = pw.encode("cp1252")
    b[129 : 129 + len(raw)] = raw
    b[177] = admin
    for i, r in enumerate(rights):
        struct.pack_into("<i", b, 178 + 4 * i, r)
    struct.pack_into("<ii", b, 306, marker, old)
    return bytes(b)


with open("users_fixture.dat", "wb") as f:
    f.write(user("Anna", "", 1, [1] * 30, 3 * 65536 + 2007, 0))
    f.write(user("Bernd", "Geheim", 0, [i % 2 for i in range(30)], 0, 0))


def year(name):
    b = bytearray(958)
    text(b, 0, 129, name)
    for p in range(12):
        struct.pack_into("<i", b, 129 + 4 * p, p + 1)
        struct.pack_into("<d", b, 177 + 8 * p, (p + 1) * 1.5)
        struct.pack_into("<i", b, 273 + 4 * p, -1 if p else 40)
        struct.pack_into("<i", b, 321 + 4 * p, 10 * (p + 1))
        struct.pack_into("<d", b, 382 + 8 * p, 50.0)
        struct.pack_into("<d", b, 478 + 8 * p, 12.5)
        struct.pack_into("<i", b, 574 + 4 * p, -1)
    b[369 + 3] = 1
    return bytes(b)


with open("year_fixture.dat", "wb") as f:
    f.write(year("Anna"))


def old(name, marker, value):
    b = bytearray(197)
    text(b, 0, 129, name)
    struct.pack_into("<i", b, 137, marker)
    struct.pack_into("<i", b, 149, value)
    b[160:170] = b"0123456789"
    return bytes(b)


with open("oldusers_fixture.dat", "wb") as f:
    f.write(old("Anna", 2 * 65536 + 2004, 77))
    f.write(old("Bernd", 0, 5))
