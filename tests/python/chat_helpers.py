"""Shared helpers of the chat and embedding class tests."""

import types

import drova_llm._internal_bindings as m

# The 43 classes of the chat and embedding families, in registration order.
CHAT_CLASSES = """SystemMessage UserMessage ImageUrl DocumentContent AudioContent AssistantMessage ToolMessage
    DeveloperMessage FunctionMessage ChatCompletionTool FunctionDefinition ToolCall FunctionCall SpecificToolChoice
    SpecificFunction JsonSchemaFormat Usage PromptTokensDetails ChatCompletionRequest StreamOptions
    ChatCompletionResponse Choice ChatCompletionChunk StreamChoice StreamDelta StreamToolCall StreamFunctionCall
    EmbeddingRequest EmbeddingResponse EmbeddingObject Message UserContent ContentPart ImageDetail ToolType ToolChoice
    ToolChoiceMode ResponseFormat StopSequence FinishReason ReasoningEffort EmbeddingFormat EmbeddingInput""".split()
UNIONS = {"Message", "UserContent", "ContentPart", "ToolChoice", "ResponseFormat", "StopSequence", "EmbeddingInput"}
ENUMS = {"ImageDetail", "ToolType", "ToolChoiceMode", "FinishReason", "ReasoningEffort", "EmbeddingFormat"}


def attributes(cls):
    """The read-only attribute names of a class, in declaration order."""
    return [k for k, v in vars(cls).items() if isinstance(v, types.GetSetDescriptorType)]


def read(value):
    """Every attribute of a module object, recursively, as plain Python data.

    Struct objects become {"<class>": name, attribute: value...}, union objects
    (class name, text form), enum instances stay the shared instances.
    """
    cls = type(value)
    if cls.__module__ == "builtins" and cls.__name__ in UNIONS:
        return (cls.__name__, str(value))
    if cls.__module__ == "builtins" and cls.__name__ in ENUMS:
        return value
    if isinstance(value, list):
        return [read(v) for v in value]
    if isinstance(value, dict):
        return {k: read(v) for k, v in value.items()}
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    assert cls.__module__ == "builtins" and hasattr(m, cls.__name__), f"not a module class: {cls!r}"
    out = {"<class>": cls.__name__}
    for name in attributes(cls):
        out[name] = read(getattr(value, name))
    return out


def signature(cls):
    """The text signature as the class docstring carries it."""
    return cls.__name__ + cls.__text_signature__
