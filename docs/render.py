#!/usr/bin/env python3
"""The documents a release ships, made from the README and the live library's
README so that they say what those say and nothing else:

  zmxmondm.1, zmxcheck.1     manual pages (the tarball), from the README's
                             sections "Reference: zmxmondm" and
                             "Reference: zmxcheck"
  zmxmondm.txt, zmxcheck.txt the same pages as plain text (the zip, the MSI)
  MONITORS.txt               the tree of live monitors, from
                             substitutes/monap-live/README.md "The tree"

    render.py SOURCE_DIR OUT_DIR [--crlf]

--crlf writes the text documents with CR LF line ends and a byte order mark,
as Notepad wants them. The Markdown understood is the README's own: headings,
paragraphs, "-" and "1." lists with indented continuation lines, fenced code,
tables, `code` and **bold**. Anything else in a reference section (a nested
list, a link, raw HTML other than a comment) stops the run, so that a change
to the README cannot turn into a page that silently lost it."""
import pathlib
import re
import sys
import textwrap

WIDTH = 78
INDENT = 7


class Unsupported(Exception):
    pass


def section(markdown, heading):
    """The lines under the '## HEADING' line, up to the next '## ' heading."""
    lines = markdown.split("\n")
    for i, line in enumerate(lines):
        if line.strip() == "## " + heading:
            body = []
            fenced = False
            for rest in lines[i + 1:]:
                if rest.startswith("```"):
                    fenced = not fenced
                if not fenced and rest.startswith(("## ", "# ")):
                    break
                body.append(rest)
            return body
    raise Unsupported("no section '## %s'" % heading)


def blocks(lines):
    """Markdown blocks: (kind, data). kinds: heading (level, text), para
    (text), item (marker, text), code (lines), table (rows of cells)."""
    out = []
    i = 0
    in_comment = False
    while i < len(lines):
        line = lines[i]
        if in_comment:
            in_comment = "-->" not in line
            i += 1
            continue
        if line.startswith("<!--"):
            in_comment = "-->" not in line
            i += 1
            continue
        if not line.strip():
            i += 1
            continue
        if line.startswith("```"):
            code = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                code.append(lines[i])
                i += 1
            if i == len(lines):
                raise Unsupported("code block without its end: %r" % code[:2])
            out.append(("code", code))
            i += 1
            continue
        m = re.match(r"(#{3,4}) (.*)", line)
        if m:
            out.append(("heading", (len(m.group(1)), m.group(2).strip())))
            i += 1
            continue
        if line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(cells(lines[i]))
                i += 1
            if len(rows) < 2 or not all(re.fullmatch(r":?-+:?", c) for c in rows[1]):
                raise Unsupported("table without its header rule: %r" % rows[0])
            out.append(("table", [rows[0]] + rows[2:]))
            continue
        m = re.match(r"(- |\d+\. )(.*)", line)
        if m:
            text = [m.group(2)]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                if re.match(r"\s+(- |\d+\. |```|\|)", lines[i]):
                    raise Unsupported("nested block in a list item: %r" % lines[i])
                text.append(lines[i].strip())
                i += 1
            out.append(("item", (m.group(1).strip(), " ".join(text))))
            continue
        if line.startswith("  ") and out and out[-1][0] in ("item", "code", "table", "para"):
            # More of the list item above (a paragraph, a table after a
            # blank line), indented by two: its blocks follow the item's.
            run = []
            while i < len(lines) and (lines[i].startswith("  ") or not lines[i].strip()):
                run.append(lines[i][2:])
                i += 1
            out += blocks(run)
            continue
        if line.startswith((" ", "\t", "#", "<", ">")):
            raise Unsupported("line the renderer does not know: %r" % line)
        text = []
        while i < len(lines) and lines[i].strip() and not re.match(r"(```|\||- |\d+\. |#|<!--)", lines[i]):
            text.append(lines[i].strip())
            i += 1
        out.append(("para", " ".join(text)))
    for kind, data in out:
        if kind in ("para", "item"):
            text = data if kind == "para" else data[1]
            if re.search(r"\]\(|<[a-z/]", strip_code(text)):
                raise Unsupported("link or HTML in %r" % text)
    return out


def cells(row):
    # A cell ends at a '|' that is not escaped as '\|'.
    parts = re.split(r"(?<!\\)\|", row.strip())
    return [p.strip().replace("\\|", "|") for p in parts[1:-1]]


def strip_code(text):
    return re.sub(r"`[^`]*`", "", text)


def spans(text):
    """(style, text) pieces: style '' plain, 'code', 'bold'."""
    out = []
    for piece in re.split(r"(`[^`]*`|\*\*[^*]+\*\*)", text.replace("\\|", "|")):
        if not piece:
            continue
        if piece.startswith("`"):
            out.append(("code", piece[1:-1]))
        elif piece.startswith("**"):
            out.append(("bold", piece[2:-2]))
        else:
            out.append(("", piece))
    return out


def plain(text):
    return "".join(t for _, t in spans(text))


def table_entries(rows):
    """A table as tagged entries: the first cell is the tag, the others the
    body, each after its column's name when there are more than two."""
    header, body = rows[0], rows[1:]
    entries = []
    for row in body:
        row = row + [""] * (len(header) - len(row))
        if len(header) == 2:
            entries.append((row[0], row[1]))
        else:
            parts = ["%s: %s" % (plain(h) or "-", c) for h, c in zip(header[1:], row[1:])]
            entries.append((row[0], "; ".join(parts)))
    return entries


# --- roff ------------------------------------------------------------------

def roff_escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-").replace("'", "\\(aq").replace("`", "\\(ga")
    return text


def roff_inline(text):
    out = ""
    for style, t in spans(text):
        e = roff_escape(t)
        if style == "code":
            out += "\\fB" + e + "\\fR"
        elif style == "bold":
            out += "\\fB" + e + "\\fR"
        else:
            out += e
    return out


def roff_line(text):
    # A line that starts with a dot or an apostrophe would be a request.
    return "\\&" + text if text.startswith((".", "'")) else text


def roff_page(name, summary, body, see_also, version):
    out = [".TH %s 1 \"\" \"%s %s\" \"User Commands\"" % (name.upper(), name, version),
           ".nh", ".ad l", ".SH NAME", "%s \\- %s" % (name, roff_escape(summary))]
    for kind, data in blocks(body):
        if kind == "heading":
            level, text = data
            out.append((".SH " if level == 3 else ".SS ") + roff_escape(plain(text).upper() if level == 3 else plain(text)))
        elif kind == "para":
            out += [".PP", roff_line(roff_inline(data))]
        elif kind == "item":
            marker, text = data
            out += [".IP \\(bu 2" if marker == "-" else ".IP %s 4" % marker, roff_line(roff_inline(text))]
        elif kind == "code":
            out += [".PP", ".RS 4", ".nf"] + [roff_line(roff_escape(l)) for l in data] + [".fi", ".RE"]
        elif kind == "table":
            for tag, text in table_entries(data):
                out += [".TP", roff_line(roff_inline(tag) or "\\&"), roff_line(roff_inline(text))]
    out += [".SH \"SEE ALSO\"", roff_escape(see_also)]
    return "\n".join(out) + "\n"


# --- plain text --------------------------------------------------------------

def wrap(text, indent, hanging=None):
    first = " " * indent if hanging is None else hanging
    return textwrap.wrap(text, WIDTH, initial_indent=first, subsequent_indent=" " * indent,
                         break_long_words=False, break_on_hyphens=False) or [first.rstrip()]


def text_page(title, body, footer=None):
    out = [title, ""]
    for kind, data in blocks(body):
        if kind == "heading":
            level, text = data
            if out[-1] != "":
                out.append("")
            out.append(plain(text).upper() if level == 3 else "   " + plain(text))
        elif kind == "para":
            out += wrap(plain(data), INDENT) + [""]
        elif kind == "item":
            marker, text = data
            out += wrap(plain(text), INDENT + 2, " " * INDENT + (marker + " ").ljust(2)) + [""]
        elif kind == "code":
            out += [" " * (INDENT + 4) + l if l else "" for l in data] + [""]
        elif kind == "table":
            for tag, text in table_entries(data):
                out += wrap(plain(tag), INDENT) + wrap(plain(text), INDENT + 7)
            out.append("")
    if footer:
        out += [footer]
    while out and out[-1] == "":
        out.pop()
    return "\n".join(l.rstrip() for l in out) + "\n"


# --- the documents -------------------------------------------------------------

PAGES = {
    "zmxmondm": "zmxcheck(1); README.md and MONITORS.txt in the program's folder",
    "zmxcheck": "zmxmondm(1); README.md and MONITORS.txt in the program's folder",
}


def summary(body):
    """The page's one-line description: the comment '<!-- man: TEXT -->'."""
    for line in body:
        m = re.match(r"<!-- man: (.*) -->$", line.strip())
        if m:
            return m.group(1)
    raise Unsupported("no '<!-- man: ... -->' line")


def version(source):
    m = re.search(r"project\(zmxmondm VERSION ([0-9.]+)", (source / "CMakeLists.txt").read_text())
    return m.group(1)


def documents(source):
    readme = (source / "README.md").read_text(encoding="utf-8")
    v = version(source)
    docs = {}
    for name, see_also in PAGES.items():
        body = section(readme, "Reference: " + name)
        docs[name + ".1"] = roff_page(name, summary(body), body, see_also, v)
        docs[name + ".txt"] = text_page("%s - %s (version %s)" % (name, summary(body), v), body,
                                        "SEE ALSO\n" + " " * INDENT + see_also)
    live = (source / "substitutes/monap-live/README.md").read_text(encoding="utf-8")
    docs["MONITORS.txt"] = text_page("The live monitors of zmxmonap (version %s)" % v, section(live, "The tree"))
    return docs


def main(argv):
    if len(argv) not in (3, 4) or (len(argv) == 4 and argv[3] != "--crlf"):
        sys.stderr.write(__doc__)
        return 2
    source, out = pathlib.Path(argv[1]), pathlib.Path(argv[2])
    crlf = len(argv) == 4
    try:
        docs = documents(source)
    except Unsupported as e:
        sys.stderr.write("docs/render.py: %s\n" % e)
        return 1
    out.mkdir(parents=True, exist_ok=True)
    for name, text in docs.items():
        data = text.encode("utf-8")
        if crlf and name.endswith(".txt"):
            data = b"\xef\xbb\xbf" + data.replace(b"\n", b"\r\n")
        (out / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
