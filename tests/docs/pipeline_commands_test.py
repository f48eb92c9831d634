"""The command lines of docs/release-pipeline.md run as they stand: the shell
step, the run steps of the GitHub Actions job (but the package install, which
the tool laid out as its package does stands for), the Gradle task's command
line and the Maven execution's arguments. Each runs in a fresh project folder
with kvnpack on PATH and the launcher beside it, and must leave an installer
whose checksum holds.

    pipeline_commands_test.py <page> <kvnpack> <kvnpack_make_stub> <work folder>
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import yaml

page, kvnpack, make_stub, work = (pathlib.Path(argument) for argument in sys.argv[1:5])
shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)

# The package's layout: bin/kvnpack and share/kvn/kvnlauncher.exe.
tool = work / "tool"
(tool / "bin").mkdir(parents=True)
(tool / "share" / "kvn").mkdir(parents=True)
shutil.copy2(kvnpack, tool / "bin" / "kvnpack")
subprocess.run([str(make_stub), str(tool / "share" / "kvn" / "kvnlauncher.exe")], check=True)
environment = dict(os.environ, PATH=f"{tool / 'bin'}{os.pathsep}{os.environ['PATH']}")

blocks = re.findall(r"```(\w+)\n(.*?)\n```", page.read_text(encoding="utf-8"), re.S)
forms = {}
for language, text in blocks:
    forms.setdefault(language, []).append(text)
failures = []


def project(name):
    folder = work / name
    (folder / "installer").mkdir(parents=True)
    (folder / "installer" / "app.jar").write_text("jar")
    (folder / "installer" / "manifest.json").write_text(
        '{"config": {"mainClass": "com.example.setup.Main"},'
        ' "payload": [{"name": "app.jar", "file": "app.jar"}]}')
    # The folders a Gradle or a Maven build has made before its later tasks run.
    (folder / "build").mkdir()
    (folder / "target").mkdir()
    return folder


def run(what, folder, command, shell=False):
    result = subprocess.run(command, cwd=folder, env=environment, shell=shell, capture_output=True, text=True)
    if result.returncode != 0:
        failures.append(f"{what}: {command!r} exited {result.returncode}: {result.stderr.strip()}")


def check_installer(what, folder, relative):
    installer = folder / relative
    if not installer.is_file():
        failures.append(f"{what}: no installer at {relative}")
        return
    report = subprocess.run(["kvnpack", "inspect", str(installer)], env=environment, capture_output=True, text=True)
    if not re.search(r"^checksum: 0x[0-9A-F]{8} \(holds\)$", report.stdout, re.M):
        failures.append(f"{what}: the checksum of {relative} does not hold: {report.stdout}{report.stderr}")


def kvnpack_lines(text):
    return [line for line in text.splitlines() if "kvnpack build" in line]


for text in forms.get("sh", []):
    folder = project("shell")
    run("shell step", folder, ["sh", "-c", text])
    check_installer("shell step", folder, "dist/setup.exe")

for text in forms.get("yaml", []):
    folder = project("github")
    steps = yaml.safe_load(text)["jobs"]["installer"]["steps"]
    runs = [step for step in steps if "run" in step and not step.get("name", "").startswith("Install")]
    if not any(kvnpack_lines(step["run"]) for step in runs):
        failures.append("GitHub Actions job: no run step calls kvnpack build")
    for step in runs:
        run(f"GitHub Actions step {step.get('name')!r}", folder, ["bash", "-eo", "pipefail", "-c", step["run"]])
    check_installer("GitHub Actions job", folder, "dist/setup.exe")

for text in forms.get("groovy", []):
    folder = project("gradle")
    line = re.search(r"^\s*commandLine (.*)$", text, re.M)
    arguments = re.findall(r"'([^']*)'", line.group(1)) if line else []
    run("Gradle task", folder, arguments)
    check_installer("Gradle task", folder, "build/setup.exe")

for text in forms.get("xml", []):
    folder = project("maven")
    configuration = ElementTree.fromstring(text).find(".//configuration")
    arguments = [configuration.findtext("executable")] + [a.text for a in configuration.iter("argument")]
    run("Maven execution", folder, arguments)
    check_installer("Maven execution", folder, "target/setup.exe")

missing = [language for language in ("sh", "yaml", "groovy", "xml") if language not in forms]
if missing:
    failures.append(f"the page has no {', '.join(missing)} block")
for failure in failures:
    print("FAILED:", failure)
print(f"{sum(len(texts) for texts in forms.values())} blocks run")
sys.exit(1 if failures else 0)
