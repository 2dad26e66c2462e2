#!/usr/bin/env python3
"""Checks that a page of seqchk-report is well formed and tells what it holds.

Prints one line: "ok TIMELINES SCRIPTS FINDINGROWS OPENROWS" or "error: ...".
Every element other than the void ones must be closed in order; the page may
hold no script other than its one inline script without a src.
"""
import sys
from html.parser import HTMLParser

VOID = {"meta", "br", "input", "img", "hr", "link", "col", "area", "base", "source", "wbr"}
SVG_SELF = {"line", "rect", "circle", "path"}


class Check(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.errors = [], []
        self.timelines = self.scripts = self.frows = self.orows = 0
        self.in_tbody = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "script":
            self.scripts += 1
            if "src" in a:
                self.errors.append("script with src")
        if tag in ("link", "img") or (tag == "style" and "src" in a):
            self.errors.append("external resource: " + tag)
        if tag == "div" and a.get("class") == "tl":
            self.timelines += 1
        if tag == "tbody":
            self.in_tbody = a.get("id")
        if tag == "tr" and self.in_tbody == "fbody":
            self.frows += 1
        if tag == "tr" and self.in_tbody == "obody":
            self.orows += 1
        if tag not in VOID:
            self.stack.append((tag, a.get("id", "")))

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


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    c = Check()
    c.feed(text)
    c.close()
    if c.stack:
        c.errors.append("not closed: " + ",".join(t for t, _ in c.stack))
    if c.errors:
        print("error: " + "; ".join(c.errors[:5]))
        return 1
    print("ok %d %d %d %d" % (c.timelines, c.scripts, c.frows, c.orows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
