#!/bin/bash
# The manual page stays true to the program: every "module.setting" key and
# every environment variable the sources read is described, every key it
# describes is still read, every option of -help is there, its version is the
# program's, and it formats without a warning.
#   manual_test.sh VORLANE_BINARY   (run in the build directory)
set -eu
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
man_in=$root/share/vorlane.1.in
man=$PWD/vorlane.1
[ -f "$man" ] || { echo "no built manual page at $man" >&2; exit 1; }

"$bin" -help > help.out
python3 - "$root/src" "$man_in" help.out <<'EOF'
import os
import re
import sys

src, manual, help_file = sys.argv[1:4]

# String literals of the C++ sources with their comments left out.
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
literals = []
getenv = set()
for folder, _, files in os.walk(src):
    for name in files:
        if not name.endswith(".cpp"):
            continue
        text = open(os.path.join(folder, name), encoding="utf-8").read()
        for m in TOKEN.finditer(text):
            if m.group().startswith('"'):
                literals.append(m.group()[1:-1])
        stripped = TOKEN.sub(lambda m: m.group() if m.group()[0] in "\"'" else " ", text)
        getenv.update(re.findall(r'getenv\(\s*"([A-Za-z_][A-Za-z0-9_]*)"\s*\)', stripped))

# A key is "module.setting", alone or as a resource line ("key: value"). A
# file name such as "ccfindex.html" or a suffix table's "html.gz" has the
# same shape: those end in a file suffix, which no setting is named.
FILE_SUFFIXES = {"html", "htm", "txt", "gz", "Z", "ccf", "xbm", "gif", "png", "jpg", "pnm"}
KEY = re.compile(r'^([a-z][a-z0-9]*)\.([A-Za-z][A-Za-z0-9_]*)(?::.*)?$', re.S)
keys = set()
for lit in literals:
    m = KEY.match(lit)
    if m and m.group(2) not in FILE_SUFFIXES:
        keys.add(m.group(1) + "." + m.group(2))

page = open(manual, encoding="utf-8").read()
plain = page.replace("\\-", "-")

def section(title):
    m = re.search(r'^\.SH "?' + re.escape(title) + r'"?\n(.*?)(?=^\.SH |\Z)', plain, re.S | re.M)
    if not m:
        sys.exit(f"the manual has no section {title}")
    return m.group(1)

def named(word, text):
    return re.search(r'(?<![A-Za-z0-9_.-])' + re.escape(word) + r'(?![A-Za-z0-9_])', text) is not None

failures = []
resources = section("RESOURCES")
for key in sorted(keys):
    if not named(key, resources):
        failures.append(f'the setting "{key}" is read but not described under RESOURCES')
listed = re.findall(r'^\.TP\n\.B ([a-z][a-z0-9]*\.[A-Za-z][A-Za-z0-9_]*)\s*$', resources, re.M)
for key in listed:
    if key not in keys:
        failures.append(f'RESOURCES describes "{key}", which nothing reads any more')
if listed != sorted(listed, key=str.lower):
    failures.append("the RESOURCES entries are not in alphabetical order")

environment = section("ENVIRONMENT")
for name in sorted(getenv):
    if not named(name, environment):
        failures.append(f'the environment variable "{name}" is read but not under ENVIRONMENT')

options = section("OPTIONS")
for line in open(help_file, encoding="utf-8"):
    if re.match(r'^  [-+]', line):
        for name in re.findall(r'(?:^|, )([-+][-A-Za-z]*)', line[2:28].strip()):
            if not named(name, options):
                failures.append(f'the option "{name}" of -help is not under OPTIONS')

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
EOF

version=$("$bin" --version)
grep -q "^\.TH VORLANE 1 .*\"$version\"" "$man" || {
  echo "the manual page's version is not \"$version\":" >&2; grep '^\.TH' "$man" >&2; exit 1; }

warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$man" 2>&1)
[ -z "$warnings" ] || { echo "groff warns about the manual page:" >&2; echo "$warnings" >&2; exit 1; }
echo "manual page checked"
