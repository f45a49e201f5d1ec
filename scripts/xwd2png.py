#!/usr/bin/env python3
"""Converts a TrueColor XWD window dump (as written by xwd) to a PNG file."""
import struct, sys, zlib

def main(src, dst):
    data = open(src, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header_size, _, _, _, width, height = fields[:6]
    byte_order, bpp, bpl = fields[7], fields[11], fields[12]
    rmask, gmask, bmask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    pix = data[header_size + ncolors * 12:]
    def shift(m):
        s = 0
        while m and not (m >> s) & 1:
            s += 1
        return s
    rs, gs, bs = shift(rmask), shift(gmask), shift(bmask)
    step = bpp // 8
    fmt = ('<' if byte_order == 0 else '>') + {4: 'I', 2: 'H'}.get(step, 'I')
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        line = pix[y * bpl:(y + 1) * bpl]
        for x in range(width):
            if step == 3:
                b = line[x*3:x*3+3]
                v = b[0] | b[1] << 8 | b[2] << 16 if byte_order == 0 else b[2] | b[1] << 8 | b[0] << 16
            else:
                v = struct.unpack(fmt, line[x*step:(x+1)*step])[0]
            rows += bytes(((v & rmask) >> rs & 255, (v & gmask) >> gs & 255, (v & bmask) >> bs & 255))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(rows), 6)) + chunk(b'IEND', b'')
    open(dst, 'wb').write(png)

if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
