#!/usr/bin/env python3
"""Checks that every interface translation is complete and keeps its source's form.

Runs lupdate on copies of the .ts files (the committed files are left alone), so a text
added to the program shows up as unfinished and a text gone from it as vanished. Then,
for every message of every language:
  - it is translated and finished, and still in the program;
  - the translation keeps the source's leading and trailing blanks and line breaks, its
    number of line breaks and its place markers (%1, %2, ...);
  - language names stay in their own language and "Quillmoor" stays as it is.
Last, lrelease must compile every file with nothing unfinished or left out.

    check_translations.py --lupdate LUPDATE --lrelease LRELEASE --sources DIR... \
        --ts FILE... -- [lupdate options]

Exits 0 when all is well, 1 with one line per problem otherwise.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# Texts every language shows unchanged.
KEEP_AS_IS = {"Español", "English", "Deutsch ", "Русский", "Français"}
KEEP_INSIDE = ["Quillmoor"]

PLACE_MARKER = re.compile(r"%L?\d+")
LEADING = re.compile(r"^\s*")
TRAILING = re.compile(r"\s*$")


def form_problems(source, translation):
    """What the translation changes of the source's form; empty when nothing."""
    problems = []
    if LEADING.match(source).group() != LEADING.match(translation).group():
        problems.append("leading blanks or line breaks differ")
    if TRAILING.search(source).group() != TRAILING.search(translation).group():
        problems.append("trailing blanks or line breaks differ")
    if source.count("\n") != translation.count("\n"):
        problems.append("number of line breaks differs")
    if sorted(PLACE_MARKER.findall(source)) != sorted(PLACE_MARKER.findall(translation)):
        problems.append("place markers differ")
    if source in KEEP_AS_IS and translation != source:
        problems.append("must stay as it is")
    for name in KEEP_INSIDE:
        if name in source and name not in translation:
            problems.append('must keep "%s"' % name)
    return problems


def message_problems(ts_path):
    """Problems of the messages of one (freshly updated) .ts file."""
    problems = []
    root = ET.parse(ts_path).getroot()
    code = re.match(r"qlmr_(\w+)\.ts$", os.path.basename(ts_path)).group(1)
    if (root.get("language") or "").split("_")[0] != code:
        problems.append("language is %r, not %r" % (root.get("language"), code))
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            where = "%s %r" % (name, source)
            element = message.find("translation")
            kind = element.get("type") if element is not None else "missing"
            if kind in ("vanished", "obsolete"):
                problems.append("%s: no longer in the program" % where)
                continue
            if kind == "unfinished" or kind == "missing":
                problems.append("%s: not translated" % where)
                continue
            forms = [f.text or "" for f in element.iter("numerusform")] or [element.text or ""]
            for text in forms:
                if not text.strip():
                    problems.append("%s: empty translation" % where)
                for problem in form_problems(source, text):
                    problems.append("%s -> %r: %s" % (where, text, problem))
    return problems


def lrelease_problems(lrelease, ts_path, scratch):
    qm = os.path.join(scratch, os.path.basename(ts_path) + ".qm")
    run = subprocess.run([lrelease, ts_path, "-qm", qm], capture_output=True, text=True)
    report = run.stdout + run.stderr
    if run.returncode != 0:
        return ["lrelease failed: " + report.strip()]
    match = re.search(r"Generated (\d+) translation\(s\) \((\d+) finished and (\d+) unfinished\)", report)
    if not match:
        return ["lrelease gave no report: " + report.strip()]
    problems = []
    if match.group(3) != "0":
        problems.append("lrelease: %s unfinished" % match.group(3))
    ignored = re.search(r"Ignored (\d+) untranslated", report)
    if ignored and ignored.group(1) != "0":
        problems.append("lrelease: %s untranslated source text(s) left out" % ignored.group(1))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--lrelease", required=True)
    parser.add_argument("--sources", nargs="+", required=True)
    parser.add_argument("--ts", nargs="+", required=True)
    parser.add_argument("lupdate_options", nargs="*")
    args = parser.parse_args()

    failures = []
    scratch = tempfile.mkdtemp(prefix="quillmoor-translations.")
    try:
        copies = []
        for ts in args.ts:
            if not os.path.exists(ts):
                failures.append("%s: missing" % ts)
                continue
            copy = os.path.join(scratch, os.path.basename(ts))
            shutil.copyfile(ts, copy)
            copies.append((ts, copy))
        if copies:
            run = subprocess.run([args.lupdate] + args.lupdate_options + args.sources
                                 + ["-ts"] + [copy for _, copy in copies],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                failures.append("lupdate failed: " + (run.stdout + run.stderr).strip())
            else:
                for ts, copy in copies:
                    name = os.path.basename(ts)
                    failures += ["%s: %s" % (name, p) for p in message_problems(copy)]
                    failures += ["%s: %s" % (name, p) for p in lrelease_problems(args.lrelease, ts, scratch)]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    for failure in failures:
        print(failure)
    if failures:
        print("To bring the files up to date: cmake --build build --target update_translations,"
              " then translate what is unfinished and remove what is vanished.")
        return 1
    print("translations: %d language(s) complete" % len(args.ts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
