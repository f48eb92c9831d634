"""The manifest's JSON Schema against the manifests of the sources: every
sample and test manifest passes it, and manifests that kvnpack refuses for
their shape or their values fail it.

    manifest_schema_test.py <schema> <source folder>
"""
import json
import pathlib
import re
import sys

import jsonschema

schema_path, sources = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
schema = json.loads(schema_path.read_text(encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
failures = []


def manifests():
    """(where, text) of each manifest file of the samples and of each manifest
    that a test script writes with a here-document."""
    for path in sorted(sources.glob("samples/**/*.json")):
        yield str(path.relative_to(sources)), path.read_text(encoding="utf-8")
    here_document = re.compile(r"<<'JSON'\n(.*?)\nJSON\n", re.S)
    for path in sorted(sources.glob("tests/**/*.sh")) + sorted(sources.glob("docs/*.md")):
        text = path.read_text(encoding="utf-8")
        for number, block in enumerate(here_document.findall(text)):
            yield f"{path.relative_to(sources)} (here-document {number + 1})", block
    fenced = re.compile(r"```json manifest\n(.*?)\n```", re.S)
    for path in sorted(sources.glob("docs/*.md")):
        for number, block in enumerate(fenced.findall(path.read_text(encoding="utf-8"))):
            yield f"{path.relative_to(sources)} (manifest {number + 1})", block


checked = 0
for where, text in manifests():
    checked += 1
    errors = [error.message for error in validator.iter_errors(json.loads(text))]
    if errors:
        failures.append(f"{where}: {'; '.join(errors)}")
if checked < 5:
    failures.append(f"only {checked} manifests found")

REFUSED = [
    ("an unknown field", {"configs": {}}),
    ("an unknown config key name", {"config": {"executableKnd": "1"}}),
    ("a value name the key does not have", {"config": {"executableKind": "window"}}),
    ("a flag that is neither true nor false", {"config": {"singleInstance": "yes"}}),
    ("a number with letters", {"config": {"runtimeUnpackedSize": "12MB"}}),
    ("a value longer than the launcher reads", {"config": {"jvmSubdirectory": "j" * 200}}),
    ("the payload count by hand", {"config": {"payloadCount": 1}}),
    ("an unknown message name", {"messages": {"caption": "Setup"}}),
    ("a payload file without a name", {"payload": [{"file": "a.jar"}]}),
    ("a locale block without a prefix", {"locales": [{"messages": {}}]}),
    ("verify as text", {"verify": "yes"}),
]
for what, manifest in REFUSED:
    if validator.is_valid(manifest):
        failures.append(f"the schema accepts {what}: {json.dumps(manifest)[:80]}")

for failure in failures:
    print("FAILED:", failure)
print(f"{checked} manifests checked, {len(REFUSED)} refused manifests tried")
sys.exit(1 if failures else 0)
