#!/usr/bin/env python3
"""Writes the seed corpora of the fuzzers into tests/fuzz/corpus/<name>/ from the test fixtures
and, for the payload and override seeds, from the packer's payloads in a build folder:

    tests/fuzz/make_seeds.py BUILD_DIR

Files already there (kept findings among them) are left alone; seeds are named seed-*."""
import hashlib, os, struct, sys, zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, 'tests', 'fuzz', 'corpus')
FIXTURES = os.path.join(ROOT, 'tests', 'fixtures')


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'seed-' + name), 'wb') as f:
        f.write(data)


def fixture_files(suffixes):
    for folder, _, files in sorted(os.walk(FIXTURES)):
        for name in sorted(files):
            if name.endswith(suffixes):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, FIXTURES).replace(os.sep, '-'), open(path, 'rb').read()


def xml_seeds():
    for name, data in fixture_files(('.xml',)):
        put('xml', name, bytes([127]) + data)
        put('xml', 'lax-' + name, bytes([0]) + data)


def ini_seeds():
    for name, data in fixture_files(('.ini',)):
        put('ini', name, b'\x04' + data)
    put('ini', 'sections', b'\x08[A]\r\nx=1\r\n[b]\r\ny=2\r\n;c=3\r\nz=4\r\n a = b \r\n[' + b'L' * 5000 + b']\r\n')


def actionlog_seeds():
    head = b'C:\\Program Files\\P\\uninstall.xml\r\nC:\\Program Files\\P\\backup.bak\r\n'
    block = b'NUMVARS\t3\r\nVAR\tINSTALLDIR\tC:\\Program Files\\P\r\nVAR\tEMPTY\t\r\nVAR\tLONG\t' + b'v' * 1700 + b'\r\n'
    records = (b'DIR\t2\tC:\\Program Files\\P\\\r\nFILE\tCREATE\tC:\\Program Files\\P\\a.txt\r\n'
               b'FILE\tOVER\tC:\\Program Files\\P\\b.txt\r\nENV\tADD\tPath\t;C:\\P\r\n'
               b'INI\tCREATE\tC:\\P\\a.ini\tS\tK\tV\r\nSHORTCUT\tCREATE\tC:\\m\\P.lnk\r\n'
               b'FIREWALL\tPORT\t47010\tTCP;UDP\tRule\r\nREGKEY\t1\tHKEY_LOCAL_MACHINE\tSoftware\\P\r\n'
               b'REGVAL\tHKEY_LOCAL_MACHINE\tSoftware\\P\tValue\r\nMODIFYFILE\tADDAFTER\tC:\\f\tC:\\s\r\n')
    put('actionlog', 'log', b'\x2c\x0a' + head + block + records)
    put('actionlog', 'short-lines', b'\x20\x00' + head + b'NUMVARS\t0x2\r\nVAR\tA\tb\r\n' + b'F' * 3000 + b'\r\nFILE\tCREATE\tC:\\x\r\n')


def markup_seeds():
    texts = [b'# Title\n\nSome *bold* and _italic_ text.\n\n* one\n* two\n  * nested\n1. first\n2. second\n',
             b'> quoted\n> > deeper\n>\n> back\n\nplain \\*escaped\\*\n',
             b'a. alpha\nb. beta\n\n###### six\n**strong** __also__ *a _b_ c*\n']
    for i, text in enumerate(texts):
        put('markup', 'text-%d' % i, b'\x0f\x24' + text)
    # 100 000 nested quote signs and as many emphasis signs: deep nesting in linear memory.
    put('markup', 'quotes-100000', b'\x0f\x01' + b'>' * 100000 + b' deep\n')
    put('markup', 'emphasis-deep', b'\x0f\x01' + b'*_' * 50000 + b'x' + b'_*' * 50000 + b'\n')


def rtf_seeds():
    texts = [b'{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello\\par World}',
             b'{\\rtf1{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\b Title\\b0\\par\\ql\\li567 x\\i y\\i0\\ul z\\ulnone}',
             b"{\\rtf1 \\'a9 2024 \\'ae\\tab t\\line l\\u8364?}", b'{\\rtf1{\\*\\generator W;}{\\info{\\title T}}x}']
    for i, text in enumerate(texts):
        put('rtf', 'text-%d' % i, bytes([i & 1, 40]) + text)
    # The documents of two editors, and deep groups and long escape runs.
    fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fixtures', 'rtf')
    for name in ('readme.pandoc', 'readme.writer'):
        with open(os.path.join(fixtures, name + '.rtf'), 'rb') as f:
            put('rtf', name, bytes([1, 78]) + f.read())
    put('rtf', 'groups-100000', b'\x01\x00' + b'{\\b ' * 100000 + b'x' + b'}' * 100000)
    put('rtf', 'unicode-run', b'\x00\x08' + b'{\\uc2' + b'\\u-10179\\\'3f\\u-8694?' * 5000 + b'\\\'93}')


def checksum(data):
    c = len(data) & 0xffffffff
    whole = len(data) // 4 * 4
    for i in range(0, whole, 4):
        c ^= struct.unpack_from('<I', data, i)[0]
    for b in data[whole:]:
        c ^= b
    return c


def backup_seeds():
    header = b'Quirn Software installer backup file.\n\0'
    out = header
    for name, data in list(fixture_files(('.txt', '.ini')))[:4]:
        path = ('C:\\Program Files\\P\\' + name).encode() + b'\0'
        out += struct.pack('<H', len(path)) + path + struct.pack('<qI', len(data), checksum(data)) + data
    put('backup', 'files', out + struct.pack('<H', 1) + b'\0')
    put('backup', 'empty', header + struct.pack('<H', 1) + b'\0')


def payload_seeds(build):
    folder = os.path.join(build, 'payloads')
    for name in ('small.bin', 'small-solid.bin', 'embedded.bin', 'dialogs.bin', 'runfiles-install.bin'):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            put('payload', name, b'\x07' + open(path, 'rb').read())
    small = os.path.join(folder, 'small.bin')
    if not os.path.exists(small):
        return
    data = bytearray(open(small, 'rb').read())
    # The file blob of the plain payload on its own.
    stored = struct.unpack_from('<q', data, 20)[0]
    description = struct.unpack_from('<i', data, 44)[0]
    blob = bytes(data[72 + description:72 + description + stored])
    put('payload', 'file-blob', b'\x84' + blob)
    # The two known findings: a file name and alias without their NUL (read past the record on the
    # stack), and an announced size of 2^40 bytes for 30 stored bytes (allocated before inflating).
    first = 72 + description
    unterminated = bytearray(data)
    unterminated[first + 40:first + 40 + 300] = b'n' * 300
    unterminated[first + 340:first + 340 + 276] = b'a' * 276
    put('payload', 'finding-name-without-nul', b'\x07' + bytes(unterminated))
    forged = bytearray(data)
    struct.pack_into('<Q', forged, first + 4, 1 << 40)
    put('payload', 'finding-forged-size', b'\x07' + bytes(forged))
    traversal = bytearray(data)
    name = b'..\\..\\Windows\\evil.dll'
    traversal[first + 40:first + 40 + 300] = name + b'\0' * (300 - len(name))
    put('payload', 'finding-parent-folder-name', b'\x07' + bytes(traversal))


def override_seeds(build):
    for name in ('overrides-setup.exe', 'setup-bad-implied.exe', 'setup-auto.exe'):
        path = os.path.join(build, 'payloads', name)
        if not os.path.exists(path):
            continue
        exe = open(path, 'rb').read()
        at = exe.find(b'ICO1')
        if at >= 0:
            put('override', name, exe[at:at + 4096] + b'-auto\0-silent\0-gui=0\0')


if __name__ == '__main__':
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build')
    xml_seeds(); ini_seeds(); actionlog_seeds(); markup_seeds(); rtf_seeds(); backup_seeds()
    payload_seeds(build); override_seeds(build)
