#!/usr/bin/env python3
"""Every relative link of the documentation resolves.

Reads README.md, HACKING.md and docs/**/*.md under the source folder given as
the one argument, and checks each relative link and image: its file (or
folder) exists, and its #anchor names a heading of that Markdown file, by
GitHub's rule (lower case; blanks to '-'; punctuation other than '-' and '_'
dropped; a repeated heading gets -1, -2, ...). Links in code (fenced or
indented blocks, `code spans`) are text, not links; addresses with a scheme
(https:, mailto:) are not checked. Prints one line a broken link and exits 1
when there is one.
"""

import re
import sys
from pathlib import Path

INLINE_LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_LINK = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s{0,3}(`{3,}|~{3,})")
CODE_SPAN = re.compile(r"(`+)((?:(?!\n\s*\n).)+?)\1", re.DOTALL)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(text):
    """The lines outside code blocks, with their numbers (from 1)."""
    fence = None
    previous_blank = True
    in_indented = False
    for number, line in enumerate(text.splitlines(), 1):
        opened = FENCE.match(line)
        if fence:
            if opened and opened.group(1)[0] == fence[0] and len(opened.group(1)) >= len(fence):
                fence = None
            continue
        if opened:
            fence = opened.group(1)
            continue
        blank = not line.strip()
        # An indented block starts after a blank line (list items' own
        # indented lines continue their paragraph instead).
        if line.startswith(("    ", "\t")) and (previous_blank or in_indented):
            in_indented = True
            previous_blank = blank
            continue
        if not blank:
            in_indented = False
        previous_blank = blank
        yield number, line


def anchor_of(heading):
    """GitHub's anchor for a heading's text."""
    text = CODE_SPAN.sub(lambda m: m.group(2), heading)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link: its text
    text = text.strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        found = set()
        seen = {}
        for _, line in prose_lines(path.read_text(encoding="utf-8")):
            heading = HEADING.match(line)
            if heading:
                slug = anchor_of(heading.group(2))
                count = seen.get(slug, 0)
                seen[slug] = count + 1
                found.add(slug if count == 0 else f"{slug}-{count}")
        cache[path] = found
    return cache[path]


def links(path):
    """Each link's line and target; a link's text may run over lines."""
    text = path.read_text(encoding="utf-8")
    lines = [""] * len(text.splitlines())
    for number, line in prose_lines(text):
        lines[number - 1] = line
    prose = "\n".join(lines)
    # Code spans are text; blanked out, keeping their line breaks.
    prose = CODE_SPAN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), prose)
    for match in INLINE_LINK.finditer(prose):
        yield prose.count("\n", 0, match.start()) + 1, match.group(1)
    for number, line in enumerate(lines, 1):
        reference = REFERENCE_LINK.match(line)
        if reference:
            yield number, reference.group(1)


def broken_links(root):
    documents = [root / "README.md", root / "HACKING.md", *sorted((root / "docs").rglob("*.md"))]
    for document in documents:
        for number, target in links(document):
            if not target or SCHEME.match(target):
                continue
            file_part, _, anchor = target.partition("#")
            linked = (document.parent / file_part).resolve() if file_part else document
            where = f"{document.relative_to(root)}:{number}: {target}"
            if not linked.exists():
                yield f"{where}: no such file"
            elif anchor:
                if linked.suffix != ".md":
                    yield f"{where}: an anchor in a file that is not Markdown"
                elif anchor not in anchors(linked):
                    yield f"{where}: no heading '{anchor}' in {linked.name}"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_links.py SOURCE_FOLDER")
    broken = list(broken_links(Path(sys.argv[1]).resolve()))
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
