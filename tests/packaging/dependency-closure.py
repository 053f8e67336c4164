#!/usr/bin/env python3
"""Prints the packages apt would install for the named ones on a bare system, one per line.

Follows Depends and Pre-Depends (no recommends), taking the first alternative of each
"a | b" group and the first provider of a virtual package, as apt's resolver does when nothing
is installed. (apt-cache depends --recurse lists every alternative instead, which names packages
that apt never picks, such as every flavour of a password entry program.)
"""
import subprocess
import sys


def dependency_groups(packages):
    """For each of packages, the or-groups of its Depends and Pre-Depends, each a list of
    candidates. One apt-cache call for all of them: it takes most of a second to start."""
    listing = subprocess.run(
        ["apt-cache", "depends", "--no-recommends", "--no-suggests", "--no-conflicts",
         "--no-breaks", "--no-replaces", "--no-enhances", *packages],
        capture_output=True, text=True, check=False).stdout.splitlines()
    groups_of, groups, current, last = {}, None, [], None
    for line in listing:
        if not line.startswith(" "):
            groups = groups_of.setdefault(line.strip(), [])  # the next package's block
            current, last = [], None
            continue
        stripped = line.strip()
        if line.startswith("    ") and last is not None:
            last["providers"].append(stripped)  # a provider of the virtual package above
            continue
        kind, _, name = stripped.partition(": ")
        if kind.lstrip("|") not in ("Depends", "PreDepends"):
            last = None
            continue
        last = {"name": name.strip("<>"), "virtual": name.startswith("<"), "providers": []}
        current.append(last)
        if not kind.startswith("|"):
            groups.append(current)
            current = []
    return groups_of


def chosen(candidate):
    if not candidate["virtual"]:
        return candidate["name"]
    return candidate["providers"][0] if candidate["providers"] else None


def main(names):
    closure, level = set(), set(names)
    while level:
        closure |= level
        found = set()
        for groups in dependency_groups(sorted(level)).values():
            for group in groups:
                picks = [pick for pick in map(chosen, group) if pick]
                if picks:
                    found.add(picks[0])
        level = found - closure
    print("\n".join(sorted(closure)))


if __name__ == "__main__":
    main(sys.argv[1:])
