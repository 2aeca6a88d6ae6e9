#!/usr/bin/env python3
# Lists the gtest programs behind the tests ctest knows (those run one case
# at a time with --gtest_filter), one a line, tab-separated: the folder its
# cases run in, the program, then each NAME=VALUE of the environment that
# all of its cases are given.
#   ctest --show-only=json-v1 | python3 scripts/gtest_programs.py
import json
import sys

programs = {}  # program: [folder, environment common to its cases]
for test in json.load(sys.stdin).get("tests", []):
    command = test.get("command") or []
    if len(command) < 2 or not command[1].startswith("--gtest_filter="):
        continue
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    env = props.get("ENVIRONMENT", [])
    if command[0] not in programs:
        programs[command[0]] = [props.get("WORKING_DIRECTORY", ""), env]
    else:
        programs[command[0]][1] = [e for e in programs[command[0]][1] if e in env]
for program, (folder, env) in programs.items():
    print("\t".join([folder, program] + env))
