"""Writes a zip with Python's zipfile for the ROM set tests.

usage: make_zip.py OUT [--stored | --deflated] [--stream] [--comment N] MEMBER...
MEMBER is NAME=FILE (the file's bytes under NAME) or NAME/ (a folder entry).
--stream writes to an unseekable stream, so every member gets a data
descriptor after its data.
"""
import io
import sys
import zipfile


class Unseekable(io.RawIOBase):
    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def main(argv):
    out = argv[1]
    method = zipfile.ZIP_DEFLATED
    stream = False
    comment = 0
    members = []
    i = 2
    while i < len(argv):
        a = argv[i]
        if a == "--stored":
            method = zipfile.ZIP_STORED
        elif a == "--deflated":
            method = zipfile.ZIP_DEFLATED
        elif a == "--stream":
            stream = True
        elif a == "--comment":
            i += 1
            comment = int(argv[i])
        else:
            members.append(a)
        i += 1
    with open(out, "wb") as f:
        target = Unseekable(f) if stream else f
        with zipfile.ZipFile(target, "w", compression=method) as z:
            for m in members:
                if m.endswith("/"):
                    z.writestr(zipfile.ZipInfo(m), b"")
                    continue
                name, path = m.split("=", 1)
                with open(path, "rb") as src:
                    data = src.read()
                info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
                info.compress_type = method
                z.writestr(info, data)
            z.comment = b"c" * comment
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
