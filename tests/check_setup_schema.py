#!/usr/bin/env python3
"""docs/setup.schema.json describes the setup files dacbench reads.

Usage: check_setup_schema.py SOURCE_FOLDER DACCTL

Checks, with Debian's python3-jsonschema (a validator nobody here wrote):
- the schema is a valid JSON Schema (draft 2020-12);
- the examples (tests/setups/*.json, examples/*.json that are setups) are
  valid under it;
- tests/setups/every-field.json, the setup every front end's tests round
  trip, holds every property the schema names and every state, so that a
  field added to the schema cannot be left out of the round trips;
- at each end of every numeric range, and just past it, and with a key the
  schema does not know, the schema and dacctl's own reading (setup show,
  which sends nothing) take and refuse the same files.
Prints one line a fault and exits 1 when there is one.
"""

import copy
import json
import subprocess
import sys
import tempfile
from pathlib import Path

import jsonschema

FAULTS = []


def fault(message):
    FAULTS.append(message)
    print(message)


def follow(schema, node):
    """The node, its local $ref ("#/$defs/ramp") followed."""
    while "$ref" in node:
        target = schema
        for part in node["$ref"].removeprefix("#/").split("/"):
            target = target[part]
        node = target
    return node


def properties(schema, node=None, path=()):
    """Every property path the schema names: ("channels", "ramp", "down")."""
    node = follow(schema, schema if node is None else node)
    if "items" in node:
        yield from properties(schema, node["items"], path)
    for name, sub in node.get("properties", {}).items():
        yield path + (name,)
        yield from properties(schema, sub, path + (name,))


def values_at(document, path):
    """The values at a property path, through every element of an array."""
    values = [document]
    for name in path:
        found = []
        for value in values:
            for item in value if isinstance(value, list) else [value]:
                if isinstance(item, dict) and name in item:
                    found.append(item[name])
        values = found
    return values


def ranges(schema, node=None, path=()):
    """(path, minimum, maximum) of every numeric property."""
    node = follow(schema, schema if node is None else node)
    if "minimum" in node and "maximum" in node:
        yield path, node["minimum"], node["maximum"]
    if "items" in node:
        yield from ranges(schema, node["items"], path)
    for name, sub in node.get("properties", {}).items():
        yield from ranges(schema, sub, path + (name,))


def with_value(document, path, value):
    """A copy of the document with the first value at `path` replaced, an
    array on the way cut to its first element (so that a channel's number
    at the end of its range is not also another channel's)."""
    changed = copy.deepcopy(document)
    node = changed
    for name in path[:-1]:
        if isinstance(node[name], list):
            del node[name][1:]
            node = node[name][0]
        else:
            node = node[name]
    node[path[-1]] = value
    return changed


def main():
    source, dacctl = Path(sys.argv[1]), sys.argv[2]
    schema = json.loads((source / "docs" / "setup.schema.json").read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)

    examples = sorted((source / "tests" / "setups").glob("*.json"))
    examples += [p for p in sorted((source / "examples").glob("*.json"))
                 if '"dacbench-setup"' in p.read_text()]
    for example in examples:
        for error in validator.iter_errors(json.loads(example.read_text())):
            fault(f"{example.relative_to(source)}: {error.json_path}: {error.message}")

    every = json.loads((source / "tests" / "setups" / "every-field.json").read_text())
    for path in properties(schema):
        if not values_at(every, path):
            fault(f"every-field.json: no {'.'.join(path)}, which the schema names")
    states = set(values_at(every, ("channels", "state")))
    wanted = set(follow(schema, schema["$defs"]["channel"])["properties"]["state"]["enum"])
    if states != wanted:
        fault(f"every-field.json: its channels' states are {sorted(states)}, not {sorted(wanted)}")

    cases = []
    for path, lowest, highest in ranges(schema):
        for value in (lowest - 1, lowest, highest, highest + 1):
            cases.append((f"{'.'.join(path)} {value}", with_value(every, path, value)))
    cases.append(("an unknown key", dict(every, gain=1)))
    with tempfile.TemporaryDirectory() as folder:
        file = Path(folder) / "case.json"
        for what, document in cases:
            file.write_text(json.dumps(document))
            valid = validator.is_valid(document)
            shown = subprocess.run([dacctl, "setup", "show", str(file)], capture_output=True,
                                   text=True)
            if (shown.returncode == 0) != valid:
                fault(f"{what}: the schema {'takes' if valid else 'refuses'} it, dacctl "
                      f"{'takes' if shown.returncode == 0 else 'refuses'} it "
                      f"({shown.stderr.strip()})")
    return 1 if FAULTS else 0


if __name__ == "__main__":
    sys.exit(main())
