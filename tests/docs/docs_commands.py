#!/usr/bin/env python3
"""Runs every command that README.md and docs/*.md show, so that a documented
command that no longer works fails here.

Each document is a session read top to bottom, in a scratch folder of its
own that holds links to the source tree's folders (so `cli/samples/...`
and `library/examples/...` resolve), `build/default` (the build under test)
and the files the documents work on (data.bin, data.hex, data.s19, a.hex,
b.bin, image.bin, image.hex). `/tmp/` in a command means that folder.

- Shell blocks (```sh, and indented blocks): a line whose command is one of
  ours (qmx71, qmx71-sim, qmx71-probe, Qmx71aApp, build/default/..., ./X),
  `cc` or `python3` is run and must exit 0, or N when its comment says
  `# exit N`. Until the document sets QMX71_PORT itself, a line is given a
  simulated programmer (a QMX-71C) holding the part the line names (24C64
  when it names none), and `--port` values are pointed at it too. `&` starts
  a line in the background until the document ends (a simulator's --link
  must appear); Qmx71aApp must still run after two seconds; `--loop` must
  pass its first part and end on Ctrl-C with exit 0.
- Every other line (sudo, apt-get, cmake, the scripts, benchmarks) is
  checked to parse with `bash -n`; each repository path it names must
  exist, each script it runs must parse and mention every word passed to it.
- ```c blocks are saved under the name their first comment gives, for a
  later `cc` line; ```python blocks are run against the built library.
"""
import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

OURS = {"qmx71", "qmx71-sim", "qmx71-probe", "Qmx71aApp", "cc", "python3"}
PART = re.compile(r"\b(93C\d\d|90[1248][06]|24C\d\d|25C\d{3})\b")
EXIT = re.compile(r"#.*\bexit (\d+)")
QUIET = {"text", "cmake", "ini", "json", "csv"}  # shown, not run


def code_blocks(path):
    """(language, line number, lines) of each fenced or indented block."""
    lines = path.read_text(encoding="utf-8").splitlines()
    blocks, i, blank_before = [], 0, True
    while i < len(lines):
        fence = re.match(r"^```(\S*)\s*$", lines[i])
        if fence:
            end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith("```")), len(lines))
            blocks.append((fence.group(1), i + 2, lines[i + 1:end]))
            i, blank_before = end + 1, False
            continue
        if blank_before and lines[i].startswith("    ") and lines[i].strip():
            end = i
            while end < len(lines) and (lines[end].startswith("    ") or not lines[end].strip()):
                end += 1
            blocks.append(("sh", i + 1, [line[4:] for line in lines[i:end]]))
            i = end
            continue
        blank_before = not lines[i].strip()
        i += 1
    return blocks


def shell_lines(first, lines):
    """(line number, command) with continuations joined, comments-only lines dropped."""
    out, pending, start = [], "", first
    for n, line in enumerate(lines, first):
        if not pending:
            start = n
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        command = (pending + line).strip()
        pending = ""
        if command and not command.startswith("#"):
            out.append((start, command))
    return out


def words_of(command):
    words = shlex.split(command, comments=True)
    while words and (re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]) or words[0] == "time"):
        words = words[1:]
    return words


class Docs:
    def __init__(self, args):
        self.source, self.build = Path(args.source).resolve(), Path(args.build).resolve()
        self.top = Path(tempfile.mkdtemp(prefix="qmx71-docs-"))
        self.failures, self.ran, self.parsed = [], 0, 0
        self.sims, self.background = {}, []
        bin_dir = self.top / "bin"
        bin_dir.mkdir()
        for program in args.program:  # copies: Qmx71aApp keeps its settings beside itself
            shutil.copy2(program, bin_dir)
        usr = self.top / "usr"
        for component in ("lib", "dev"):
            subprocess.run([args.cmake, "--install", str(self.build), "--prefix", str(usr), "--component", component],
                           check=True, stdout=subprocess.DEVNULL)
        pc = next(usr.rglob("qmx71a.pc")).parent
        (self.top / "nosys").mkdir()
        (self.top / "sims").mkdir()
        (self.top / "run").mkdir(mode=0o700)
        self.env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", HOME=str(self.top),
                        XDG_CONFIG_HOME=str(self.top / "config"), XDG_RUNTIME_DIR=str(self.top / "run"),
                        QT_QPA_PLATFORM="offscreen",
                        QMX71_SYSFS_ROOT=str(self.top / "nosys"), PKG_CONFIG_PATH=str(pc),
                        LD_LIBRARY_PATH=str(pc.parent), PYTHONPATH=str(self.source / "python"),
                        QMX71A_LIBRARY=str(pc.parent / "libqmx71a.so.1"))  # not one installed on this machine
        for name in ("QMX71_PORT", "QMX71_PIPELINE", "QMX71_DEV_ROOT"):
            self.env.pop(name, None)
        self.has_app = any(Path(p).name == "Qmx71aApp" for p in args.program)

    def fail(self, where, command, problem, output=""):
        self.failures.append(f"{where}: {command}\n    {problem}\n" + "".join(
            f"    | {line}\n" for line in output.strip().splitlines()[-12:]))

    # The scratch folder of one document, with the files its commands take.
    def session(self, doc):
        work = self.top / doc.stem
        work.mkdir()
        for entry in self.source.iterdir():
            if entry.name not in ("build", ".git"):
                (work / entry.name).symlink_to(entry)
        (work / "build").mkdir()
        (work / "build" / "default").symlink_to(self.build)
        data = bytes((i * 131 + (i >> 8) * 7) & 0xFF for i in range(8192))
        image = bytes(range(256))
        files = {"data.bin": data, "b.bin": data, "data.hex": intel_hex(data), "a.hex": intel_hex(data),
                 "data.s19": srecord(data), "image.bin": image, "image.hex": intel_hex(image)}
        for name, content in files.items():
            (work / name).write_bytes(content)
        return work

    def sim_port(self, part):
        if part not in self.sims:
            link = self.top / "sims" / part
            process = subprocess.Popen(["qmx71-sim", "--model", "QMX-71C", "--part", part, "--link", str(link)],
                                       env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
            process.stdout.readline()  # the port's path, once the port and the link exist
            if not link.exists():
                raise RuntimeError(f"qmx71-sim --part {part} did not start")
            self.sims[part] = (process, link)
        return str(self.sims[part][1])

    def check_document(self, doc):
        for n, line in enumerate(doc.read_text(encoding="utf-8").splitlines(), 1):
            for target in re.findall(r"\]\(([^)#\s]+)[^)]*\)", line):  # links and pictures in this tree
                if "://" not in target and not (doc.parent / target).exists():
                    self.fail(f"{doc.name}:{n}", target, "the link leads nowhere")
        work = self.session(doc)
        env = dict(self.env)
        for language, first, lines in code_blocks(doc):
            where = f"{doc.name}:{first}"
            if language in ("sh", "bash", "shell"):
                for n, command in shell_lines(first, lines):
                    self.shell(f"{doc.name}:{n}", command, work, env)
            elif language == "c":
                name = re.match(r"^/\* (\w+\.c):", lines[0] if lines else "")
                if not name:
                    self.fail(where, "```c", "a C block's first line must be /* NAME.c: ... */")
                    continue
                (work / name.group(1)).write_text("\n".join(lines) + "\n")
            elif language == "python":
                code = "\n".join(lines)
                self.run(where, "```python", ["python3", "-"], work, self.for_line(code, env), 0, code)
            elif language not in QUIET:
                self.fail(where, f"```{language}", "a block needs a language: sh, c, python, or one only shown")
        self.stop_background()

    # The environment of one line: the document's, or a simulator for its part.
    def for_line(self, command, env):
        if "QMX71_PORT" in env or re.search(r"\bQMX71_PORT=", command):
            return env
        part = PART.search(command)
        return dict(env, QMX71_PORT=self.sim_port(part.group(1) if part else "24C64"))

    def shell(self, where, command, work, env):
        command = command.replace("/tmp/", f"{work}/")
        words = words_of(command)
        if words and words[0] == "export":
            return self.export(where, command, work, env)
        program = words[0] if words else ""
        runs = (program in OURS or program.startswith("./")
                or (program.startswith("build/default/") and not program.startswith("build/default/bench/")))
        if not runs or (program == "Qmx71aApp" and not self.has_app):
            return self.parse(where, command, work, words)
        line_env = self.for_line(command, env)
        if "QMX71_PORT" not in env:
            command = re.sub(r"--port(=|\s+)\S+", f"--port {line_env.get('QMX71_PORT', '')}", command)
        expected = int(EXIT.search(command).group(1)) if EXIT.search(command) else 0
        self.ran += 1
        if words[-1] == "&":
            self.start_background(where, command.rsplit("&", 1)[0], work, line_env, words)
        elif program == "Qmx71aApp":
            self.keeps_running(where, command, work, line_env)
        elif "--loop" in words:
            self.loop(where, command, work, line_env)
        else:
            self.run(where, command, ["bash", "-o", "pipefail", "-c", command], work, line_env, expected)

    # The document's variables as bash leaves them; what it adds to PATH must
    # exist, but the programs under test stay first.
    def export(self, where, command, work, env):
        done = subprocess.run(["bash", "-c", command + "\nenv -0"], cwd=work, env=env, capture_output=True)
        if done.returncode != 0:
            return self.fail(where, command, f"exit {done.returncode}", done.stderr.decode())
        before = env["PATH"].split(":")
        env.clear()
        env.update(entry.split("=", 1) for entry in done.stdout.decode().split("\0") if "=" in entry)
        for folder in env["PATH"].split(":"):
            built = self.has_app or not folder.endswith("/app")  # the desktop program may be left out
            if folder not in before and built and not Path(folder).is_dir():
                self.fail(where, command, f"{folder} is no folder")
        env["PATH"] = f"{self.top / 'bin'}:{env['PATH']}"

    def run(self, where, command, argv, work, env, expected, stdin=None):
        try:
            done = subprocess.run(argv, cwd=work, env=env, input=stdin, text=True, timeout=120,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        except subprocess.TimeoutExpired as e:
            return self.fail(where, command, "still running after 120 s", e.stdout or "")
        if done.returncode != expected:
            self.fail(where, command, f"exit {done.returncode}, documented {expected}", done.stdout)

    def spawn(self, command, work, env, log):
        return subprocess.Popen(["bash", "-c", "exec " + command], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)

    def start_background(self, where, command, work, env, words):
        log = open(work / f"background-{len(self.background)}.log", "w+")
        process = self.spawn(command, work, env, log)
        self.background.append((process, log))
        link = work / words[words.index("--link") + 1] if "--link" in words else None
        deadline = time.monotonic() + 10
        while process.poll() is None and time.monotonic() < deadline and not (link and link.exists()):
            time.sleep(0.05)
        if process.poll() is not None or (link and not link.exists()):
            log.seek(0)
            self.fail(where, command, "did not keep running" + (f" with its link {link}" if link else ""),
                      log.read())

    def keeps_running(self, where, command, work, env):
        with open(work / "app.log", "w+") as log:
            process = self.spawn(command, work, env, log)
            try:
                process.wait(timeout=2)
                log.seek(0)
                self.fail(where, command, f"ended at once with exit {process.returncode}", log.read())
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGTERM)
                process.wait()

    def loop(self, where, command, work, env):
        with open(work / "loop.log", "w+") as log:
            process = self.spawn(command, work, env, log)
            deadline = time.monotonic() + 60
            while process.poll() is None and time.monotonic() < deadline and "part 1: PASS" not in read(log):
                time.sleep(0.1)
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGINT)
            try:
                code = process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                code = process.wait()
            text = read(log)
            if "part 1: PASS" not in text or "stopped:" not in text or code != 0:
                self.fail(where, command, f"no passed part, then 'stopped:' and exit 0 on Ctrl-C (exit {code})",
                          text)

    def parse(self, where, command, work, words):
        self.parsed += 1
        check = subprocess.run(["bash", "-n", "-c", command], capture_output=True, text=True)
        if check.returncode != 0:
            return self.fail(where, command, "does not parse", check.stderr)
        for i, word in enumerate(words):
            path = word[2:] if word.startswith("./") else word
            top = path.split("/")[0]
            if "/" not in path or path.startswith(("-", "$", "/")) or not (work / top).exists():
                continue
            if top == "build" and not path.startswith("build/default/"):
                continue  # what a build or a package run makes
            if not (work / path).exists():
                self.fail(where, command, f"{path} does not exist")
            elif top == "scripts":
                self.script(where, command, work / path, words[i + 1:])

    def script(self, where, command, path, given):
        text = path.read_text(encoding="utf-8")
        if text.startswith("#!/bin/bash") and subprocess.run(["bash", "-n", str(path)]).returncode != 0:
            self.fail(where, command, f"{path.name} does not parse")
        for word in given:
            if word in ("&&", "||", "|", ";"):
                break
            pieces = [word] if word.startswith("-") else word.split("-")  # gcc-Release: a compiler, a type
            if not word.isdigit() and "$" not in word and not all(
                    re.search(rf"(?<![\w-]){re.escape(p)}(?![\w-])", text) for p in pieces):
                self.fail(where, command, f"{path.name} takes no '{word}'")

    def stop_background(self):
        for process, log in self.background:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
            process.wait()
            log.close()
        self.background = []

    def close(self):
        self.stop_background()
        for process, _ in self.sims.values():
            process.terminate()
            process.wait()
        shutil.rmtree(self.top, ignore_errors=True)


def read(log):
    log.flush()
    log.seek(0)
    return log.read()


def intel_hex(data):
    records = []
    for address in range(0, len(data), 16):
        chunk = data[address:address + 16]
        record = bytes([len(chunk), address >> 8, address & 0xFF, 0]) + chunk
        records.append(":" + (record + bytes([-sum(record) & 0xFF])).hex().upper())
    return ("\n".join(records + [":00000001FF"]) + "\n").encode()


def srecord(data):
    records = []
    for address in range(0, len(data), 16):
        chunk = data[address:address + 16]
        record = bytes([len(chunk) + 3, address >> 8, address & 0xFF]) + chunk
        records.append("S1" + (record + bytes([~sum(record) & 0xFF])).hex().upper())
    return ("\n".join(records + ["S9030000FC"]) + "\n").encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--program", action="append", required=True)
    args = parser.parse_args()
    docs = Docs(args)
    try:
        source = Path(args.source)
        for doc in [source / "README.md"] + sorted((source / "docs").glob("*.md")):
            docs.check_document(doc)
    finally:
        docs.close()
    print(f"{docs.ran} commands run, {docs.parsed} checked to parse")
    for failure in docs.failures:
        print("FAIL " + failure)
    # A run that found nothing to run has tested nothing.
    return 1 if docs.failures or docs.ran < 20 else 0


if __name__ == "__main__":
    sys.exit(main())
