"""Every relative link and anchor of the README and the pages in docs/
resolves.

    links_test.py <source folder>
"""
import pathlib
import sys

from doc_links import broken_links

root = pathlib.Path(sys.argv[1])
pages = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
problems = broken_links(pages)
for problem in problems:
    print(f"FAILED: {problem}")
print(f"{len(pages)} pages, {len(problems)} broken links")
sys.exit(1 if problems else 0)
