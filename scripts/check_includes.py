#!/usr/bin/env python3
"""Checks that the folders keep their layers: no include runs from a lower
folder to a higher one, and no two units (a Foo.h with its Foo.cpp) reach each
other through includes. Prints the figures and every fault; exits 1 on any.

  scripts/check_includes.py            check the source tree
  scripts/check_includes.py --figures  also print lines per folder and the largest file
  scripts/check_includes.py --root D   check the tree at D instead
"""
import os
import re
import sys
from collections import defaultdict

# Top first. A file may include its own folder and any folder listed after its
# own. kelvo/ is the client library: it knows nothing of the program.
LAYERS = [
    "tools/snapshot", "tools/artwork", "server",
    "app", "dialog", "render", "settings",
    "widgets/kinds", "widgets", "net", "store",
    "resources", "util", "kelvo",
]
SOURCE = re.compile(r"\.(h|cpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    """The deepest layer holding `path`, or None for files outside them."""
    best = None
    for layer in LAYERS:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def sources(root):
    for layer in LAYERS:
        top = os.path.join(root, layer)
        for name in sorted(os.listdir(top)) if os.path.isdir(top) else []:
            path = os.path.join(layer, name)
            if SOURCE.search(name) and os.path.isfile(os.path.join(root, path)):
                yield path


def resolve(root, including, target):
    """The project file an include names: from the root, else beside the includer."""
    for candidate in (target, os.path.join(os.path.dirname(including), target)):
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, candidate)) and folder_of(candidate):
            return candidate
    return None


def unit(path):
    return os.path.splitext(path)[0]


def includes(root, files):
    edges = []
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            found = resolve(root, path, target)
            if found:
                edges.append((path, found))
    return edges


def upward(edges):
    rank = {layer: i for i, layer in enumerate(LAYERS)}
    return [(a, b) for a, b in edges if rank[folder_of(b)] < rank[folder_of(a)]]


def cycles(edges):
    """Groups of units that reach each other (Tarjan's strongly connected components)."""
    graph = defaultdict(set)
    for a, b in edges:
        if unit(a) != unit(b):
            graph[unit(a)].add(unit(b))
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(list(graph)):
        if v not in index:
            visit(v)
    return found


def figures(root, files):
    lines = defaultdict(int)
    largest = (0, "")
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            n = sum(1 for _ in f)
        lines[folder_of(path)] += n
        largest = max(largest, (n, path))
    for layer in LAYERS:
        if lines[layer]:
            print(f"  {layer:16} {lines[layer]:6} lines")
    print(f"  largest file: {largest[1]} ({largest[0]} lines)")


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    if "--root" in sys.argv:
        root = sys.argv[sys.argv.index("--root") + 1]
    files = list(sources(root))
    edges = includes(root, files)
    if "--figures" in sys.argv:
        figures(root, files)
    up, circles = upward(edges), cycles(edges)
    print(f"{len(files)} files, {len(edges)} includes, {len(up)} upward, {len(circles)} circles")
    for a, b in up:
        print(f"upward: {a} includes {b}")
    for group in circles:
        print("circle: " + " <-> ".join(group))
    return 1 if up or circles else 0


if __name__ == "__main__":
    sys.exit(main())
