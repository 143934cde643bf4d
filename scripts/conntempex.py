#!/usr/bin/env python3
"""Writes resources/ConnTempEx.dat, the connection templates made for the shipped tariffs.

One template per Internet-by-Call zone of "Rates.ibc" (compiled "PHONE.IBC"), matched by the
zone's access number; no provider is charged on top (the zone's price is the whole price), the
discounts are the settings' defaults and switched off. tests/monitoring/ checks the shipped file
against the shipped tariff sources.

Format: a sequence of templates, no header. A text is a 16-bit little-endian length and that many
Windows-1252 bytes; the fields follow one another without padding (see
monitoring/ConnectionTemplates.h).
"""
import os
import struct

TEMPLATES = [
    # caption, tariff file, numbers ("#"-separated), zone
    ("freenet.de Super CbC", "PHONE.IBC", "01019019231760", "freenet.de Super CbC"),
    ("freenet.de Internet-by-Call", "PHONE.IBC", "01019019231770", "freenet.de Internet-by-Call"),
    ("freenet.de Standard", "PHONE.IBC", "0101901929", "freenet.de Standard"),
]


def text(s):
    b = s.encode("cp1252")
    return struct.pack("<H", len(b)) + b


def template(caption, tariff_file, numbers, zone):
    out = text(caption) + text(tariff_file) + text(numbers) + text(zone)
    out += bytes([0, 0, 0, 0])  # CityWeekend, CityPlus, ISDN bundling, 10plus active
    out += struct.pack("<dd", 600.0, 0.10)  # 10plus threshold (seconds) and discount (fraction)
    out += bytes([0])  # instant discount active
    out += struct.pack("<ddd", 0.0, 0.0, 0.0)  # instant discount weekday, weekend, holiday
    out += text("") + bytes([0])  # provider, provider active
    out += text("") + text("") + struct.pack("<ii", 0, 0) + bytes([0, 0])  # kept, not used
    return out


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "ConnTempEx.dat")
    with open(path, "wb") as f:
        for t in TEMPLATES:
            f.write(template(*t))


if __name__ == "__main__":
    main()
