"""data/providers.json: the shape the core's registry loader reads, and that it is exactly
what data/scripts/providers.py makes of its source table."""

import json
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
REGISTRY = ROOT / "data" / "providers.json"
SCRIPT = ROOT / "data" / "scripts" / "providers.py"
SOURCE = ROOT / "data" / "scripts" / "providers_source.tsv"

ENTRY_KEYS = {"name", "display_name", "base_url", "auth", "endpoints", "model_prefixes",
              "param_mappings"}
AUTH_TYPES = {"bearer", "api-key", "none", "unknown"}
# Models that detection settles before it reaches the registry; a registry prefix that
# overlaps one of these would be dead or would steal part of another provider's models.
BUILT_IN_PREFIXES = ["gpt-", "o1-", "o3-", "o4-", "dall-e-", "tts-", "whisper-",
                     "text-embedding-", "chatgpt-", "openai/", "claude-", "anthropic/", "azure/",
                     "gemini/", "google_ai/", "vertex_ai/", "cohere/", "command-", "bedrock/",
                     "mistral-", "codestral-", "pixtral-", "mistral/", "github_copilot/"]


def reject_duplicate_keys(pairs):
    keys = [key for key, _ in pairs]
    duplicates = sorted({key for key in keys if keys.count(key) > 1})
    assert not duplicates, f"duplicate keys {duplicates}"
    return dict(pairs)


@pytest.fixture(scope="module")
def registry():
    text = REGISTRY.read_bytes().decode("utf-8")
    return json.loads(text, object_pairs_hook=reject_duplicate_keys)


@pytest.fixture(scope="module")
def served(registry):
    """Entries detection may turn into a provider: everything not named complex."""
    complex_names = set(registry["complex_providers"])
    return [entry for entry in registry["providers"] if entry["name"] not in complex_names]


def test_document_holds_142_entries_and_43_complex_names(registry):
    assert set(registry) == {"providers", "complex_providers"}
    names = [entry["name"] for entry in registry["providers"]]
    assert len(names) == 142
    assert len(set(names)) == len(names)
    complex_names = registry["complex_providers"]
    assert len(complex_names) == 43
    assert len(set(complex_names)) == len(complex_names)
    assert set(complex_names) <= set(names)
    # Registry order is the ASCII order of names; only the prefix step depends on it.
    assert names == sorted(names, key=str.encode)


def test_every_entry_decodes_as_a_provider_config(registry):
    for entry in registry["providers"]:
        where = entry.get("name", entry)
        assert isinstance(entry, dict), where
        assert set(entry) <= ENTRY_KEYS, f"{where}: unknown keys {set(entry) - ENTRY_KEYS}"
        assert isinstance(entry.get("name"), str) and entry["name"], where
        for key in ("display_name", "base_url"):
            assert isinstance(entry.get(key, ""), str), f"{where}: {key}"
        for key in ("endpoints", "model_prefixes"):
            values = entry.get(key, [])
            assert isinstance(values, list) and all(isinstance(v, str) for v in values), where
        mappings = entry.get("param_mappings", {})
        assert isinstance(mappings, dict), where
        assert all(isinstance(v, str) for v in mappings.values()), where
        auth = entry.get("auth")
        if auth is not None:
            assert isinstance(auth, dict) and set(auth) <= {"type", "env_var"}, where
            assert auth.get("type") in AUTH_TYPES, where
            assert isinstance(auth.get("env_var", ""), str), where


def test_urls_and_prefixes_are_usable_as_written(registry, served):
    for entry in registry["providers"]:
        where = entry["name"]
        assert not entry.get("base_url", "").endswith("/"), where
        for prefix in entry.get("model_prefixes", []):
            assert prefix and not prefix.endswith("/"), f"{where}: {prefix!r}"
        assert entry.get("param_mappings", {"max_completion_tokens": "max_tokens"}) == {
            "max_completion_tokens": "max_tokens"}, where
    for entry in served:
        where = entry["name"]
        assert re.fullmatch(r"https?://[^/{}\s]+(/[^{}\s]*)?", entry.get("base_url", "")), where
        auth = entry["auth"]
        assert auth["type"] in {"bearer", "none"}, where
        if auth["type"] == "bearer":
            assert re.fullmatch(r"[A-Z][A-Z0-9_]*", auth.get("env_var", "")), where
        else:
            assert "env_var" not in auth, where


def test_no_prefix_overlaps_another_providers_or_a_built_in_one(served):
    owners = [(prefix, entry["name"]) for entry in served
              for prefix in entry.get("model_prefixes", [])]
    owners += [(prefix, "built-in") for prefix in BUILT_IN_PREFIXES]
    clashes = [(a, b) for i, a in enumerate(owners) for b in owners[i + 1:]
               if a[1] != b[1] and (a[0].startswith(b[0]) or b[0].startswith(a[0]))]
    assert not clashes


def test_regenerating_reproduces_the_committed_file(tmp_path):
    out = tmp_path / "providers.json"
    subprocess.run([sys.executable, str(SCRIPT), "--output", str(out)], check=True, timeout=60)
    assert out.read_bytes() == REGISTRY.read_bytes(), \
        "data/providers.json is stale: run data/scripts/providers.py"


FIRST_ROW = "ai21\tno\tAI21 Labs\thttps://api.ai21.com/studio/v1\tbearer\tAI21_API_KEY\tchat" \
            "\tjamba-\tyes\tconfirmed\thttps://docs.ai21.com/"


@pytest.mark.parametrize("bad_row, message", [
    (FIRST_ROW.replace("studio/v1", "studio/v1/"), "ends in '/'"),
    (FIRST_ROW.replace("jamba-", "jamba/"), "ends in '/'"),
    (FIRST_ROW.replace("\tchat\t", "\tchat,completions\t"), "bad endpoints"),
    (FIRST_ROW.replace("AI21_API_KEY", "-"), "needs an env_var"),
    (FIRST_ROW.replace("\tbearer\t", "\tx-api-key\t"), "bearer or none"),
    (FIRST_ROW.replace("api.ai21.com/studio", "{host}/studio"), "placeholders"),
    (FIRST_ROW.replace("\tyes\t", "\tmaybe\t"), "yes or no"),
    (FIRST_ROW + "\textra", "12 fields"),
    (FIRST_ROW + "\n" + FIRST_ROW, "is not after"),
])
def test_script_rejects_rows_the_client_could_not_use(tmp_path, bad_row, message):
    header = SOURCE.read_text(encoding="utf-8").split("\nai21\t")[0]
    source = tmp_path / "source.tsv"
    source.write_text(header + "\n" + bad_row + "\n", encoding="utf-8")
    out = tmp_path / "out.json"
    result = subprocess.run([sys.executable, str(SCRIPT), "--source", str(source),
                             "--output", str(out)], capture_output=True, text=True, timeout=60)
    assert result.returncode == 1
    assert message in result.stderr and "line " in result.stderr
    assert not out.exists()
