"""The 17 exception classes, the mapping of LlmError onto them, and drova_llm_error_info."""

import os
import pathlib
import sys

import pytest

import drova_llm._internal_bindings as m

PILOT_DIR = pathlib.Path(os.environ.get("DROVA_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build" / "dev")) / "tests" / "python"
sys.path.insert(0, str(PILOT_DIR))
import _drova_pilot as pilot  # noqa: E402

CLASS_NAMES = [
    "AuthenticationError", "RateLimitedError", "BadRequestError", "ContextWindowExceededError",
    "ContentPolicyError", "NotFoundError", "ServerError", "ServiceUnavailableError", "DrovaLlmTimeoutError",
    "StreamingError", "EndpointNotSupportedError", "InvalidHeaderError", "SerializationError",
    "BudgetExceededError", "HookRejectedError", "InternalError", "DrovaLlmError",
]


def test_classes_derive_directly_from_exception_and_add_nothing():
    for name in CLASS_NAMES:
        cls = getattr(m, name)
        assert cls.__name__ == cls.__qualname__ == name
        assert cls.__module__ == "_internal_bindings"
        assert cls.__bases__ == (Exception,)
        assert cls.__doc__ is None
        assert set(vars(cls)) <= {"__module__", "__doc__", "__weakref__", "__dict__"}
    classes = [getattr(m, n) for n in CLASS_NAMES]
    assert len(set(classes)) == 17
    assert not any(issubclass(c, m.DrovaLlmError) for c in classes if c is not m.DrovaLlmError)


def test_a_handler_for_drova_llm_error_catches_only_network_failures():
    with pytest.raises(m.AuthenticationError):
        try:
            raise m.AuthenticationError("m", 401, False, "Authentication")
        except m.DrovaLlmError:
            pytest.fail("DrovaLlmError caught an AuthenticationError")


# kind (ErrorKind order), status given to the error, class, args the exception carries
MAPPING = [
    (0, 401, "AuthenticationError", ("authentication failed: m", 401, False, "Authentication")),
    (0, 403, "AuthenticationError", ("authentication failed: m", 403, False, "Authentication")),
    (1, 0, "RateLimitedError", ("rate limited: m", 429, True, "RateLimited")),
    (2, 422, "BadRequestError", ("bad request: m", 422, False, "BadRequest")),
    (3, 422, "ContextWindowExceededError", ("context window exceeded: m", 400, False, "ContextWindowExceeded")),
    (4, 0, "ContentPolicyError", ("content policy violation: m", 400, False, "ContentPolicy")),
    (5, 0, "NotFoundError", ("not found: m", 404, False, "NotFound")),
    (6, 502, "ServerError", ("server error: m", 502, True, "ServerError")),
    (6, 600, "ServerError", ("server error: m", 600, True, "ServerError")),
    (7, 503, "ServiceUnavailableError", ("service unavailable: m", 503, True, "ServiceUnavailable")),
    (8, 0, "DrovaLlmTimeoutError", ("request timeout", 408, True, "Timeout")),
    (9, 0, "DrovaLlmError", ("error sending request", 0, True, "Network")),
    (10, 0, "StreamingError", ("streaming error: m", 0, False, "Streaming")),
    (11, 0, "EndpointNotSupportedError", ("provider m does not support chat", 400, False, "EndpointNotSupported")),
    (12, 0, "InvalidHeaderError", ('invalid header "m": contains a newline', 400, False, "InvalidHeader")),
    (13, 0, "SerializationError", ("serialization error: m at line 3 column 14", 0, False, "Serialization")),
    (14, 0, "BudgetExceededError", ("budget exceeded: m", 0, False, "BudgetExceeded")),
    (15, 0, "HookRejectedError", ("hook rejected: m", 0, False, "HookRejected")),
    (16, 0, "InternalError", ("internal error: m", 0, False, "InternalError")),
]


@pytest.mark.parametrize("kind, status, cls_name, args", MAPPING, ids=[f"{r[2]}-{r[1]}" for r in MAPPING])
def test_each_error_kind_maps_to_its_class_and_four_arguments(kind, status, cls_name, args):
    with pytest.raises(Exception) as info:
        pilot.raise_llm_error(kind, "m", status)
    error = info.value
    assert type(error).__name__ == cls_name and type(error).__module__ == "_internal_bindings"
    assert error.args == args
    assert [type(a) for a in error.args] == [str, int, bool, str]
    assert str(error) == str(error.args)
    info_record = m.drova_llm_error_info(error)
    assert (info_record.status_code, info_record.is_transient, info_record.error_type) == args[1:]


def test_the_same_kind_always_raises_the_same_class_object():
    classes = pilot.exception_classes()
    assert [c.__name__ for c in classes] == CLASS_NAMES
    for kind, cls_name in ((1, "RateLimitedError"), (9, "DrovaLlmError")):
        raised = []
        for _ in range(2):
            try:
                pilot.raise_llm_error(kind, "m", 0)
            except Exception as e:  # noqa: BLE001
                raised.append(type(e))
        assert raised[0] is raised[1] is classes[CLASS_NAMES.index(cls_name)]


@pytest.mark.parametrize("err, expected", [
    (m.RateLimitedError("rate limited: x", 429, True, "RateLimited"), (429, True, "RateLimited")),
    (Exception("one"), (0, False, "")),
    (Exception("text", 404), (404, False, "")),
    (Exception("text", -1, 1, 5), (0, False, "")),
    (Exception("text", 70000, True, "t"), (0, True, "t")),
    (Exception("text", 65535, False, "t"), (65535, False, "t")),
    (Exception("text", True, True, "t"), (1, True, "t")),
    (Exception("text", 2**80, "True", "\ud800"), (0, False, "")),
    (type("E", (), {"args": [None, 500, True, "ServerError"]})(), (500, True, "ServerError")),
    (type("E", (), {"args": {1: 7, 2: True, 3: "mapped"}})(), (7, True, "mapped")),
    (5, (0, False, "")),
    ((1, 2, 3, 4), (0, False, "")),
    (type("E", (), {"args": property(lambda self: 1 / 0)})(), (0, False, "")),
])
def test_error_info_reads_what_it_can_and_defaults_the_rest(err, expected):
    record = m.drova_llm_error_info(err)
    assert type(record) is m.DrovaLlmErrorInfo
    assert (record.status_code, record.is_transient, record.error_type) == expected


def test_error_info_class_and_function_declarations():
    cls, fn = m.DrovaLlmErrorInfo, m.drova_llm_error_info
    assert cls.__module__ == "builtins" and cls.__qualname__ == "DrovaLlmErrorInfo" and cls.__doc__ is None
    assert cls.status_code.__doc__ == "HTTP status code for this error (0 means no associated status)."
    assert cls.is_transient.__doc__ == "Returns `true` if the error is transient and a retry may succeed."
    assert cls.error_type.__doc__ == "Machine-readable error category string for matching and logging."
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    record = fn(err=Exception("m", 1, True, "x"))
    for name in ("status_code", "is_transient", "error_type", "other"):
        with pytest.raises(AttributeError):
            setattr(record, name, 0)
    assert fn.__text_signature__ == "(err)"
    assert fn.__doc__ == (
        "Build a `DrovaLlmErrorInfo` from any exception raised by the `DrovaLlmError` hierarchy.\n\n"
        "The converter stores `(message, status_code, is_transient, error_type)` in the\n"
        "exception args tuple; this function extracts those values at indices 1\u20133.")
    with pytest.raises(TypeError, match=r"^drova_llm_error_info\(\) missing 1 required positional argument: 'err'$"):
        fn()
    with pytest.raises(TypeError, match=r"^drova_llm_error_info\(\) takes 1 positional arguments but 2 were given$"):
        fn(1, 2)
