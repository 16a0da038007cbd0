"""The configuration records: CacheConfig, BudgetConfig, RateLimitConfig, ProviderConfig, AuthConfig,
CustomProviderConfig."""

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import signature


def test_config_signatures():
    assert signature(m.CacheConfig) == "CacheConfig(max_entries=..., ttl=None, backend=...)"
    assert signature(m.BudgetConfig) == "BudgetConfig(model_limits=..., enforcement=..., global_limit=None)"
    assert signature(m.RateLimitConfig) == "RateLimitConfig(window=None, rpm=None, tpm=None)"
    assert signature(m.ProviderConfig) == (
        "ProviderConfig(name, display_name=None, base_url=None, auth=None, endpoints=None, model_prefixes=None, "
        "param_mappings=None)")
    assert signature(m.AuthConfig) == "AuthConfig(type, env_var=None)"
    assert signature(m.CustomProviderConfig) == "CustomProviderConfig(name, base_url, auth_header, model_prefixes)"
    assert m.BudgetConfig.model_limits.__doc__ == (
        "Per-model spending limits in USD.  Models not listed here are only\nconstrained by `global_limit`.")


def test_policy_constructors_and_defaults():
    cache, preset = m.CacheConfig(), m.CacheConfig.default()
    assert (cache.max_entries, cache.ttl, cache.backend.type) == (256, None, "memory")
    assert (preset.max_entries, preset.ttl, str(preset.backend)) == (256, 300000, '{"type":"memory"}')
    assert m.CacheConfig.default() is not preset
    for budget in [m.BudgetConfig(), m.BudgetConfig.default()]:
        assert (budget.global_limit, budget.model_limits) == (None, {}) and budget.enforcement is m.Enforcement.HARD
    budget = m.BudgetConfig({"gpt": 1}, m.Enforcement.SOFT, 2)
    assert budget.model_limits == {"gpt": 1.0} and budget.enforcement is m.Enforcement.SOFT and budget.global_limit == 2.0
    assert budget.model_limits is not budget.model_limits
    limits = m.RateLimitConfig(1000, 10, 20)
    assert (limits.window, limits.rpm, limits.tpm) == (1000, 10, 20)
    assert (m.RateLimitConfig().window, m.RateLimitConfig.default().window, m.RateLimitConfig.default().rpm) == (
        None, 60000, None)
    backend = m.CacheBackend({"type": "open_dal", "scheme": "fs", "config": {"root": "/x"}})
    assert m.CacheConfig(1, 2, backend).backend.open_dal["config"] == {"root": "/x"}


def test_registry_constructors():
    auth = m.AuthConfig(m.AuthType.API_KEY, "KEY_VAR")
    assert auth.auth_type is m.AuthType.API_KEY and auth.env_var == "KEY_VAR"
    provider = m.ProviderConfig("p", "P", "https://p.example", auth, ("chat",), ["p-"], {"a": "b"})
    assert provider.auth.auth_type is m.AuthType.API_KEY and provider.auth is not provider.auth
    assert (provider.endpoints, provider.model_prefixes, provider.param_mappings) == (["chat"], ["p-"], {"a": "b"})
    assert m.ProviderConfig("p").param_mappings is None and m.ProviderConfig("p", param_mappings={}).param_mappings == {}
    custom = m.CustomProviderConfig("c", "https://c.example/v1", m.AuthHeaderFormat({"ApiKey": "x-key"}), ("c-",))
    assert custom.auth_header.api_key == {"ApiKey": "x-key"} and custom.model_prefixes == ["c-"]


@pytest.mark.parametrize(
    "make,error,message",
    [
        (lambda: m.CacheConfig(backend=None), TypeError, r"^argument 'backend': "),
        (lambda: m.CacheConfig(max_entries=-1), OverflowError, r""),
        (lambda: m.BudgetConfig(enforcement="Hard"), TypeError, r"^argument 'enforcement': .*Enforcement"),
        (lambda: m.BudgetConfig(model_limits={"a": "x"}), TypeError, r"^argument 'model_limits': "),
        (lambda: m.BudgetConfig(model_limits={1: 1.0}), TypeError, r"^argument 'model_limits': "),
        (lambda: m.RateLimitConfig(rpm=-1), OverflowError, r""),
        (lambda: m.AuthConfig(0), TypeError, r"^argument 'type': .*AuthType"),
        (lambda: m.AuthConfig(), TypeError, r"missing 1 required positional argument: 'type'"),
        (lambda: m.ProviderConfig(None), TypeError, r"^argument 'name': "),
        (lambda: m.ProviderConfig("p", endpoints="chat"), TypeError, r"^argument 'endpoints': "),
        (lambda: m.ProviderConfig("p", param_mappings={"a": 1}), TypeError, r"^argument 'param_mappings': "),
        (lambda: m.CustomProviderConfig("c", "u", "Bearer", []), TypeError, r"^argument 'auth_header': "),
        (lambda: m.CustomProviderConfig("c", "u", m.AuthHeaderFormat("None"), None), TypeError,
         r"^argument 'model_prefixes': "),
    ],
)
def test_config_constructor_errors(make, error, message):
    with pytest.raises(error, match=message):
        make()


def test_config_from_json():
    cache = m.CacheConfig.from_json('{"max_entries":5,"backend":{"type":"memory"}}')
    assert (cache.max_entries, cache.ttl, cache.backend.type) == (5, None, "memory")
    budget = m.BudgetConfig.from_json('{"model_limits":{"a":1,"a":2.5},"enforcement":"Soft","global_limit":null}')
    assert budget.model_limits == {"a": 2.5} and budget.enforcement is m.Enforcement.SOFT and budget.global_limit is None
    limits = m.RateLimitConfig.from_json('{"window":null}')
    assert (limits.window, limits.rpm, limits.tpm) == (None, None, None)
    provider = m.ProviderConfig.from_json('{"name":"p","auth":{"type":"api-key","env_var":"K"},"endpoints":["chat"]}')
    assert provider.auth.auth_type is m.AuthType.API_KEY and provider.endpoints == ["chat"]
    assert m.AuthConfig.from_json('["none",null]').auth_type is m.AuthType.NONE
    custom = m.CustomProviderConfig.from_json(
        '{"name":"c","base_url":"u","auth_header":{"ApiKey":"x"},"model_prefixes":["c-"]}')
    assert str(custom.auth_header) == '{"ApiKey":"x"}'


@pytest.mark.parametrize(
    "cls,text,message",
    [
        (m.CacheConfig, "{}", "missing field `max_entries`"),
        (m.CacheConfig, '{"max_entries":1}', "missing field `backend`"),
        (m.BudgetConfig, "{}", "missing field `model_limits`"),
        (m.BudgetConfig, '{"model_limits":{}}', "missing field `enforcement`"),
        (m.BudgetConfig, '{"model_limits":{},"enforcement":"soft"}', "unknown variant `soft`"),
        (m.RateLimitConfig, '{"rpm":4294967296}', "invalid value"),
        (m.AuthConfig, '{"type":"x-api-key"}', "unknown variant `x-api-key`"),
        (m.ProviderConfig, "{}", "missing field `name`"),
        (m.CustomProviderConfig, '{"name":"c","base_url":"u","auth_header":"ApiKey","model_prefixes":[]}',
         "invalid type"),
    ],
)
def test_config_from_json_errors(cls, text, message):
    with pytest.raises(ValueError) as raised:
        cls.from_json(text)
    assert message in raised.value.args[0] and " at line " in raised.value.args[0]
