"""The relative links of Markdown pages and whether they resolve: the file
(or folder) a link names exists, and an anchor names a heading of that page
as GitHub makes its ids (or an explicit id or name). Links to other sites
are not followed; code spans, fenced blocks and comments hold no links.
"""
import pathlib
import re
import urllib.parse

FENCE = re.compile(r"^\s{0,3}(```|~~~)")
ATX_HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)(?:\s+#+)?\s*$")
SETEXT_UNDERLINE = re.compile(r"^\s{0,3}(=+|-+)\s*$")
INLINE_LINK = re.compile(r"!?\[((?:[^\[\]]|\[[^\]]*\])*)\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")
HTML_ID = re.compile(r"<[^>]+\s(?:id|name)=[\"']([^\"']+)[\"']")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def _without_comments(text):
    return re.sub(r"<!--.*?-->", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)


def _prose_lines(text):
    """(line number, line) of the page outside fenced blocks, code spans blanked."""
    fence = None
    for number, line in enumerate(_without_comments(text).split("\n"), 1):
        opened = FENCE.match(line)
        if fence:
            if opened and opened.group(1) == fence:
                fence = None
            continue
        if opened:
            fence = opened.group(1)
            continue
        yield number, line


def _heading_text(raw):
    """A heading's text as it shows: code spans' content, links' text, no tags or emphasis marks."""
    text = CODE_SPAN.sub(lambda m: m.group(2).strip(), raw)
    text = INLINE_LINK.sub(lambda m: m.group(1), text)
    text = re.sub(r"<[^>]+>", "", text)
    return text


def slug(heading):
    """GitHub's id of a heading: lower case, punctuation gone, each space a hyphen."""
    text = _heading_text(heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    """The ids a page offers: its headings' (numbered when repeated) and explicit ones."""
    found, seen = set(), {}
    previous = ""
    for _, line in _prose_lines(text):
        heading = None
        atx = ATX_HEADING.match(line)
        if atx:
            heading = atx.group(2)
        elif SETEXT_UNDERLINE.match(line) and previous.strip() and not previous.lstrip().startswith(("|", "-", "*")):
            heading = previous.strip()
        if heading is not None:
            base = slug(heading)
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
        found.update(HTML_ID.findall(line))
        previous = line
    return found


def links(text):
    """(line number, target) of every link and image of the page."""
    for number, line in _prose_lines(text):
        prose = CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)
        definition = REFERENCE_DEFINITION.match(prose)
        if definition:
            yield number, definition.group(1)
            continue
        for match in INLINE_LINK.finditer(prose):
            yield number, match.group(2)


def broken_links(pages):
    """'page:line: target: why' for every relative link of the pages that does not resolve."""
    problems = []
    cached = {}

    def page_anchors(path):
        if path not in cached:
            cached[path] = anchors(path.read_text(encoding="utf-8"))
        return cached[path]

    for page in pages:
        page = pathlib.Path(page)
        for number, target in links(page.read_text(encoding="utf-8")):
            where = f"{page}:{number}: {target}"
            if SCHEME.match(target):
                continue
            if not target:
                problems.append(f"{where}: the link names nothing")
                continue
            path_part, _, anchor = target.partition("#")
            resolved = (page.parent / urllib.parse.unquote(path_part)).resolve() if path_part else page.resolve()
            if not resolved.exists():
                problems.append(f"{where}: no such file")
                continue
            if not anchor or resolved.suffix != ".md":
                continue
            if urllib.parse.unquote(anchor) not in page_anchors(resolved):
                problems.append(f"{where}: no heading or id \"{anchor}\" in {resolved.name}")
    return problems
