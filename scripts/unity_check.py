#!/usr/bin/python3
"""Checks that compiling the libraries in batches changes no name's meaning.

A batch compiles several .cpp files as one translation unit, so a file-local
name, a using-directive or an added precompiled header of one file can be
seen by the next one. A clash that does not compile is harmless; one that
compiles but picks another function, variable or type is not. This tool
parses every library file twice with libclang: on its own (from the
compile commands of a build with CV_UNITY=OFF) and inside its batch (from a
build with CV_UNITY=ON), and lists every reference in the file whose target
differs between the two.

  scripts/unity_check.py SEPARATE_BUILD_DIR UNITY_BUILD_DIR [-j N]

Needs Debian's python3-clang-14 (a developer's tool, not part of the build).
Exits 1 when a reference differs.
"""
import json
import os
import shlex
import shutil
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

import clang.cindex as ci

ci.Config.set_library_file('/usr/lib/llvm-14/lib/libclang-14.so.1')

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), '..'))
SRC = os.path.join(ROOT, 'src') + os.sep

REF_KINDS = {
    ci.CursorKind.DECL_REF_EXPR, ci.CursorKind.MEMBER_REF_EXPR, ci.CursorKind.CALL_EXPR,
    ci.CursorKind.TYPE_REF, ci.CursorKind.TEMPLATE_REF, ci.CursorKind.OVERLOADED_DECL_REF,
    ci.CursorKind.NAMESPACE_REF, ci.CursorKind.MEMBER_REF, ci.CursorKind.VARIABLE_REF,
}


def arguments(entry):
    """The compiler's arguments for libclang: no output, no GCC-only flags,
    and a precompiled header's text in place of GCC's binary one."""
    args = shlex.split(entry['command'])[1:]
    out = []
    skip = False
    for i, a in enumerate(args):
        if skip:
            skip = False
            continue
        if a in ('-o', '-c'):
            skip = a == '-o'
            continue
        if a == entry['file'] or a.startswith('-Winvalid-pch') or a.startswith('-Wno-subobject'):
            continue
        if a == '-include':
            # clang would try GCC's .gch beside the header and fail on it;
            # the header's text is what the file sees.
            skip = True
            copy = os.path.join(tempfile.gettempdir(), 'unity_check_' + args[i + 1].replace('/', '_'))
            shutil.copyfile(args[i + 1], copy)
            out += ['-include', copy]
            continue
        out.append(a)
    return out + ['-Wno-unknown-warning-option', '-Wno-ignored-optimization-argument']


def location_key(loc):
    return (os.path.realpath(loc.file.name) if loc.file else '', loc.line, loc.column)


def references(entry):
    """{(file, line, column, kind, spelling): target} for the library .cpp
    files the translation unit holds."""
    path = entry['file']
    index = ci.Index.create()
    tu = index.parse(path, args=arguments(entry))
    errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
    refs = {}

    def walk(cursor):
        for child in cursor.get_children():
            f = child.location.file
            if f is None:
                continue
            name = os.path.realpath(f.name)
            if not (name.startswith(SRC) and name.endswith('.cpp')):
                # Descend only into what the library's own files wrote.
                if child.kind.is_declaration() or child.kind == ci.CursorKind.NAMESPACE:
                    continue
            if child.kind in REF_KINDS:
                target = child.referenced
                if target is not None:
                    # An entity is known by its USR, whichever of its
                    # declarations a translation unit happens to see first;
                    # a file-local one's USR names its file.
                    usr = target.get_usr()
                    if usr:
                        what = (usr,)
                    else:
                        target = target.canonical
                        what = location_key(target.location) + (target.kind.name, target.displayname)
                    key = location_key(child.location) + (child.kind.name, child.spelling)
                    refs.setdefault(key, set()).add(what)
            walk(child)

    walk(tu.cursor)
    return path, refs, [str(e) for e in errors[:5]]


def cached_references(job):
    """references() of a compile command, kept in the separate build while
    the library files it parsed are unchanged (the per-file pass is the slow
    one; clear build/.../unity_check_cache after a header changes)."""
    entry, cache_dir = job
    import hashlib, pickle
    key = hashlib.sha1(entry['command'].encode()).hexdigest()
    path = os.path.join(cache_dir, key + '.pickle')
    if os.path.exists(path):
        with open(path, 'rb') as f:
            stamp, result = pickle.load(f)
        if all(os.path.exists(n) and os.path.getmtime(n) == t for n, t in stamp):
            return result
    result = references(entry)
    files = {k[0] for k in result[1]} | {entry['file']}
    stamp = [(n, os.path.getmtime(n)) for n in sorted(files) if os.path.exists(n)]
    os.makedirs(cache_dir, exist_ok=True)
    with open(path, 'wb') as f:
        pickle.dump((stamp, result), f)
    return result


def load(build):
    with open(os.path.join(build, 'compile_commands.json')) as f:
        cc = json.load(f)
    return [e for e in cc if os.path.realpath(e['file']).startswith(SRC)
            or '/src/' in e['file'] and 'Unity' in e['file']]


def merged(results, label):
    """One map of every reference, from the per-file results; warns of
    files the parser could not read."""
    refs_of = {}
    for path, refs, errors in results:
        if errors:
            print(f'warning: {path}{label}: {errors}')
        refs_of.update(refs)
    return refs_of


def main():
    separate_dir, unity_dir = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[sys.argv.index('-j') + 1]) if '-j' in sys.argv else 2
    unity = [e for e in load(unity_dir) if e['file'].endswith('.cxx')]
    # Only files that share a batch can change; the rest compile as before.
    batched = set()
    shared = []
    for e in unity:
        with open(e['file']) as f:
            members = {os.path.realpath(line.split('"')[1]) for line in f if line.startswith('#include "')}
        if len(members) > 1:
            batched |= members
            shared.append(e)
    unity = shared
    separate = [e for e in load(separate_dir) if os.path.realpath(e['file']) in batched]
    cache = os.path.join(separate_dir, 'unity_check_cache')
    with ProcessPoolExecutor(jobs) as pool:
        sep_results = list(pool.map(cached_references, [(e, cache) for e in separate]))
        uni_results = [] if '--alone-only' in sys.argv else list(pool.map(references, unity))
    alone = merged(sep_results, ' alone')
    together = merged(uni_results, '')
    changed = 0
    files = {k[0] for k in together}
    for key, targets in sorted(together.items()):
        if key not in alone:
            continue
        if alone[key] != targets:
            changed += 1
            print(f'{key[0]}:{key[1]}:{key[2]}: {key[3]} {key[4]}: alone {sorted(alone[key])} together {sorted(targets)}')
    missing = sorted({k[0] for k in alone} - files)
    print(f'{len(files)} files compared, {len(together)} references, {changed} changed; '
          f'{len(missing)} files only compiled alone')
    return 1 if changed else 0


if __name__ == '__main__':
    sys.exit(main())
