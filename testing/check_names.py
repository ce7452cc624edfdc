#!/usr/bin/env python3
"""Fails when two files linked into one executable define one name.

Two class, struct, union or enum definitions of one qualified name, two
definitions of one function with one parameter list outside anonymous
namespaces and without `static`, or two `inline` variables of one name, in
two files that one executable links, break the one-definition rule: the
linker keeps one copy of each inline function (a destructor, say) for both,
silently, and the program runs one type's code on the other's object.

The executables checked: the program (every library the app folder reaches in
check_layers.py's picture), and each folder's tests, benchmarks and tools
(taken as linking every library their includes may reach, and the shared test
helpers), with each file that holds a main of its own as a program apart. Names defined in anonymous
namespaces, inside classes or functions, and static functions are local and
never compared; a member function defined outside its class belongs to its
class and is covered by the class's name.

The scan reads the sources, not the build: comments, strings and preprocessor
lines are dropped, and declarations are read at namespace scope only.

Usage: check_names.py [source root]
       check_names.py --self-test
"""

import bisect
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layers import COMPANION_EXTRAS, LAYERS, owner, reach  # noqa: E402

SOURCE_SUFFIXES = ('.cpp', '.h', '.hpp', '.cc')
SKIPPED_DIRS = ('cmake', 'scripts', 'docs', 'node_modules')

LITERALS = re.compile(r'//[^\n]*|/\*.*?\*/|\bR"([^(\s"]{0,16})\((.*?)\)\1"'
                      r'|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
TOKEN = re.compile(r'[A-Za-z_]\w*|::|->|\.\.\.|\d[\w.]*|\S')
IDENT = re.compile(r'[A-Za-z_]\w*$')
MACRO = re.compile(r'[A-Z][A-Z0-9_]*$')
CLASS_KEYS = ('class', 'struct', 'union', 'enum')
BUILTIN = {'int', 'char', 'short', 'long', 'float', 'double', 'bool', 'void', 'signed', 'unsigned',
           'auto', 'wchar_t', 'char8_t', 'char16_t', 'char32_t', 'const', 'volatile'}
PROGRAM_ENTRIES = ('main', 'LLVMFuzzerTestOneInput', 'LLVMFuzzerInitialize')


def strip_source(text):
    """The text without comments, string and character literals and
    preprocessor lines, with its line breaks kept."""

    def blank(match):
        body = match.group(0)
        if body.startswith('//') or body.startswith('/*'):
            return '\n' * body.count('\n') or ' '
        return '""' + '\n' * body.count('\n')

    text = LITERALS.sub(blank, text)
    lines = text.split('\n')
    inside = False
    for index, line in enumerate(lines):
        if inside or line.lstrip().startswith('#'):
            inside = line.rstrip().endswith('\\')
            lines[index] = ''
    return '\n'.join(lines)


def tokenize(text):
    starts = [0] + [m.end() for m in re.finditer('\n', text)]
    return [(m.group(0), bisect.bisect_right(starts, m.start())) for m in TOKEN.finditer(text)]


def skip_group(tokens, i, opening, closing):
    """The index after the group that opens at tokens[i]."""
    depth = 0
    while i < len(tokens):
        if tokens[i][0] == opening:
            depth += 1
        elif tokens[i][0] == closing:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def strip_prefixes(decl):
    """decl without leading template headers, attributes and macro words or
    macro calls (`Q_DECLARE_METATYPE(X)` before a definition)."""
    i = 0
    while i < len(decl):
        word = decl[i][0]
        if word == 'template' and i + 1 < len(decl) and decl[i + 1][0] == '<':
            i = skip_group(decl, i + 1, '<', '>')
        elif word == '[' and i + 1 < len(decl) and decl[i + 1][0] == '[':
            i = skip_group(decl, i, '[', ']')
        elif MACRO.match(word) and len(word) > 2 and i + 1 < len(decl) and decl[i + 1][0] == '(':
            i = skip_group(decl, i + 1, '(', ')')
        elif MACRO.match(word) and len(word) > 2 and '_' in word and i + 1 < len(decl) \
                and IDENT.match(decl[i + 1][0]):
            i += 1
        else:
            break
    return decl[i:]


def top_level(decl, word):
    depth = 0
    for index, (token, _) in enumerate(decl):
        if token in '([{':
            depth += 1
        elif token in ')]}':
            depth -= 1
        elif depth == 0 and token == word:
            return index
    return -1


def type_name(decl):
    """The name a class head defines, or '' for an unnamed one."""
    i = 1
    if decl[0][0] == 'enum' and len(decl) > 1 and decl[1][0] in ('class', 'struct'):
        i = 2
    head = []
    while i < len(decl):
        token = decl[i][0]
        if token == 'alignas' or token == '__attribute__':
            i = skip_group(decl, i + 1, '(', ')')
            continue
        if token == '[':
            i = skip_group(decl, i, '[', ']')
            continue
        if token in (':', 'final'):
            break
        head.append(token)
        i += 1
    # A macro before the name (`class EXPORT TkqFoo`) is not part of it.
    while len(head) > 1 and MACRO.match(head[0]) and IDENT.match(head[1]):
        head = head[1:]
    return ''.join(head)


def parameters(decl, open_index):
    close = skip_group(decl, open_index, '(', ')') - 1
    params, current, depth = [], [], 0
    for token, _ in decl[open_index + 1:close]:
        if token in '(<[{':
            depth += 1
        elif token in ')>]}':
            depth -= 1
        if token == ',' and depth == 0:
            params.append(current)
            current = []
        else:
            current.append(token)
    if current:
        params.append(current)
    normal = []
    for param in params:
        if '=' in param:
            param = param[:param.index('=')]
        if len(param) > 1 and IDENT.match(param[-1]) and param[-1] not in BUILTIN \
                and param[-2] not in ('::', 'struct', 'class', 'enum'):
            param = param[:-1]
        normal.append(' '.join(param))
    if normal == ['void']:
        normal = []
    return ', '.join(normal)


def function_key(decl):
    """(name, parameter list) of a function definition's head, or None when
    the name is qualified (a member or a namespace's function defined
    outside), static, or not a function."""
    names = [t for t, _ in decl]
    if 'static' in names or 'friend' in names:
        return None
    if 'operator' in names:
        at = names.index('operator')
        open_index = at + 1
        if names[open_index:open_index + 2] == ['(', ')']:
            open_index += 2
        while open_index < len(names) and names[open_index] != '(':
            open_index += 1
        name = ''.join(names[at:open_index])
        start = at
    else:
        open_index = -1
        for index, token in enumerate(names):
            if token == '(' and index > 0 and IDENT.match(names[index - 1]) and names[index - 1] not in (
                    'decltype', 'alignas', '__attribute__', 'noexcept', 'sizeof', 'alignof'):
                open_index = index
                break
        if open_index < 0:
            return None
        name = names[open_index - 1]
        start = open_index - 1
    if open_index >= len(names) or (start > 0 and names[start - 1] in ('::', '~')):
        return None
    if name in PROGRAM_ENTRIES:
        return None
    return name, parameters(decl, open_index)


class Definitions:
    def __init__(self, path):
        self.path = path
        # key -> first line
        self.names = {}
        self.program = False

    def add(self, key, line):
        self.names.setdefault(key, line)


def scan(text, path):
    """Every name the file defines at namespace scope, outside anonymous
    namespaces."""
    found = Definitions(path)
    tokens = tokenize(strip_source(text))
    found.program = any(
        tokens[i][0] in PROGRAM_ENTRIES and i + 1 < len(tokens) and tokens[i + 1][0] == '('
        and i > 0 and tokens[i - 1][0] in ('int', 'void') for i in range(len(tokens)))

    def parse(i, prefix):
        decl = []
        while i < len(tokens):
            token, line = tokens[i]
            if token == '}':
                return i + 1
            if token == '(':
                end = skip_group(tokens, i, '(', ')')
                decl.extend(tokens[i:end])
                i = end
                continue
            if token == ';':
                note_variable(strip_prefixes(decl), prefix)
                decl = []
                i += 1
                continue
            if token != '{':
                decl.append(tokens[i])
                i += 1
                continue
            # A block opens: say what it is.
            names = [t for t, _ in decl]
            head = strip_prefixes(decl)
            words = [t for t, _ in head]
            if names == ['namespace'] or names == ['inline', 'namespace']:
                i = skip_group(tokens, i, '{', '}')
                decl = []
            elif 'namespace' in names[:2]:
                inner = ''.join(names[names.index('namespace') + 1:])
                i = parse(i + 1, prefix + inner + '::')
                decl = []
            elif names[:2] == ['extern', '""']:
                i = parse(i + 1, prefix)
                decl = []
            elif top_level(decl, '=') >= 0:
                # An initializer: the declaration goes on to its ";".
                i = skip_group(tokens, i, '{', '}')
                decl.append(('{}', line))
            elif words and (words[0] in CLASS_KEYS or (words[0] == 'typedef' and len(words) > 1
                                                        and words[1] in CLASS_KEYS)) and '(' not in words:
                if words[0] == 'typedef':
                    head = head[1:]
                name = type_name(head)
                if name:
                    found.add(('type', prefix + name, ''), head[0][1])
                i = skip_group(tokens, i, '{', '}')
                # The declarators after the body, if any, end at ";".
                decl = [('{}', line)]
            elif '(' in words:
                key = function_key(head)
                if key is not None:
                    found.add(('function', prefix + key[0], key[1]), head[0][1])
                i = skip_group(tokens, i, '{', '}')
                decl = []
            else:
                # A braced initializer of a variable, which goes on to its
                # ";", or the body a macro call opens (a test's), which ends
                # here.
                i = skip_group(tokens, i, '{', '}')
                decl = decl + [('{}', line)] if head else []
        return i

    def note_variable(decl, prefix):
        names = [t for t, _ in decl]
        if 'inline' not in names or 'static' in names or not names:
            return
        end = len(names)
        for stop in ('=', '{}'):
            if stop in names:
                end = min(end, names.index(stop))
        if '(' in names[:end] or end == 0 or not IDENT.match(names[end - 1]):
            return
        found.add(('variable', prefix + names[end - 1], ''), decl[0][1])

    parse(0, '')
    return found


def walk_sources(root):
    for directory, subdirs, files in os.walk(root):
        rel_dir = os.path.relpath(directory, root)
        subdirs[:] = [d for d in subdirs if not d.startswith('.') and not d.startswith('build')
                      and not (rel_dir == '.' and d in SKIPPED_DIRS)]
        for name in files:
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel_dir, name)).replace(os.sep, '/')


def executables(root):
    """(what, [Definitions]) of every executable checked."""
    libraries = {}  # folder -> [Definitions]
    companions = {}  # (folder, subfolder) -> [Definitions]
    programs = []
    for rel in walk_sources(root):
        home = owner(rel)
        if home is None:
            continue
        folder, companion = home
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as source:
            found = scan(source.read(), rel)
        if found.program and (companion or folder == 'testing'):
            programs.append(found)
        elif companion:
            sub = rel[len(folder) + 1:].split('/')[0]
            companions.setdefault((folder, sub), []).append(found)
        else:
            libraries.setdefault(folder, []).append(found)
    reaches = reach(LAYERS)

    def linked(folders):
        return [d for folder in sorted(folders) for d in libraries.get(folder, [])]

    def companion_reach(folder):
        folders = set(reaches[folder]) | {'testing'}
        for extra in COMPANION_EXTRAS.get(folder, []):
            folders |= reaches[extra]
        return folders

    result = [('the program (app/ and the libraries under it)', linked(reaches['app']))]
    for (folder, sub), files in sorted(companions.items()):
        result.append((f'{folder}/{sub}/ with the libraries it reaches', linked(companion_reach(folder)) + files))
    for program in programs:
        home = owner(program.path)[0]
        result.append((f'{program.path} with the libraries it reaches',
                       linked(companion_reach(home)) + [program]))
    return result


def clashes(root):
    problems = {}
    for what, files in executables(root):
        seen = {}
        for found in files:
            for key, line in found.names.items():
                seen.setdefault(key, []).append(f'{found.path}:{line}')
        for (kind, name, params), places in seen.items():
            if len(places) > 1:
                label = f'{kind} {name}' + (f'({params})' if kind == 'function' else '')
                problems.setdefault((label, tuple(places)), what)
    return [f'{label} is defined in {" and in ".join(places)}, linked together in {what}'
            for (label, places), what in sorted(problems.items())]


def self_test():
    cases = [
        # (what, files, clash expected)
        ('one struct in two libraries', {'service/a.h': 'struct TkqReq { int a; };',
                                         'sync/b.h': 'struct TkqReq { QString url; };'}, True),
        ('a struct in a named namespace twice', {'core/a.h': 'namespace x { struct S { }; }',
                                                 'library/b.cpp': 'namespace x {\nstruct S final : B { };\n}'}, True),
        ('one struct in two namespaces', {'core/a.h': 'namespace x { struct S { }; }',
                                          'library/b.h': 'namespace y { struct S { }; }'}, False),
        ('anonymous namespaces', {'core/a.cpp': 'namespace { struct S { }; void f(int a) { } }',
                                  'library/b.cpp': 'namespace {\nstruct S { };\nvoid f(int b) { }\n}'}, False),
        ('a forward declaration and a definition', {'core/a.h': 'struct S;', 'library/b.h': 'struct S { };'}, False),
        ('nested types of two classes', {'core/a.h': 'class A { struct S { }; };',
                                         'library/b.h': 'class B { struct S { }; };'}, False),
        ('one function and parameter list twice', {'core/a.cpp': 'QString f(const QString &text, int n = 2) { }',
                                                   'export/b.cpp': 'QString f(const QString &, int count) {\n}'}, True),
        ('overloads', {'core/a.cpp': 'void f(int a) { }', 'library/b.cpp': 'void f(double a) { }'}, False),
        ('static functions', {'core/a.cpp': 'static void f(int a) { }', 'library/b.cpp': 'static void f(int a) { }'},
         False),
        ('members defined outside their class', {'core/a.cpp': 'void A::f(int a) { }',
                                                 'library/b.cpp': 'void B::f(int a) { }'}, False),
        ('inline variables', {'core/a.h': 'inline constexpr int kMax = 1;',
                              'library/b.h': 'inline constexpr long kMax = 2;'}, True),
        ('folders never linked together', {'launcher/a.cpp': 'struct S { };', 'core/tests/b_test.cpp': '',
                                           'sync/views/tests/c_test.cpp': 'struct S { };'}, False),
        ('a test file and a library', {'library/tests/a_test.cpp': 'struct S { };', 'core/b.h': 'struct S { };'},
         True),
        ('two programs of their own', {'core/tests/probe/a.cpp': 'void usage() { }\nint main() { }',
                                       'core/tests/probe/b.cpp': 'void usage() { }\nint main() { }'}, False),
        ('words in comments and strings', {'core/a.h': '// struct S { };\nconst char *t = "struct S { };";',
                                           'library/b.h': '/* struct S { }; */ struct S { };'}, False),
        ('bodies of macro calls', {'core/tests/a_test.cpp': 'TEST(A, B) { }\nTEST(A, C) { }',
                                   'core/b.cpp': 'void TEST(A, C) { }'}, False),
        ('a macro before a definition', {'core/a.h': 'Q_DECLARE_METATYPE(X)\nstruct S { };',
                                         'library/b.h': 'struct S { int a = 0; };'}, True),
    ]
    failures = 0
    for what, files, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for rel, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), 'w', encoding='utf-8') as out:
                    out.write(text + '\n')
            found = clashes(root)
        if bool(found) != expected:
            failures += 1
            print(f'self-test "{what}": expected {"a clash" if expected else "none"}, found {found}')
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = clashes(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} name(s) defined twice in one executable (testing/check_names.py lists them)')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
