#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder above its own.

The layers below are the README's picture: each folder names the folders it
builds on directly, and it may include headers of every folder it reaches
through them. A folder's tests, benchmarks, fuzz targets and tools may also
include the shared test helpers in testing/ and the folders listed for them
in COMPANION_EXTRAS. An include that no line allows is named with its file
and line; a new edge is added here, to the README's picture and to the
folder's link libraries together, or not at all.

Usage: check_layers.py [source root]
"""

import os
import re
import sys

LAYERS = {
    'platform': [],
    'platform/richview': [],
    'core': ['platform'],
    'core/sqlite': ['core'],
    'launcher': ['core'],
    'library': ['core/sqlite'],
    'export': ['library'],
    'mindmap': ['library'],
    'service': ['export'],
    'export/print_page': ['export'],
    'ui': ['platform/richview', 'export'],
    'ui/web': ['ui'],
    'editor': ['ui'],
    'ai': ['editor'],
    'editor_views': ['editor', 'service'],
    'editor_views/table': ['editor_views', 'ui/web'],
    'editor_views/tavlo': ['editor_views', 'ui/web'],
    'mindmap/views': ['mindmap', 'ui'],
    'library_views': ['editor_views'],
    'service/views': ['editor_views'],
    'ai/views': ['ai', 'editor_views'],
    'export/views': ['library_views', 'ui/web'],
    'sync': ['service'],
    'sync/views': ['sync', 'ui'],
    'app': ['ai/views', 'sync/views', 'service/views', 'export/views', 'export/print_page',
            'mindmap/views', 'editor_views/table', 'editor_views/tavlo'],
    'resources': ['app'],
    # The shared test helpers, fakes and demo tools sit on top of everything.
    'testing': ['app', 'launcher'],
}

# Subfolders whose files are not part of their folder's library.
COMPANIONS = ('tests', 'bench', 'fuzz', 'tools', 'gallery')

# Folders a folder's companions include beyond the folder's own reach: a
# test may drive its folder with the real parts above it.
COMPANION_EXTRAS = {
    'ai': ['ai/views'],
    'ai/views': ['sync'],
    'export/print_page': ['ui/web'],
    'mindmap': ['mindmap/views'],
    'mindmap/views': ['editor'],
    'platform': ['core'],
    'service': ['sync'],
    'sync': ['ai'],
    'ui': ['library_views'],
}

SOURCE_SUFFIXES = ('.cpp', '.h', '.hpp', '.cc')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def reach(layers):
    """Every folder each folder may include, itself first."""
    result = {}

    def visit(folder, seen):
        for lower in layers[folder]:
            if lower not in seen:
                seen.add(lower)
                visit(lower, seen)
        return seen

    for folder in layers:
        result[folder] = visit(folder, {folder})
    return result


def owner(path):
    """(folder, companion) of a path relative to the root; None outside the layers."""
    parts = path.split('/')
    for depth in range(len(parts) - 1, 0, -1):
        folder = '/'.join(parts[:depth])
        if folder in LAYERS:
            rest = parts[depth:]
            return folder, len(rest) > 1 and rest[0] in COMPANIONS
    return None


def check(root):
    allowed = reach(LAYERS)
    for folder, extras in COMPANION_EXTRAS.items():
        assert folder in LAYERS and all(extra in LAYERS for extra in extras), folder
    problems = []
    for directory, subdirs, files in os.walk(root):
        rel_dir = os.path.relpath(directory, root)
        subdirs[:] = [d for d in subdirs if not d.startswith('.') and not d.startswith('build')
                      and not (rel_dir == '.' and d in ('cmake', 'scripts', 'docs', 'node_modules'))]
        for name in files:
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            rel = os.path.normpath(os.path.join(rel_dir, name)).replace(os.sep, '/')
            home = owner(rel)
            if home is None:
                continue
            folder, companion = home
            may = set(allowed[folder])
            if companion:
                may.add('testing')
                for extra in COMPANION_EXTRAS.get(folder, []):
                    may |= allowed[extra]
            with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match or not os.path.isfile(os.path.join(root, match.group(1))):
                        continue
                    target = owner(match.group(1))
                    if target is not None and target[0] not in may:
                        problems.append(f'{rel}:{number}: includes "{match.group(1)}": '
                                        f'{folder}/ does not build on {target[0]}/')
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(root)
    for problem in sorted(problems):
        print(problem)
    if problems:
        print(f'{len(problems)} include(s) against the layers (testing/check_layers.py lists them)')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
