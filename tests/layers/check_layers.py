#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer above its own (or of a sibling it
must not know), so that the layering stays one-way: platform -> core -> db -> runs -> windows ->
executables, with the engine (jet) under all. With a build folder it also checks, from the
compile commands, that no layer below the windows is built against Qt Widgets, that the engine
is built without Qt, and that the engine's tests are built without Qt's GUI modules. The runs
(export, transfer, duplicate) must not reach the program-wide state: what they use comes in
their context, so a call of a program-wide accessor there fails too. The engine is held to its
own layers the same way: each folder of jet/src includes only the folders below it (and the
public headers, "jet/..."), and a public header includes only public ones.
Usage: check_layers.py SOURCE_DIR [BUILD_DIR]"""
import json
import pathlib
import re
import sys

# Each folder and the folders it may include from (its own included).
ALLOWED = {
    "platform": {"platform"},
    "platform/widgets": {"platform", "platform/widgets"},
    "core": {"platform", "core"},
    "db": {"platform", "core", "db"},
    "grid": {"platform", "platform/widgets", "grid"},
    "export": {"platform", "core", "db", "export"},
    "transfer": {"platform", "core", "transfer"},
    "duplicate": {"platform", "core", "db", "duplicate"},
    "shell": {"platform", "platform/widgets", "core", "db", "grid", "export", "transfer", "duplicate", "shell"},
    "app": {"platform", "platform/widgets", "core", "db", "grid", "export", "transfer", "duplicate", "shell", "app"},
    "cli": {"platform", "core", "db", "export", "transfer", "duplicate", "cli"},
    "coreftp": {"coreftp"},
}
# The engine is a plain library under every layer.
for allowed in ALLOWED.values():
    if allowed != {"coreftp"}:
        allowed.add("jet")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(relative: str) -> str:
    parts = relative.split("/")
    return "/".join(parts[:-1])


def includes(path: pathlib.Path):
    """The quoted includes of a file, with their line numbers."""
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1)


# The runs, and the program-wide accessors they must not call: the windows and the programs'
# start-up read these and hand the values over in the run's context.
RUNS = {"export", "transfer", "duplicate"}
GLOBAL_ACCESSORS = ("DbConn", "CfgParams", "FsObj", "ReleaseFsObj", "interaction", "setInteraction",
                    "credentialStore", "setCredentialStore", "settingsStore", "setSettingsStore",
                    "storedPathMappings", "storePathMappings", "tlsRequiredSetting", "caFileSetting",
                    "DbPassword", "openDbConn", "closeDbConn", "openDbSess", "ClosBase", "OpenBase",
                    "programRunContext", "programPolicy")
# A call of one of them, by its name alone or qualified, not a member of some object.
GLOBAL_CALL = re.compile(r"(?<![\w.>:])(?:\w+::)*(" + "|".join(GLOBAL_ACCESSORS) + r")\s*\(")
COMMENT = re.compile(r"//.*$")


def global_state_problems(path: pathlib.Path, own: str) -> list:
    if own not in RUNS:
        return []
    problems = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = GLOBAL_CALL.search(COMMENT.sub("", line))
        if match:
            problems.append(f"{path}:{number}: a run must not call {match.group(1)}(): take it from the run's context")
    return problems


# Folders whose code must build without Qt Widgets (the batch companion links only these).
NO_WIDGETS = {"platform", "core", "db", "export", "transfer", "duplicate", "cli"}


def widget_problems(src: pathlib.Path, commands_file: pathlib.Path) -> list:
    if not commands_file.is_file():
        return [f"{commands_file}: missing (configure with CMAKE_EXPORT_COMPILE_COMMANDS)"]
    problems = []
    seen = 0
    for entry in json.loads(commands_file.read_text(encoding="utf-8")):
        path = pathlib.Path(entry["file"])
        try:
            relative = path.resolve().relative_to(src.resolve()).as_posix()
        except ValueError:
            continue
        if folder_of(relative) not in NO_WIDGETS:
            continue
        seen += 1
        command = entry.get("command") or " ".join(entry.get("arguments", []))
        if "QtWidgets" in command:
            problems.append(f"{path}: built against Qt Widgets")
    if seen == 0:
        problems.append(f"{commands_file}: lists no file of the layers below the windows")
    return problems


# The engine's tests, which use Qt Core at most (the engine itself uses no Qt).
ENGINE_TESTS = ("tests/jet/", "tests/jet_sql/", "tests/jet_write/", "tests/jet_shared/")


def engine_problems(top: pathlib.Path, commands_file: pathlib.Path) -> list:
    if not commands_file.is_file():
        return []  # already reported by widget_problems
    problems = []
    seen = 0
    for entry in json.loads(commands_file.read_text(encoding="utf-8")):
        path = pathlib.Path(entry["file"])
        try:
            relative = path.resolve().relative_to(top.resolve()).as_posix()
        except ValueError:
            continue
        command = entry.get("command") or " ".join(entry.get("arguments", []))
        if relative.startswith("jet/"):
            if re.search(r"[/-]Qt|qt6", command):
                problems.append(f"{path}: the engine is built against Qt")
        elif relative.startswith(ENGINE_TESTS):
            seen += 1
            for module in ("QtWidgets", "QtGui"):
                if module in command:
                    problems.append(f"{path}: an engine test is built against {module}")
    if seen == 0:
        problems.append(f"{commands_file}: lists no file of the engine's tests")
    return problems


# The engine's folders, lowest first: each may include its own and those before it. The files
# at the top of jet/src (the database and its tables) may include every folder.
ENGINE_LAYERS = ["base", "file", "storage", "index", "catalog", "rules", "write", "sql", ""]


def engine_layer_problems(top: pathlib.Path) -> list:
    problems = []
    engine = top / "jet" / "src"
    public = top / "jet" / "include"
    for path in sorted(public.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for number, target in includes(path):
            if not target.startswith("jet/"):
                problems.append(f"{path}:{number}: a public header must not include {target}")
    for path in sorted(engine.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".inc"):
            continue
        relative = path.relative_to(engine).as_posix()
        own = folder_of(relative)
        if own not in ENGINE_LAYERS:
            problems.append(f"{path}: engine folder {own!r} has no place in the layering")
            continue
        below = set(ENGINE_LAYERS[: ENGINE_LAYERS.index(own) + 1]) | {"jet"}
        for number, target in includes(path):
            if "/" not in target:
                problems.append(f"{path}:{number}: include {target!r} without its folder")
            elif folder_of(target) not in below:
                problems.append(f"{path}:{number}: engine folder {own or 'jet/src'} must not include {target}")
    return problems


def main() -> int:
    src = pathlib.Path(sys.argv[1]) / "src"
    problems = engine_layer_problems(pathlib.Path(sys.argv[1]))
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        own = folder_of(path.relative_to(src).as_posix())
        if own not in ALLOWED:
            problems.append(f"{path}: folder {own!r} has no place in the layering")
            continue
        problems += global_state_problems(path, own)
        for number, target in includes(path):
            if "/" not in target:
                if own != "coreftp":
                    problems.append(f"{path}:{number}: include {target!r} without its folder")
                continue
            target_folder = folder_of(target)
            if target_folder not in ALLOWED[own]:
                problems.append(f"{path}:{number}: {own} must not include {target}")
    if len(sys.argv) > 2:
        commands = pathlib.Path(sys.argv[2]) / "compile_commands.json"
        problems += widget_problems(src, commands)
        problems += engine_problems(src.parent, commands)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
