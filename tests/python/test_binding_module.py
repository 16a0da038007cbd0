"""What `module_exec` registers, in which order, and nothing else."""

import importlib
import importlib.util
import sys

import pytest

import drova_llm._internal_bindings as m
from chat_helpers import CHAT_CLASSES

# Every name the module exports, in registration order; the classes and functions
# of later issues join `__all__` at their place in this list.
EXPORT_ORDER = (
    ["init_async_runtime", "SystemMessage", "UserMessage", "ImageUrl", "DocumentContent"]
    + """AudioContent AssistantMessage ToolMessage DeveloperMessage FunctionMessage ChatCompletionTool
    FunctionDefinition ToolCall FunctionCall SpecificToolChoice SpecificFunction JsonSchemaFormat Usage
    PromptTokensDetails ChatCompletionRequest StreamOptions ChatCompletionResponse Choice ChatCompletionChunk
    StreamChoice StreamDelta StreamToolCall StreamFunctionCall EmbeddingRequest EmbeddingResponse EmbeddingObject
    CreateImageRequest ImagesResponse Image CreateSpeechRequest CreateTranscriptionRequest TranscriptionResponse
    TranscriptionSegment ModerationRequest ModerationResponse ModerationResult ModerationCategories
    ModerationCategoryScores RerankRequest RerankResponse RerankResult RerankResultDocument SearchRequest
    SearchResponse SearchResult OcrRequest OcrResponse OcrPage OcrImage PageDimensions ModelsListResponse
    ModelObject CreateFileRequest FileObject FileListResponse FileListQuery DeleteResponse CreateBatchRequest
    BatchObject BatchRequestCounts BatchListResponse BatchListQuery CreateResponseRequest ResponseTool
    ResponseObject ResponseOutputItem ResponseUsage DefaultClient CustomProviderConfig ProviderConfig AuthConfig
    BudgetConfig CacheConfig RateLimitConfig Message UserContent ContentPart ImageDetail ToolType ToolChoice
    ToolChoiceMode ResponseFormat StopSequence FinishReason ReasoningEffort EmbeddingFormat EmbeddingInput
    ModerationInput RerankDocument OcrDocument FilePurpose BatchStatus AuthHeaderFormat AuthType Enforcement
    CacheBackend create_client create_client_from_json register_custom_provider unregister_custom_provider
    all_providers complex_provider_names completion_cost completion_cost_with_cache count_tokens
    count_request_tokens ensure_crypto_provider AuthenticationError RateLimitedError BadRequestError
    ContextWindowExceededError ContentPolicyError NotFoundError ServerError ServiceUnavailableError
    DrovaLlmTimeoutError StreamingError EndpointNotSupportedError InvalidHeaderError SerializationError
    BudgetExceededError HookRejectedError InternalError DrovaLlmError DrovaLlmErrorInfo drova_llm_error_info""".split()
)

# Declared by this issue; everything else in EXPORT_ORDER comes later.
DECLARED_NOW = {"init_async_runtime", "DrovaLlmErrorInfo", "drova_llm_error_info"} | set(EXPORT_ORDER[-19:-2])

DECLARED_NOW |= set(CHAT_CLASSES)


def test_all_lists_the_registered_names_in_export_order():
    assert len(EXPORT_ORDER) == len(set(EXPORT_ORDER)) == 131
    assert isinstance(m.__all__, list)
    assert m.__all__ == [n for n in EXPORT_ORDER if n in m.__all__]
    assert DECLARED_NOW <= set(m.__all__)
    assert len(CHAT_CLASSES) == 43
    assert m.__all__[0] == "init_async_runtime"
    assert m.__all__[-4:] == ["InternalError", "DrovaLlmError", "DrovaLlmErrorInfo", "drova_llm_error_info"]
    assert "ChatStreamIterator" not in m.__all__


def test_the_module_has_no_attribute_beyond_its_exports():
    standard = {"__all__", "__doc__", "__file__", "__loader__", "__name__", "__package__", "__spec__"}
    assert set(vars(m)) == standard | set(m.__all__)
    assert m.__doc__ == ""


def test_functions_are_bound_to_the_module_and_carry_text_signatures():
    fn = m.init_async_runtime
    assert fn.__self__ is m and fn.__module__ == "_internal_bindings"
    assert fn.__text_signature__ == "()" and fn.__doc__ is None
    assert fn() is None
    try:
        fn(1)
    except TypeError:
        pass
    else:
        raise AssertionError("init_async_runtime accepted an argument")


def test_importing_again_registers_the_same_class_objects():
    old = m
    del sys.modules["drova_llm._internal_bindings"]
    try:
        new = importlib.import_module("drova_llm._internal_bindings")
        assert new is not old and new.__all__ is not old.__all__ and new.__all__ == old.__all__
        for name in ("DrovaLlmErrorInfo", "AuthenticationError", "DrovaLlmError"):
            assert getattr(new, name) is getattr(old, name)
    finally:
        sys.modules["drova_llm._internal_bindings"] = old


def test_registration_appends_to_an_existing_all_and_refuses_one_that_is_not_a_list():
    spec = importlib.util.find_spec("drova_llm._internal_bindings")
    fresh = importlib.util.module_from_spec(spec)
    fresh.__all__ = ["earlier"]
    spec.loader.exec_module(fresh)
    assert fresh.__all__ == ["earlier"] + m.__all__
    broken = importlib.util.module_from_spec(spec)
    broken.__all__ = ("earlier",)
    with pytest.raises(TypeError, match=r"^'tuple' object cannot be converted to 'list'$"):
        spec.loader.exec_module(broken)
