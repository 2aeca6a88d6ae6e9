#!/usr/bin/env python3
"""Keeps the English text of a message beside every use of its id.

A message id written in the program as S{126} is followed by a block
comment holding its English text, as gamedata/messages_text.h gives it:

    tr(S{126} /* A new version is out: */)

The comment holds the text whole when it has at most 24 characters;
otherwise its first 23 characters, trailing blanks removed, then "…".
Runs of blanks, tabs and line breaks in a text count as one blank (none
at its ends), and "*/" becomes "* /". The comment starts and ends with a blank; a comment
that clang-format has wrapped over lines still matches.

    python3 scripts/message_comments.py --check [FILE...]
        lists every id without its comment or with a comment that no longer
        matches, and every id written inside an expression (S{a ? 1u : 2u},
        S{47u + k}), which cannot carry one; fails when there is any.
    python3 scripts/message_comments.py --annotate [FILE...]
        adds or mends the comments (ids inside expressions are listed and
        left to be rewritten by hand). Running it twice changes nothing.

Without files, every .cpp, .h and .inc file of the program's folders is read.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TEXTS = os.path.join(ROOT, "gamedata", "messages_text.h")
FOLDERS = ("app", "gamedata", "sound", "board", "net", "frontend", "launcher", "tool")
SUFFIXES = (".cpp", ".h", ".inc")
LIMIT = 24

# S{126} or S{126u}, then any comment already there.
USE = re.compile(r"S\{(\d+)u?\}")
NOTE = re.compile(r"\s*/\*(.*?)\*/", re.S)
# S{ ... } holding a number beside something else.
EXPRESSION = re.compile(r"(?<![\w])S\{(?=[^{}]*\b\d+u?\b)(?!\d+u?\})[^{}]*\}")


def c_tokens(text):
    """The C string literals (decoded to bytes) and commas of text, outside comments."""
    i = 0
    while i < len(text):
        if text.startswith("//", i):
            i = text.find("\n", i)
            if i < 0:
                return
        elif text.startswith("/*", i):
            i = text.index("*/", i) + 2
        elif text[i] == ",":
            yield ","
            i += 1
        elif text[i] == '"':
            i += 1
            raw = bytearray()
            while text[i] != '"':
                if text[i] == "\\" and text[i + 1] == "x":
                    digits = re.match(r"[0-9a-fA-F]+", text[i + 2:]).group(0)
                    raw.append(int(digits, 16))
                    i += 2 + len(digits)
                elif text[i] == "\\":
                    raw += {"n": b"\n", "t": b"\t", "r": b"\r", "0": b"\0"}.get(text[i + 1], text[i + 1].encode())
                    i += 2
                else:
                    raw += text[i].encode("utf-8")
                    i += 1
            i += 1
            yield bytes(raw)
        else:
            i += 1


def english_texts(path=TEXTS):
    """kEn of the generated message table, in id order."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.index("{", text.index("kEn[kMessageCount]"))
    end = text.index("};", start)
    # Adjacent literals make one text; a comma ends it.
    texts, current = [], None
    for token in c_tokens(text[start + 1:end]):
        if token == ",":
            if current is not None:
                texts.append(current.decode("utf-8"))
            current = None
        else:
            current = (current or b"") + token
    if current is not None:
        texts.append(current.decode("utf-8"))
    count = int(re.search(r"kMessageCount = (\d+);", text).group(1))
    if len(texts) != count:
        sys.exit("%s: read %d English texts, the table has %d" % (path, len(texts), count))
    return texts


def note_for(text):
    """The comment's contents for a message text (without the delimiters)."""
    text = " ".join(text.split()).replace("*/", "* /")
    if len(text) > LIMIT:
        text = text[:LIMIT - 1].rstrip() + "…"
    return text


def code_spans(src):
    """The stretches of src that are code: outside comments, strings and characters."""
    spans, i, start = [], 0, 0
    while i < len(src):
        if src.startswith("//", i) or src.startswith("/*", i):
            spans.append((start, i))
            if src[i + 1] == "/":
                j = src.find("\n", i)
                i = len(src) if j < 0 else j
            else:
                j = src.find("*/", i + 2)
                i = len(src) if j < 0 else j + 2
            start = i
        elif src[i] in "\"'":
            quote = src[i]
            spans.append((start, i))
            j = i + 1
            while j < len(src) and src[j] != quote and src[j] != "\n":
                j += 2 if src[j] == "\\" else 1
            i = j + 1
            start = i
        else:
            i += 1
    spans.append((start, len(src)))
    return spans


def process(src, texts, where, fix):
    """(new source, problems): the uses of src checked, and mended when fix."""
    problems = []
    edits = []  # (start, end, replacement)

    def line_of(at):
        return "%s:%d" % (where, src.count("\n", 0, at) + 1)

    for a, b in code_spans(src):
        chunk = src[a:b]
        for m in EXPRESSION.finditer(chunk):
            problems.append("%s: %s: write each id as S{n} with its comment" % (line_of(a + m.start()), m.group(0)))
        for m in USE.finditer(chunk):
            if m.start() > 0 and (chunk[m.start() - 1].isalnum() or chunk[m.start() - 1] == "_"):
                continue
            n = int(m.group(1))
            end = a + m.end()
            if n >= len(texts):
                problems.append("%s: S{%d}: no such message" % (line_of(a + m.start()), n))
                continue
            want = note_for(texts[n])
            note = NOTE.match(src, end)
            if note and " ".join(note.group(1).split()) == want and note.group(1)[:1].isspace() and \
                    note.group(1)[-1:].isspace():
                continue
            if note:
                problems.append("%s: S{%d}: comment /*%s*/ should be /* %s */" %
                                (line_of(a + m.start()), n, note.group(1), want))
                edits.append((end, note.end(), " /* %s */" % want))
            else:
                problems.append("%s: S{%d}: comment /* %s */ missing" % (line_of(a + m.start()), n, want))
                edits.append((end, end, " /* %s */" % want))
    if fix:
        for start, stop, text in sorted(edits, reverse=True):
            src = src[:start] + text + src[stop:]
    return src, problems


def program_files():
    files = []
    for folder in FOLDERS:
        top = os.path.join(ROOT, folder)
        for base, dirs, names in os.walk(top):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(base, name)
                if name.endswith(SUFFIXES) and os.path.abspath(path) != os.path.abspath(TEXTS):
                    files.append(path)
    return files


def main(argv):
    if len(argv) < 2 or argv[1] not in ("--check", "--annotate"):
        sys.exit(__doc__)
    fix = argv[1] == "--annotate"
    texts = english_texts(os.environ.get("ZV_MESSAGES_TEXT", TEXTS))
    files = argv[2:] or program_files()
    left = []
    for path in files:
        with open(path, encoding="utf-8") as f:
            src = f.read()
        where = os.path.relpath(path, ROOT) if os.path.abspath(path).startswith(ROOT + os.sep) else path
        new, problems = process(src, texts, where, fix)
        if fix:
            if new != src:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(new)
            left += [p for p in problems if "write each id" in p or "no such message" in p]
        else:
            left += problems
    for p in left:
        print(p, file=sys.stderr)
    if left:
        if not fix:
            print("message comments: run python3 scripts/message_comments.py --annotate", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
