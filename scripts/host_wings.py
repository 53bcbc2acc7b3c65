#!/usr/bin/env python3
"""Checks that the wings of src/host include one another one way only.

A wing is a folder of src/host; an include "host/<wing>/..." from a file of
another wing is an edge between the two. The edges must form no cycle: two
wings that include each other, directly or around several others, fail the
check with the files that make the cycle. Usage: host_wings.py <src/host>
"""
import os
import re
import sys

include = re.compile(r'^\s*#\s*include\s+"host/([a-z0-9_]+)/')


def edges(root):
    found = {}
    for wing in sorted(os.listdir(root)):
        if not os.path.isdir(os.path.join(root, wing)):
            continue
        found.setdefault(wing, {})
        for folder, _, files in os.walk(os.path.join(root, wing)):
            for name in files:
                path = os.path.join(folder, name)
                try:
                    with open(path, encoding='utf-8') as f:
                        for line in f:
                            m = include.match(line)
                            if m and m.group(1) != wing:
                                found[wing].setdefault(m.group(1), os.path.relpath(path, root))
                except UnicodeDecodeError:
                    continue
    return found


def find_cycle(graph):
    state = {}
    stack = []

    def visit(w):
        state[w] = 1
        stack.append(w)
        for n in sorted(graph.get(w, {})):
            if state.get(n) == 1:
                return stack[stack.index(n):] + [n]
            if n not in state:
                c = visit(n)
                if c:
                    return c
        stack.pop()
        state[w] = 2
        return None

    for w in sorted(graph):
        if w not in state:
            c = visit(w)
            if c:
                return c
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1])
        return 2
    graph = edges(sys.argv[1])
    unknown = [(w, n) for w in graph for n in graph[w] if n not in graph]
    for w, n in unknown:
        print(f'{graph[w][n]} includes from "host/{n}", which is no wing of src/host')
    cycle = find_cycle(graph)
    if cycle:
        print('these wings of src/host include one another in a circle:')
        for a, b in zip(cycle, cycle[1:]):
            print(f'  {a} -> {b} ({graph[a][b]})')
        return 1
    return 1 if unknown else 0


if __name__ == '__main__':
    sys.exit(main())
