#!/usr/bin/env python3
"""Generates data/providers.json from data/scripts/providers_source.tsv.

The output is deterministic (sorted keys, 2-space indent, UTF-8, trailing newline), so
regenerating an unchanged source reproduces the committed file byte for byte. Rows that
the client could not use as written (a trailing '/' on a URL, a prefix detection would
ignore, an unknown endpoint name, names out of order) stop the run with the line number.

Usage: providers.py [--source TSV] [--output JSON]
"""

import argparse
import json
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
DEFAULT_SOURCE = HERE / "providers_source.tsv"
DEFAULT_OUTPUT = HERE.parent / "providers.json"

COLUMNS = ["name", "complex", "display_name", "base_url", "auth", "env_var", "endpoints",
           "model_prefixes", "max_tokens", "status", "source"]
ENDPOINTS = {"chat", "embeddings", "images", "audio_speech", "audio_transcriptions",
             "moderations", "rerank", "models"}
STATUSES = {"confirmed", "confirmed (third-party page)", "unconfirmed"}
NAME = re.compile(r"[a-z0-9][a-z0-9_]*")
ENV_VAR = re.compile(r"[A-Z][A-Z0-9_]*")
URL = re.compile(r"https?://[^\s/]+(/\S*)?")
EMPTY = "-"


class SourceError(Exception):
    pass


def cell(value):
    return "" if value == EMPTY else value


def split_list(value):
    return [item for item in cell(value).split(",") if item] if cell(value) else []


def yes_no(value, column):
    if value not in ("yes", "no"):
        raise SourceError(f"{column} must be yes or no, not {value!r}")
    return value == "yes"


def build_entry(row):
    name = row["name"]
    if not NAME.fullmatch(name):
        raise SourceError(f"bad provider name {name!r}")
    is_complex = yes_no(row["complex"], "complex")
    entry = {"name": name}

    display_name = cell(row["display_name"])
    if not display_name:
        raise SourceError("display_name is empty")
    entry["display_name"] = display_name

    base_url = cell(row["base_url"])
    if base_url:
        if not URL.fullmatch(base_url):
            raise SourceError(f"base_url {base_url!r} is not an http(s) URL")
        # The client appends "/chat/completions" and the like itself.
        if base_url.endswith("/"):
            raise SourceError(f"base_url {base_url!r} ends in '/'")
        if ("{" in base_url or "}" in base_url) and not is_complex:
            raise SourceError("only complex providers may have {placeholders} in base_url")
        entry["base_url"] = base_url
    elif not is_complex:
        raise SourceError("a provider served from the registry needs a base_url")

    auth_type, env_var = row["auth"], cell(row["env_var"])
    if auth_type not in ("bearer", "none"):
        raise SourceError(f"auth must be bearer or none, not {auth_type!r}")
    if env_var and not ENV_VAR.fullmatch(env_var):
        raise SourceError(f"bad env_var {env_var!r}")
    if auth_type == "bearer" and not env_var:
        raise SourceError("bearer auth needs an env_var")
    if auth_type == "none" and env_var:
        raise SourceError("auth none takes no env_var")
    entry["auth"] = {"type": auth_type, **({"env_var": env_var} if env_var else {})}

    endpoints = split_list(row["endpoints"])
    unknown = [e for e in endpoints if e not in ENDPOINTS]
    if unknown or len(set(endpoints)) != len(endpoints):
        raise SourceError(f"bad endpoints {row['endpoints']!r}")
    if endpoints:
        entry["endpoints"] = endpoints

    prefixes = split_list(row["model_prefixes"])
    for prefix in prefixes:
        # Detection skips prefixes ending in '/', so such a row would be dead data.
        if prefix.endswith("/"):
            raise SourceError(f"model prefix {prefix!r} ends in '/'")
    if prefixes and is_complex:
        raise SourceError("complex providers are never matched by prefix; drop the prefixes")
    if prefixes:
        entry["model_prefixes"] = prefixes

    if yes_no(row["max_tokens"], "max_tokens"):
        entry["param_mappings"] = {"max_completion_tokens": "max_tokens"}

    if row["status"] not in STATUSES:
        raise SourceError(f"bad status {row['status']!r}")
    if not URL.fullmatch(row["source"]):
        raise SourceError(f"bad source {row['source']!r}")
    return entry, is_complex


def read_rows(path):
    header = None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if header is None:
            if fields != COLUMNS:
                raise SourceError(f"line {number}: header must be {chr(9).join(COLUMNS)!r}")
            header = fields
            continue
        if len(fields) != len(COLUMNS):
            raise SourceError(f"line {number}: {len(fields)} fields, expected {len(COLUMNS)}")
        yield number, dict(zip(COLUMNS, fields))
    if header is None:
        raise SourceError("no header line")


def build_registry(path):
    providers, complex_names, previous = [], [], None
    for number, row in read_rows(path):
        try:
            entry, is_complex = build_entry(row)
        except SourceError as error:
            raise SourceError(f"line {number} ({row['name']}): {error}") from None
        # File order is registry order; keeping it sorted makes duplicates and misplaced
        # rows visible here rather than as a silent change in which prefix wins.
        if previous is not None and entry["name"].encode() <= previous.encode():
            raise SourceError(f"line {number}: {entry['name']!r} is not after {previous!r}")
        previous = entry["name"]
        providers.append(entry)
        if is_complex:
            complex_names.append(entry["name"])
    return {"complex_providers": complex_names, "providers": providers}


def render(registry):
    return json.dumps(registry, indent=2, sort_keys=True, ensure_ascii=False) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description="Generate providers.json from its source table.")
    parser.add_argument("--source", type=pathlib.Path, default=DEFAULT_SOURCE)
    parser.add_argument("--output", type=pathlib.Path, default=DEFAULT_OUTPUT)
    args = parser.parse_args(argv)
    try:
        text = render(build_registry(args.source))
    except (SourceError, OSError, UnicodeDecodeError) as error:
        print(f"providers.py: {args.source}: {error}", file=sys.stderr)
        return 1
    args.output.write_bytes(text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
