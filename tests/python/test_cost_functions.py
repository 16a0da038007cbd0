"""`completion_cost` and `completion_cost_with_cache`, recomputed from data/pricing.json.

Python floats are IEEE doubles, so the reference below, written in the same
order of operations, must agree with the module to the last bit.
"""

import json
import pathlib

import pytest

import drova_llm._internal_bindings as m

ROOT = pathlib.Path(__file__).resolve().parents[2]
PRICES = json.loads((ROOT / "data" / "pricing.json").read_text(encoding="utf-8"))["models"]


def lookup(model):
    """The model's entry, else that of the text cut before its last '-' or '.', and so on."""
    candidate = model
    while candidate not in PRICES:
        cut = max(candidate.rfind("-"), candidate.rfind("."))
        if cut < 0:
            return None
        candidate = candidate[:cut]
    return PRICES[candidate]


def reference_cost(model, prompt, cached, completion):
    prices = lookup(model)
    if prices is None:
        return None
    c = min(prompt, cached)
    u = prompt - c
    r_in = prices["input_cost_per_token"]
    r_cache = prices.get("cache_read_input_token_cost", r_in)
    r_out = prices["output_cost_per_token"]
    return (r_in * float(u) + r_cache * float(c)) + r_out * float(completion)


TOKENS = [
    (0, 0, 0),
    (1, 0, 1),
    (1000, 300, 500),
    (300, 1000, 7),               # more cached than prompt tokens: all prompt tokens at the cache rate
    (123_456_789, 98_765, 4_321),
    (2**53 + 1, 2**53 - 1, 2**63 + 12345),  # beyond 2^53 the counts round to the nearest double
    (2**64 - 1, 2**64 - 1, 2**64 - 1),
]


def test_every_table_entry_is_priced_as_the_table_says():
    assert len(PRICES) > 1000 and {"gpt-4o", "gpt-4o-mini", "gpt-4o-2024-08-06"} <= PRICES.keys()
    for model in PRICES:
        for prompt, cached, completion in TOKENS:
            with_cache = m.completion_cost_with_cache(model, prompt, cached, completion)
            assert with_cache == reference_cost(model, prompt, cached, completion), (model, prompt, cached)
            assert type(with_cache) is float
            assert m.completion_cost(model, prompt, completion) == reference_cost(model, prompt, 0, completion)


def test_a_model_without_a_cache_read_price_bills_cached_tokens_at_the_input_rate():
    model = next(k for k, v in PRICES.items() if "cache_read_input_token_cost" not in v)
    r_in, r_out = PRICES[model]["input_cost_per_token"], PRICES[model]["output_cost_per_token"]
    assert m.completion_cost_with_cache(model, 1000, 400, 10) == (r_in * 600.0 + r_in * 400.0) + r_out * 10.0
    assert m.completion_cost_with_cache(model, 1000, 5000, 10) == r_in * 1000.0 + r_out * 10.0


def test_unknown_ids_fall_back_to_shorter_ids_cut_at_dashes_and_dots():
    def cost(model):
        return m.completion_cost_with_cache(model, 1000, 200, 500)

    # Each cut-down candidate is tried in turn and the first one held wins.
    assert cost("gpt-4o-mini-2099-01-01") == cost("gpt-4o-mini") != cost("gpt-4o")
    assert cost("gpt-4o-2099-01-01") == cost("gpt-4o")
    assert cost("gpt-4o.preview") == cost("gpt-4o")
    assert cost("gpt-4o-mini.v2-x") == cost("gpt-4o-mini")
    synthetic = [k + s for k in list(PRICES)[::37] for s in ("-2099-01-01", ".9", "-x.y-z")]
    for model in synthetic:
        assert cost(model) == reference_cost(model, 1000, 200, 500), model


@pytest.mark.parametrize("model", ["acme/gpt-4o", "no-such-model-anywhere", "", "-", "gpt"])
def test_unpriced_models_give_none_even_with_zero_tokens(model):
    assert lookup(model) is None
    assert m.completion_cost(model, 0, 0) is None
    assert m.completion_cost_with_cache(model, 0, 0, 0) is None
    assert m.completion_cost_with_cache(model, 10, 5, 1) is None


def test_a_priced_model_with_zero_tokens_costs_nothing():
    assert m.completion_cost("gpt-4o", 0, 0) == 0.0
    assert m.completion_cost_with_cache("gpt-4o", 0, 100, 0) == 0.0


class Index:
    def __index__(self):
        return 7


def test_token_counts_take_ints_bools_and_index_objects():
    r = PRICES["gpt-4o"]
    assert m.completion_cost("gpt-4o", True, False) == r["input_cost_per_token"] * 1.0
    assert m.completion_cost("gpt-4o", Index(), 0) == r["input_cost_per_token"] * 7.0
    assert m.completion_cost(completion_tokens=3, model="gpt-4o", prompt_tokens=2) == reference_cost(
        "gpt-4o", 2, 0, 3)
    assert m.completion_cost_with_cache("gpt-4o", prompt_tokens=9, cached_tokens=4, completion_tokens=1) == (
        reference_cost("gpt-4o", 9, 4, 1))


ARGUMENT_ERRORS = [
    # (arguments, exception, message or None for the interpreter's own)
    (("gpt-4o", -1, 0), OverflowError, None),
    (("gpt-4o", 0, 2**64), OverflowError, None),
    (("gpt-4o", 2.0, 0), TypeError, "argument 'prompt_tokens': 'float' object cannot be interpreted as an integer"),
    (("gpt-4o", 0, "5"), TypeError, "argument 'completion_tokens': "),
    (("gpt-4o", 0, None), TypeError, "argument 'completion_tokens': "),
    ((None, 0, 0), TypeError, "argument 'model': 'None' is not an instance of 'str'"),
    ((b"gpt-4o", 0, 0), TypeError, "argument 'model': 'bytes' object is not an instance of 'str'"),
    (("\udc80", 0, 0), UnicodeEncodeError, None),
    ((1, -1, 2.0), TypeError, "argument 'model': "),  # the first failing parameter is reported
    (("gpt-4o", 2.0, -1), TypeError, "argument 'prompt_tokens': "),
    (("gpt-4o", 1), TypeError, "missing 1 required positional argument: 'completion_tokens'"),
    (("gpt-4o", 1, 2, 3), TypeError, "takes 3 positional arguments but 4 were given"),
]


@pytest.mark.parametrize("args, error, message", ARGUMENT_ERRORS)
def test_argument_errors_of_completion_cost(args, error, message):
    with pytest.raises(error) as info:
        m.completion_cost(*args)
    assert type(info.value) is error
    if message:
        assert message in str(info.value)
    if error is OverflowError:
        assert "prompt_tokens" not in str(info.value) and "completion_tokens" not in str(info.value)


@pytest.mark.parametrize("position, name", [(1, "prompt_tokens"), (2, "cached_tokens"), (3, "completion_tokens")])
def test_argument_errors_of_completion_cost_with_cache_name_the_parameter(position, name):
    for bad, error in ((-1, OverflowError), (2.0, TypeError), ("1", TypeError)):
        args = ["gpt-4o", 1, 1, 1]
        args[position] = bad
        with pytest.raises(error) as info:
            m.completion_cost_with_cache(*args)
        assert (f"argument '{name}': " in str(info.value)) == (error is TypeError)


def test_signatures():
    assert m.completion_cost.__text_signature__ == "(model, prompt_tokens, completion_tokens)"
    assert m.completion_cost_with_cache.__text_signature__ == "(model, prompt_tokens, cached_tokens, completion_tokens)"
    assert m.completion_cost.__module__ == "_internal_bindings" and m.completion_cost.__self__ is m
