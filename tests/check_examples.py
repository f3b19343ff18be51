#!/usr/bin/env python3
"""Runs the examples of the README and of the manual pages and compares what
each command prints with what the text shows.

An example is a block that reads as a terminal session: lines that start with
"$ " are commands (a command goes on over the following lines until it is
complete shell), and the lines after a command, up to the next one, are what
it prints, standard error included. In the README such a block is a fenced
code block; in a manual page an .EX/.EE or .nf/.fi block of EXAMPLES.

Every example runs, in the order of its file, unless a marker just before it
says why it cannot:
  README:      <!-- example: not runnable: REASON -->
  manual page: .\\" example: not runnable: REASON
A fenced block of plain commands (no "$ ") that later examples depend on,
such as making files, is marked to run first, its output unchecked:
  <!-- example: setup -->

The examples of each file run in a scratch directory of their own that looks
like the source tree after the build: examples/, tests/, completion/ and
schema/ of the source tree, and build/ holding the built programs, which is
also first in PATH, as where the programs are installed. The commands of one
block run as in one terminal session: each starts where the one before it
left off (a cd holds for the rest of the block), and each block starts at
the top of the scratch tree. HOME is a directory of the scratch tree, and
git reads no configuration of the system's or the user's and commits under
a name of its own, so that examples with git run alike everywhere.

Usage: check_examples.py SOURCE_DIR PROGRAM_DIR SCRATCH_DIR [FILE...]
FILE is README.md or man/NAME.1 (default: the README and every page).
"""

import os
import re
import shutil
import subprocess
import sys

NOT_RUNNABLE = re.compile(r"example: not runnable: \S")
SETUP = "example: setup"


class Example:
    def __init__(self, where, lines, setup=False):
        self.where = where  # "README.md:66"
        self.lines = lines
        self.setup = setup


def is_complete(command):
    """Whether the text is a whole shell command, not one cut off (an open
    quote, a trailing pipe)."""
    if re.search(r"(\||\\|&&)\s*$", command):
        return False
    return subprocess.run(["bash", "-n", "-c", command], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def steps(example):
    """The example's commands, each with the text it should print."""
    result = []
    lines = example.lines
    i = 0
    while i < len(lines):
        if not lines[i].startswith("$ "):
            raise SystemExit(f"{example.where}: text before the first command: {lines[i]!r}")
        command = lines[i][2:]
        i += 1
        while not is_complete(command):
            if i == len(lines):
                raise SystemExit(f"{example.where}: the command does not end: {command!r}")
            command += "\n" + lines[i]
            i += 1
        output = []
        while i < len(lines) and not lines[i].startswith("$ "):
            output.append(lines[i])
            i += 1
        result.append((command, "".join(line + "\n" for line in output)))
    return result


def readme_examples(path):
    examples = []
    marker = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("<!--"):
            marker = line
            i += 1
            continue
        if line.startswith("```"):
            start = i + 1
            i += 1
            while not lines[i].startswith("```"):
                i += 1
            block = lines[start:i]
            where = f"{os.path.basename(path)}:{start}"
            if marker and NOT_RUNNABLE.search(marker):
                pass
            elif marker and SETUP in marker:
                examples.append(Example(where, block, setup=True))
            elif block and block[0].startswith("$ "):
                examples.append(Example(where, block))
            marker = None
        elif line.strip():
            marker = None
        i += 1
    return examples


ROFF_ESCAPES = [("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\&", ""), ("\\e", "\\")]


def unroff(line):
    out = []
    i = 0
    while i < len(line):
        for escape, text in ROFF_ESCAPES:
            if line.startswith(escape, i):
                out.append(text)
                i += len(escape)
                break
        else:
            out.append(line[i])
            i += 1
    return "".join(out)


def man_examples(path):
    examples = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    in_examples = False
    marker = None
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith(".SH"):
            in_examples = line.strip() == ".SH EXAMPLES"
        elif in_examples and line.startswith('.\\"'):
            marker = line
        elif in_examples and line in (".EX", ".nf"):
            end = ".EE" if line == ".EX" else ".fi"
            start = i + 1
            i += 1
            while lines[i] != end:
                i += 1
            block = [unroff(text) for text in lines[start:i]]
            where = f"{os.path.basename(path)}:{start}"
            if not (marker and NOT_RUNNABLE.search(marker)) and block and block[0].startswith("$ "):
                examples.append(Example(where, block))
            marker = None
        i += 1
    return examples


def scratch_tree(source, programs, scratch):
    """A directory that looks like the source tree after the build."""
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(os.path.join(scratch, "build"))
    for name in ("examples", "tests", "completion", "schema"):
        os.symlink(os.path.join(source, name), os.path.join(scratch, name))
    for name in os.listdir(programs):
        path = os.path.join(programs, name)
        if (name.startswith("velkan") and os.path.isfile(path) and os.access(path, os.X_OK)
                and "." not in name):
            os.symlink(path, os.path.join(scratch, "build", name))


# After each command, the directory it ended in, for the next; its status is kept.
WHERE_IT_ENDED = '\n__velkan_status=$?; pwd >"$VELKAN_EXAMPLE_PWD"; exit $__velkan_status\n'


def example_env(cwd):
    home = os.path.join(cwd, "home")
    os.makedirs(home, exist_ok=True)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("GIT_") and k not in ("XDG_CONFIG_HOME", "EMAIL")}
    env.update(LC_ALL="C", HOME=home, PATH=os.path.join(cwd, "build") + os.pathsep + env.get("PATH", ""),
               GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="Velkan", GIT_AUTHOR_EMAIL="velkan@example.org",
               GIT_COMMITTER_NAME="Velkan", GIT_COMMITTER_EMAIL="velkan@example.org",
               VELKAN_EXAMPLE_PWD=os.path.join(cwd, ".example-pwd"))
    return env


def run(examples, cwd):
    failures = 0
    env = example_env(cwd)
    for example in examples:
        # An example of a program that this build leaves out cannot run.
        missing = sorted({name for line in example.lines
                          for name in re.findall(r"build/(velkan[\w-]*)", line)
                          if not os.path.exists(os.path.join(cwd, "build", name))})
        if missing:
            print(f"{example.where}: left out: {', '.join(missing)} not built")
            continue
        if example.setup:
            script = "set -e\n" + "\n".join(example.lines)
            done = subprocess.run(["bash", "-c", script], cwd=cwd, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if done.returncode != 0:
                print(f"{example.where}: the setup failed:\n{done.stdout}")
                failures += 1
            continue
        where = cwd
        for command, expected in steps(example):
            # A command that exits leaves the directory as it was.
            with open(env["VELKAN_EXAMPLE_PWD"], "w", encoding="utf-8") as f:
                f.write(where + "\n")
            done = subprocess.run(["bash", "-c", command + WHERE_IT_ENDED], cwd=where, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True, errors="replace", timeout=300)
            with open(env["VELKAN_EXAMPLE_PWD"], encoding="utf-8") as f:
                where = f.read().rstrip("\n") or where
            if done.stdout != expected:
                failures += 1
                print(f"{example.where}: $ {command}\n--- the text shows\n{expected}"
                      f"--- it prints\n{done.stdout}---")
    return failures


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    source, programs, scratch = (os.path.abspath(a) for a in sys.argv[1:4])
    files = sys.argv[4:] or ["README.md"] + sorted(
        os.path.join("man", name) for name in os.listdir(os.path.join(source, "man")))
    failures = 0
    count = 0
    for name in files:
        path = os.path.join(source, name)
        examples = readme_examples(path) if name.endswith(".md") else man_examples(path)
        cwd = os.path.join(scratch, os.path.basename(name))
        scratch_tree(source, programs, cwd)
        count += sum(len(steps(e)) if not e.setup else 0 for e in examples)
        failures += run(examples, cwd)
    print(f"{count} example commands, {failures} printed otherwise than the text shows")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
