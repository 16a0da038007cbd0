"""The registry functions: all_providers, complex_provider_names, register/unregister_custom_provider."""

import pytest

import drova_llm._internal_bindings as m


def test_all_providers_copies_the_registry():
    providers = m.all_providers()
    assert len(providers) == 142 and all(type(p) is m.ProviderConfig for p in providers)
    again = m.all_providers()
    assert [p.name for p in again] == [p.name for p in providers] and again[0] is not providers[0]
    assert m.all_providers.__text_signature__ == "()"
    with_mappings = [p for p in providers if p.param_mappings]
    assert with_mappings and all(isinstance(v, str) for v in with_mappings[0].param_mappings.values())
    assert all(p.auth is None or type(p.auth.auth_type) is m.AuthType for p in providers)


def test_complex_provider_names():
    names = m.complex_provider_names()
    assert len(names) == 43 == len(set(names))
    assert set(names) <= {p.name for p in m.all_providers()}


def config(name, prefixes, base_url="https://c.example/v1"):
    return m.CustomProviderConfig(name, base_url, m.AuthHeaderFormat("Bearer"), prefixes)


@pytest.mark.parametrize(
    "made,message",
    [
        (config("   ", ["x-"]), "bad request: custom provider name must not be empty or whitespace-only"),
        (config("", []), "bad request: custom provider name must not be empty or whitespace-only"),
        (config("c", ["x-"], " "), "bad request: custom provider base_url must not be empty or whitespace-only"),
        (config("c", []), "bad request: custom provider must have at least one model prefix"),
        (config("c", ["my-", ""]), "bad request: custom provider model prefix must not be empty (would match all models)"),
    ],
)
def test_register_custom_provider_refusals(made, message):
    with pytest.raises(RuntimeError) as raised:
        m.register_custom_provider(made)
    assert raised.value.args == (message,)


def test_register_and_unregister_custom_provider():
    name = "test-functions-provider"
    assert m.unregister_custom_provider(name) is False
    assert m.register_custom_provider(config=config(name, [" "])) is None
    assert m.register_custom_provider(config(name, ["tfp-"])) is None
    assert m.unregister_custom_provider(" " + name) is False
    assert m.unregister_custom_provider(name=name) is True
    assert m.unregister_custom_provider(name) is False
    with pytest.raises(TypeError, match="config"):
        m.register_custom_provider("not a config")
    with pytest.raises(TypeError, match="name"):
        m.unregister_custom_provider(1)
