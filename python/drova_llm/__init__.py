"""drova-llm: a client for the HTTP APIs of large-language-model providers."""

from drova_llm import _internal_bindings

__all__ = ["_internal_bindings"]
