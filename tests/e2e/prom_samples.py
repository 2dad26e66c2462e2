#!/usr/bin/env python3
"""Reads a metrics file with the Prometheus client's own text-format parser.

Prints one line per sample, 'name{k="v",...} value' with the labels sorted by
name and their values escaped as the format escapes them (backslash, double
quote, line feed), and the value as Python's repr of the float. Exits 1 with
"error: ..." when the parser refuses the file or a family lacks its HELP or
is not a gauge; exits 3 when the parser is not installed.
"""
import sys

try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    print("error: prometheus_client is not installed (python3-prometheus-client)")
    sys.exit(3)


def esc(v):
    return v.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    lines = []
    try:
        for fam in text_string_to_metric_families(text):
            if fam.type != "gauge" or not fam.documentation:
                print("error: %s is a %s with help %r" % (fam.name, fam.type, fam.documentation))
                return 1
            for s in fam.samples:
                labels = ",".join('%s="%s"' % (k, esc(s.labels[k])) for k in sorted(s.labels))
                lines.append("%s{%s} %r" % (s.name, labels, float(s.value)))
    except Exception as e:  # the parser raises ValueError and others on a bad file
        print("error: %s" % e)
        return 1
    for line in lines:
        print(line)
    return 0


sys.exit(main())
