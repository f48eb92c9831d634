"""The link checker itself, on a small folder of pages: it finds exactly the
links that do not resolve, and takes the ones GitHub resolves (ids of
headings with code, punctuation and repeats; explicit ids; links in code are
no links).

    links_checker_test.py
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from doc_links import broken_links, slug  # noqa: E402

here = pathlib.Path(__file__).parent / "links_fixture"
failures = []

slugs = {
    "The road of one start": "the-road-of-one-start",
    "`core/`: portable logic, no `windows.h`": "core-portable-logic-no-windowsh",
    "Error 1359: Wine's lost process starts": "error-1359-wines-lost-process-starts",
    "The `__kvn_windel` mode": "the-__kvn_windel-mode",
    "A [linked](x.md) heading": "a-linked-heading",
    "Größe & Ölkanne": "größe--ölkanne",
}
for heading, expected in slugs.items():
    if slug(heading) != expected:
        failures.append(f"slug of {heading!r} is {slug(heading)!r}, not {expected!r}")

page = here / "page.md"
found = sorted(problem.split(": ", 1)[0].rsplit(":", 1)[1] + ": " + problem.split(": ", 1)[1]
               for problem in broken_links([page]))
expected = sorted([
    "7: missing.md: no such file",
    "8: other.md#no-such-heading: no heading or id \"no-such-heading\" in other.md",
    "9: #not-here: no heading or id \"not-here\" in page.md",
    "10: sub/gone.png: no such file",
    "11: #repeated-2: no heading or id \"repeated-2\" in page.md",
    "22: nowhere.md: no such file",
])
if found != expected:
    failures.append("broken links found:\n  " + "\n  ".join(found) + "\nexpected:\n  " + "\n  ".join(expected))

for failure in failures:
    print(f"FAILED: {failure}")
sys.exit(1 if failures else 0)
