"""Whether the manifest's JSON Schema judges manifests as kvnpack does.

    schema_agreement.py <schema> <cases.json>

cases.json is a list of {"what", "text", "refused"}: a manifest's text and
whether kvnpack refuses it. A text that is no JSON counts as refused, as no
schema check can read it. Exits 77 when python3-jsonschema is missing.
"""
import json
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed")
    sys.exit(77)

schema = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
validator = jsonschema.Draft202012Validator(schema)
cases = json.loads(pathlib.Path(sys.argv[2]).read_text(encoding="utf-8"))
failures = []
for case in cases:
    try:
        errors = [error.message for error in validator.iter_errors(json.loads(case["text"]))]
    except ValueError as error:
        errors = [f"not JSON: {error}"]
    if case["refused"] and not errors:
        failures.append(f"the schema accepts what kvnpack refuses: {case['what']}")
    elif not case["refused"] and errors:
        failures.append(f"the schema refuses what kvnpack accepts: {case['what']}: {errors[0][:300]}")
for failure in failures:
    print("FAILED:", failure)
print(f"{len(cases)} manifests tried, {len(failures)} judged otherwise")
sys.exit(1 if failures else 0)
