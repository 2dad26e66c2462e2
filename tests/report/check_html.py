#!/usr/bin/env python3
"""Checks that a page of seqchk-report is well formed and tells what it holds.

Prints one line: "ok TIMELINES SCRIPTS FINDINGS OPENPAIRS" or "error: ...".
Every element other than the void ones must be closed in order; the page may
hold no script other than its one inline script without a src. The rows
travel as data at the head of that script (var D=JSON.parse('...');): that
data must be JSON without a raw '<', '>', '&' or line end, and the first page of each list must stand
as HTML rows in its table too. FINDINGS and OPENPAIRS count the data's rows.
"""
import json
import re
import sys
from html.parser import HTMLParser

VOID = {"meta", "br", "input", "img", "hr", "link", "col", "area", "base", "source", "wbr"}
SVG_SELF = {"line", "rect", "circle", "path", "polyline"}
PAGE_ROWS = 100


class Check(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.errors = [], []
        self.timelines = self.scripts = 0
        self.rows = {}
        self.in_tbody = None
        self.in_script = False
        self.script = ""

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "script":
            self.scripts += 1
            self.in_script = True
            if "src" in a:
                self.errors.append("script with src")
        if tag in ("link", "img") or (tag == "style" and "src" in a):
            self.errors.append("external resource: " + tag)
        if tag == "div" and a.get("class") == "tl":
            self.timelines += 1
        if tag == "tbody":
            self.in_tbody = a.get("id")
        if tag == "tr" and self.in_tbody:
            self.rows[self.in_tbody] = self.rows.get(self.in_tbody, 0) + 1
        if tag not in VOID:
            self.stack.append((tag, a.get("id", "")))

    def handle_data(self, data):
        if self.in_script:
            self.script += data

    def handle_startendtag(self, tag, attrs):
        if tag not in VOID and tag not in SVG_SELF:
            self.errors.append("self-closed " + tag)

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1][0] != tag:
            self.errors.append("unbalanced </%s> at %s" % (tag, self.getpos()))
            return
        self.stack.pop()
        if tag == "tbody":
            self.in_tbody = None
        if tag == "script":
            self.in_script = False


def data_of(script, errors):
    """The data: a JSON text in a JS string literal whose only escapes are \\ and \'."""
    head = "var D=JSON.parse('"
    end = script.find("');\n")
    if not script.startswith(head) or end < 0:
        errors.append("the script does not begin with its data")
        return None
    literal = script[len(head):end]
    if re.search(r"(?<!\\)'", literal.replace("\\\\", "")) or "\n" in literal:
        errors.append("the data's literal is not closed where it ends")
    text = re.sub(r"\\(.)", r"\1", literal)
    for c in "<>&\u2028\u2029":
        if c in text:
            errors.append("raw %r in the data" % c)
    try:
        return json.loads(text)
    except ValueError as e:
        errors.append("data not JSON: %s" % e)
        return None


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    c = Check()
    c.feed(text)
    c.close()
    if c.stack:
        c.errors.append("not closed: " + ",".join(t for t, _ in c.stack))
    d = data_of(c.script, c.errors) if c.scripts == 1 else None
    nf = no = 0
    if d is not None:
        nf, no = len(d["f"]), len(d["o"])
        for body, n in (("find-body", nf), ("open-body", no)):
            if c.rows.get(body, 0) != min(n, PAGE_ROWS):
                c.errors.append("%s: %d rows as HTML, %d in the data" % (body, c.rows.get(body, 0), n))
    if c.errors:
        print("error: " + "; ".join(c.errors[:5]))
        return 1
    print("ok %d %d %d %d" % (c.timelines, c.scripts, nf, no))
    return 0


if __name__ == "__main__":
    sys.exit(main())
