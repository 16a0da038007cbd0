"""The binding layer's class frame, exercised through the pilot extension `_drova_pilot`.

The pilot declares one record with a field of every kind (`PilotEverything`), a
record with bare required parameters and `from_json` (`PilotCall`), one with
`default()` (`PilotLimits`), two enumerations and three unions (tagged `PilotPart`,
untagged `PilotStop`, typed `PilotChoice`) on the same frame the module's classes use.
"""

import copy
import ctypes
import gc
import json
import os
import pathlib
import pickle
import subprocess
import sys
import textwrap
import tracemalloc
import weakref

import pytest

PILOT_DIR = pathlib.Path(os.environ.get("DROVA_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build" / "dev")) / "tests" / "python"
sys.path.insert(0, str(PILOT_DIR))
import _drova_pilot as p  # noqa: E402

Call, Everything, Limits = p.PilotCall, p.PilotEverything, p.PilotLimits
Shade, Kind = p.PilotShade, p.PilotKind
Part, Stop, Choice = p.PilotPart, p.PilotStop, p.PilotChoice
ALL_CLASSES = [Shade, Kind, Call, Limits, Part, Stop, Choice, Everything]


def compact(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def run_python(code, python=sys.executable, env_extra=None):
    env = dict(os.environ, PYTHONPATH=str(PILOT_DIR), **(env_extra or {}))
    return subprocess.run([python, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True, timeout=120)


# --- declarations -----------------------------------------------------------------


def test_classes_are_builtins_heap_types_with_text_signatures():
    for cls in ALL_CLASSES:
        assert cls.__module__ == "builtins"
        assert cls.__name__ == cls.__qualname__
        assert cls.__bases__ == (object,)
    assert Call.__text_signature__ == "(name, arguments)"
    assert Limits.__text_signature__ == "(limit=..., shade=...)"
    assert Part.__text_signature__ == Stop.__text_signature__ == "(value)"
    assert Everything.__text_signature__.startswith("(text=..., maybe_text=None, small=..., maybe_small=None, seed=None,")
    assert "type=..., call=..., maybe_call=None" in Everything.__text_signature__
    for cls in (Call, Limits, Part, Everything):
        assert cls.__doc__ == ""
    for cls in (Shade, Kind):
        assert cls.__doc__ is None and cls.__text_signature__ is None
    assert Call.from_json.__text_signature__ == "(json_str)"
    assert Limits.default.__text_signature__ == "()"
    assert not hasattr(Everything, "from_json") and not hasattr(Call, "default")


def test_getters_carry_their_field_docs_and_type_is_read_under_its_own_name():
    assert Everything.text.__doc__ == "A text."
    assert Everything.maybe_small.__doc__ is None
    assert Everything.kind_type.__doc__ == "An enum read under another name."
    assert not hasattr(Everything(), "type")
    assert Everything(type=Kind.FUNCTION).kind_type is Kind.FUNCTION
    for name in ("text", "call", "type"):
        assert getattr(Part, name).__doc__ is None


def test_a_class_may_add_methods_and_special_methods_of_its_own():
    call = Call("f", "abc")
    assert call.describe() == "f(abc)" and len(call) == 3
    assert Call.describe.__text_signature__ == "($self)"


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=lambda c: c.__name__)
def test_subclassing_is_refused(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def sample_objects():
    return [Call("a", "b"), Limits(), Everything(), Part({"type": "text", "text": "t"}), Stop("s"),
            Choice("low"), Shade.LOW, Kind.FUNCTION]


@pytest.mark.parametrize("obj", sample_objects(), ids=lambda o: type(o).__name__)
def test_instances_refuse_attributes_weakrefs_pickling_and_copying(obj):
    first_attr = {"PilotCall": "name", "PilotLimits": "limit", "PilotEverything": "text", "PilotPart": "text",
                  "PilotStop": "single", "PilotChoice": "mode"}.get(type(obj).__name__)
    if first_attr:
        with pytest.raises(AttributeError):
            setattr(obj, first_attr, None)
        with pytest.raises(AttributeError):
            delattr(obj, first_attr)
    with pytest.raises(AttributeError):
        obj.not_an_attribute = 1
    assert not hasattr(obj, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(obj)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        with pytest.raises((TypeError, pickle.PicklingError)):
            pickle.dumps(obj, protocol)
    for f in (copy.copy, copy.deepcopy):
        with pytest.raises(TypeError):
            f(obj)


def test_records_and_unions_compare_and_hash_by_identity():
    a, b = Call("n", "a"), Call("n", "a")
    assert a == a and a != b and hash(a) != hash(b)
    s, t = Stop("x"), Stop("x")
    assert s == s and s != t
    assert {a: 1}[a] == 1
    with pytest.raises(TypeError):
        a < b  # noqa: B015


def test_going_around_the_constructor_is_refused_or_harmless():
    with pytest.raises(TypeError, match="is not safe"):
        object.__new__(Call)
    with pytest.raises(TypeError):
        object.__new__(Shade)
    # A class object is mutable, so Python code can put a __new__ of its own in
    # front; the object it makes holds no value: reading or passing it is a clear
    # error, dropping it is fine.
    result = run_python("""
        import gc, _drova_pilot as p
        def around(cls, *args, **kwargs):
            return object.__new__(cls)
        for cls in (p.PilotCall, p.PilotStop, p.PilotShade):
            cls.__new__ = staticmethod(around)
        call, stop, shade = p.PilotCall(), p.PilotStop(), p.PilotShade()
        assert (p.PilotShade.LOW == shade) is False
        for use in (lambda: call.name, lambda: p.PilotCall.arguments.__get__(call), lambda: str(stop),
                    lambda: stop.multiple, lambda: p.PilotEverything(call=call), lambda: int(shade),
                    lambda: repr(shade), lambda: p.PilotEverything(shade=shade)):
            try:
                use()
            except RuntimeError as e:
                assert "was created without calling Pilot" in str(e), e
            else:
                raise AssertionError("used an unfilled object")
        del call, stop, shade; gc.collect(); print("ok")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip().endswith("ok")


def test_class_objects_accept_new_class_attributes():
    Limits.extra = 1
    try:
        assert Limits().extra == 1
    finally:
        del Limits.extra


# --- constructor binding ------------------------------------------------------------


@pytest.mark.parametrize("call, message", [
    (lambda: Call(), "PilotCall.__new__() missing 2 required positional arguments: 'name' and 'arguments'"),
    (lambda: Call("a"), "PilotCall.__new__() missing 1 required positional argument: 'arguments'"),
    (lambda: Call(arguments="b"), "PilotCall.__new__() missing 1 required positional argument: 'name'"),
    (lambda: Call("a", "b", "c"), "PilotCall.__new__() takes 2 positional arguments but 3 were given"),
    (lambda: Limits(1, Shade.LOW, 3), "PilotLimits.__new__() takes from 0 to 2 positional arguments but 3 were given"),
    (lambda: Stop("a", "b"), "PilotStop.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: Call("a", name="b"), "PilotCall.__new__() got multiple values for argument 'name'"),
    (lambda: Call("a", "b", extra=1), "PilotCall.__new__() got an unexpected keyword argument 'extra'"),
    (lambda: Call("a", "b", **{"\udcff": 1}), "PilotCall.__new__() got an unexpected keyword argument '\udcff'"),
    (lambda: Part(), "PilotPart.__new__() missing 1 required positional argument: 'value'"),
    (lambda: Call.from_json(), "PilotCall.from_json() missing 1 required positional argument: 'json_str'"),
    (lambda: Call.from_json("{}", "{}"), "PilotCall.from_json() takes 1 positional arguments but 2 were given"),
    (lambda: Call.from_json(text="{}"), "PilotCall.from_json() got an unexpected keyword argument 'text'"),
])
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_arguments_by_position_and_by_keyword_agree():
    a, b = Call("n", "x"), Call(arguments="x", name="n")
    assert (a.name, a.arguments) == (b.name, b.arguments) == ("n", "x")
    assert Stop(value="s").single == "s" and Call.from_json(json_str='["n","x"]').name == "n"


def test_omitted_parameters_take_defaults_and_none_leaves_optional_fields_absent():
    e = Everything()
    assert (e.text, e.small, e.big, e.ratio, e.flag, e.words, e.weights, e.calls) == ("", 0, 0, 0.0, False, [], {}, [])
    assert e.shade is Shade.AUTO and e.kind_type is Kind.FUNCTION
    assert (e.call.name, e.call.arguments) == ("", "")
    assert all(getattr(e, n) is None for n in ("maybe_text", "maybe_small", "seed", "maybe_big", "maybe_ratio",
                                                "maybe_flag", "maybe_words", "pages", "labels", "maybe_shade",
                                                "maybe_call", "part", "stops"))
    f = Everything(maybe_text=None, maybe_shade=None, part=None, stops=None)
    assert f.maybe_text is None and f.maybe_shade is None and f.part is None and f.stops is None
    assert Limits().limit == 5.0 and Limits().shade is Shade.AUTO  # the class's defaults, not the record's
    d = Limits.default()
    assert (d.limit, d.shade) == (2.5, Shade.LOW) and type(d) is Limits


# --- conversions --------------------------------------------------------------------


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class Floaty:
    def __float__(self):
        return 2.5


WRONG_TYPES = [
    ("text", 5, "'int' object is not an instance of 'str'"),
    ("text", None, "'None' is not an instance of 'str'"),
    ("text", b"x", "'bytes' object is not an instance of 'str'"),
    ("maybe_text", 1.5, "'float' object is not an instance of 'str'"),
    ("small", "1", "'str' object cannot be interpreted as an integer"),
    ("small", 1.0, "'float' object cannot be interpreted as an integer"),
    ("small", None, "'NoneType' object cannot be interpreted as an integer"),
    ("big", "1", "'str' object cannot be interpreted as an integer"),
    ("seed", 1.5, "'float' object cannot be interpreted as an integer"),
    ("ratio", "1.0", "must be real number, not str"),
    ("ratio", None, "must be real number, not NoneType"),
    ("flag", 1, "'int' object is not an instance of 'bool'"),
    ("flag", None, "'None' is not an instance of 'bool'"),
    ("maybe_flag", 0, "'int' object is not an instance of 'bool'"),
    ("words", "ab", "Can't extract `str` to `Vec`"),
    ("words", {"a": 1}, "'dict' object is not an instance of 'Sequence'"),
    ("words", {"a"}, "'set' object is not an instance of 'Sequence'"),
    ("words", iter(["a"]), "'list_iterator' object is not an instance of 'Sequence'"),
    ("words", None, "'None' is not an instance of 'Sequence'"),
    ("words", ["a", 1], "'int' object is not an instance of 'str'"),
    ("floats", [1.0, "x"], "must be real number, not str"),
    ("pages", [1, "2"], "'str' object cannot be interpreted as an integer"),
    ("weights", [("a", 1.0)], "'list' object is not an instance of 'dict'"),
    ("weights", {1: 1.0}, "'int' object is not an instance of 'str'"),
    ("weights", {"a": "x"}, "must be real number, not str"),
    ("labels", {"a": 1}, "'int' object is not an instance of 'str'"),
    ("shade", "low", "'str' object is not an instance of 'PilotShade'"),
    ("shade", 0, "'int' object is not an instance of 'PilotShade'"),
    ("shade", None, "'None' is not an instance of 'PilotShade'"),
    ("shade", Kind.FUNCTION, "'PilotKind' object is not an instance of 'PilotShade'"),
    ("type", Shade.LOW, "'PilotShade' object is not an instance of 'PilotKind'"),
    ("call", {"name": "a", "arguments": "b"}, "'dict' object is not an instance of 'PilotCall'"),
    ("call", None, "'None' is not an instance of 'PilotCall'"),
    ("maybe_call", Limits(), "'PilotLimits' object is not an instance of 'PilotCall'"),
    ("part", "text", "'str' object is not an instance of 'PilotPart'"),
    ("calls", [Call("a", "b"), 5], "'int' object is not an instance of 'PilotCall'"),
    ("stops", [Stop("a"), "b"], "'str' object is not an instance of 'PilotStop'"),
]


@pytest.mark.parametrize("name, value, reason", WRONG_TYPES, ids=[f"{n}-{type(v).__name__}" for n, v, _ in WRONG_TYPES])
def test_wrong_types_name_the_argument(name, value, reason):
    with pytest.raises(TypeError) as info:
        Everything(**{name: value})
    assert type(info.value) is TypeError
    assert str(info.value) == f"argument '{name}': {reason}"


OVERFLOWS = [
    ("small", -1, "out of range integral type conversion attempted"),
    ("small", 2**32, "out of range integral type conversion attempted"),
    ("pages", [2**32], "out of range integral type conversion attempted"),
    ("small", 2**64, None),
    ("big", -1, None),
    ("big", 2**64, None),
    ("seed", 2**63, None),
    ("seed", -(2**63) - 1, None),
]


@pytest.mark.parametrize("name, value, message", OVERFLOWS)
def test_integer_overflow_is_not_prefixed(name, value, message):
    with pytest.raises(OverflowError) as info:
        Everything(**{name: value})
    assert "argument" not in str(info.value)
    if message:
        assert str(info.value) == message


def test_integer_edges_and_index_objects_convert_exactly():
    e = Everything(small=4294967295, big=2**64 - 1, seed=-(2**63), maybe_big=0, pages=[0, 4294967295],
                   ratio=0.1, maybe_ratio=Floaty(), maybe_small=Index(7), flag=True)
    assert (e.small, e.big, e.seed, e.maybe_big, e.pages) == (4294967295, 2**64 - 1, -(2**63), 0, [0, 4294967295])
    assert e.ratio == 0.1 and e.maybe_ratio == 2.5 and e.maybe_small == 7 and e.flag is True
    assert Everything(small=True).small == 1 and Everything(ratio=3).ratio == 3.0
    assert type(Everything(ratio=3).ratio) is float and type(Everything(small=True).small) is int


def test_a_type_whose_name_cannot_be_read_is_named_by_a_stand_in():
    class Meta(type):
        def __getattribute__(cls, name):
            if name == "__qualname__":
                raise RuntimeError("no name")
            return super().__getattribute__(name)

    with pytest.raises(TypeError) as info:
        Everything(text=Meta("Odd", (), {})())
    assert str(info.value) == "argument 'text': '<failed to extract type name>' object is not an instance of 'str'"


def test_strings_copy_utf8_and_refuse_lone_surrogates():
    class S(str):
        pass

    e = Everything(text=S("h\u00e9\u0000llo \U0001f600"), words=("x", S("y")))
    assert e.text == "h\u00e9\u0000llo \U0001f600" and type(e.text) is str and e.words == ["x", "y"]
    for kwargs in ({"text": "\ud800"}, {"words": ["ok", "\udfff"]}, {"weights": {"\ud800": 1.0}}):
        with pytest.raises(UnicodeEncodeError):
            Everything(**kwargs)


def test_type_error_cause_is_taken_over_and_other_errors_pass_unchanged():
    class CausedTypeError:
        def __index__(self):
            try:
                raise KeyError("inner")
            except KeyError as inner:
                raise TypeError("no index") from inner

    class SubTypeError(TypeError):
        pass

    class RaisesSub:
        def __index__(self):
            raise SubTypeError("sub")

    class RaisesValue:
        def __index__(self):
            raise ValueError("bad value")

    with pytest.raises(TypeError) as info:
        Everything(small=CausedTypeError())
    assert str(info.value) == "argument 'small': no index"
    assert isinstance(info.value.__cause__, KeyError)
    with pytest.raises(TypeError) as info:
        Everything(call=5)
    assert info.value.__cause__ is None
    with pytest.raises(SubTypeError, match="^sub$"):
        Everything(small=RaisesSub())
    with pytest.raises(ValueError, match="^bad value$"):
        Everything(big=RaisesValue())


def test_first_failing_parameter_in_signature_order_wins():
    with pytest.raises(TypeError, match="^argument 'small'"):
        Everything(flag=1, small="x", text="ok")
    with pytest.raises(OverflowError):
        Everything(big=-1, flag=1)


def test_sequences_are_iterated_once_and_their_length_is_only_a_hint():
    class Lying:
        def __init__(self, length):
            self.length, self.reads = length, 0

        def __len__(self):
            if isinstance(self.length, Exception):
                raise self.length
            return self.length

        def __getitem__(self, i):
            self.reads += 1
            if i >= 2:
                raise IndexError(i)
            return f"w{i}"

    for length in (2**62, 0, RuntimeError("len fails")):
        seq = Lying(length)
        assert Everything(words=seq).words == ["w0", "w1"]
        assert seq.reads == 3

    class Broken:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            raise ValueError("iteration fails")

    with pytest.raises(ValueError, match="iteration fails"):
        Everything(words=Broken())
    assert Everything(calls=(Call("a", "b"),)).calls[0].name == "a"


def test_a_dict_mutated_during_conversion_is_an_error_not_a_crash():
    weights = {}

    class Mutating:
        def __init__(self, action):
            self.action = action

        def __float__(self):
            self.action(weights)
            return 1.0

    for action in (lambda d: d.clear(), lambda d: d.update({f"k{i}": 1.0 for i in range(50)}),
                   lambda d: d.pop("b", None)):
        weights.clear()
        weights.update({"a": Mutating(action), "b": 2.0, "c": 3.0})
        with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
            Everything(weights=weights)
    # Replacing values keeps the size; the conversion finishes on what it sees.
    weights.clear()
    weights.update({"a": Mutating(lambda d: d.__setitem__("b", 9.0)), "b": 2.0})
    assert Everything(weights=weights).weights == {"a": 1.0, "b": 9.0}

    class KeyStr(str):
        pass

    assert Everything(weights={KeyStr("k"): 1}).weights == {"k": 1.0}


# --- getters ------------------------------------------------------------------------


def test_every_read_builds_a_new_object_except_enum_instances():
    e = Everything(words=["a"], weights={"x": 1.5}, labels={"k": "v"}, call=Call("n", "a"),
                   calls=[Call("c", "d")], stops=[Stop("s")], part=Part({"type": "text", "text": "t"}),
                   shade=Shade.LOW, maybe_shade=Shade.HIGH, text="abc")
    for name in ("words", "weights", "labels", "call", "calls", "stops", "part"):
        assert getattr(e, name) is not getattr(e, name)
    assert e.shade is Shade.LOW is e.shade and e.maybe_shade is Shade.HIGH
    words = e.words
    words.append("b")
    e.weights["y"] = 2.0
    e.calls.clear()
    assert e.words == ["a"] and e.weights == {"x": 1.5} and [c.name for c in e.calls] == ["c"]
    assert e.call.name == "n" and type(e.call) is Call and type(e.stops[0]) is Stop
    assert str(e.part) == '{"text":"t","type":"text"}'


def test_values_made_on_the_cpp_side_read_back_exactly():
    m = p.make_everything()
    assert type(m) is Everything
    assert (m.text, m.small, m.seed, m.big, m.ratio) == ("h\u00e9llo", 4294967295, -(2**63), 2**64 - 1, 0.1)
    assert m.floats == [1.5, -0.0] and str(m.floats[1]) == "-0.0"
    assert m.pages == [1, 4294967295] and m.weights == {"x": 1.0} and m.labels == {"k": "v"}
    assert m.shade is Shade.LOW and m.flag is True
    assert [c.name for c in m.calls] == ["a", "b"]
    assert m.part.call == {"type": "call", "call": {"name": "g", "arguments": "[]"}}
    assert [s.single for s in m.stops] == ["x", None] and m.stops[1].multiple == ["y", "z"]


# --- from_json ----------------------------------------------------------------------


def test_from_json_decodes_text_and_reports_decoder_errors_as_value_error():
    assert Call.from_json(' {"arguments": "a", "name": "n", "extra": [1]} \n\t').name == "n"
    assert Call.from_json('["n", "a"]').arguments == "a"
    assert type(Call("x", "y").from_json('["n", "a"]')) is Call
    cases = [
        ("", "EOF while parsing a value at line 1 column 0"),
        ('{"name": "n"}', "missing field `arguments` at line 1 column 13"),
        ('{"name": "a", "name": "b", "arguments": "c"}', "duplicate field `name` at line 1 column 20"),
        ('["n"]', "invalid length 1, expected struct PilotCall with 2 elements at line 1 column 5"),
        ("5", "invalid type: integer `5`, expected struct PilotCall at line 1 column 1"),
        ('{"name": "n", "arguments": "a"} x', "trailing characters at line 1 column 33"),
        ('{"name": "n",\n "arguments": }', "expected value at line 2 column 15"),
    ]
    for text, message in cases:
        with pytest.raises(ValueError) as info:
            Call.from_json(text)
        assert str(info.value) == message
    with pytest.raises(TypeError, match="^argument 'json_str': 'bytes' object is not an instance of 'str'$"):
        Call.from_json(b"{}")


# --- enumerations -------------------------------------------------------------------


def test_enum_variants_are_shared_and_show_their_wire_text():
    assert [Shade.LOW, Shade.HIGH, Shade.AUTO] == [getattr(Shade, n) for n in ("LOW", "HIGH", "AUTO")]
    assert Shade.LOW is Shade.LOW and Everything(shade=Shade.HIGH).shade is Shade.HIGH
    assert [int(v) for v in (Shade.LOW, Shade.HIGH, Shade.AUTO, Kind.FUNCTION)] == [0, 1, 2, 0]
    assert [(str(v), repr(v)) for v in (Shade.HIGH, Kind.FUNCTION)] == [("high", "high"), ("function", "function")]
    assert type(Shade.LOW) is Shade and bool(Shade.LOW) is True
    assert Shade.__hash__ is None
    with pytest.raises(TypeError):
        hash(Shade.LOW)
    with pytest.raises(TypeError):
        {Shade.LOW}
    for call in (lambda: Shade(), lambda: Shade(0), lambda: Kind()):
        with pytest.raises(TypeError):
            call()


@pytest.mark.parametrize("left, right, equal", [
    (Shade.LOW, Shade.LOW, True), (Shade.LOW, Shade.HIGH, False),
    (Shade.HIGH, 1, True), (1, Shade.HIGH, True), (Shade.HIGH, True, True), (Shade.LOW, False, True),
    (Shade.HIGH, Index(1), True), (Shade.HIGH, 2, False), (Shade.HIGH, 1.0, False), (Shade.HIGH, "high", False),
    (Shade.LOW, None, False), (Shade.LOW, Kind.FUNCTION, False), (Kind.FUNCTION, 0, True),
    (Shade.LOW, 2**70, False), (Shade.LOW, -(2**70), False), (Shade.LOW, object(), False),
])
def test_enum_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)


def test_enum_ordering_is_refused():
    for a, b in ((Shade.LOW, Shade.HIGH), (Shade.LOW, 1), (1, Shade.LOW)):
        with pytest.raises(TypeError):
            a < b  # noqa: B015
        with pytest.raises(TypeError):
            a >= b  # noqa: B015


def test_enum_slots_hold_a_shared_borrow_for_the_call_only():
    seen = []

    class Probe:
        def __index__(self):
            seen.append(p.borrow_count(Shade.AUTO))
            return 2

    assert p.borrow_count(Shade.AUTO) == 0
    assert Shade.AUTO == Probe()
    assert seen == [1] and p.borrow_count(Shade.AUTO) == 0

    class Failing:
        def __index__(self):
            seen.append(p.borrow_count(Shade.AUTO))
            raise ValueError("no")

    assert (Shade.AUTO == Failing()) is False
    assert seen == [1, 1] and p.borrow_count(Shade.AUTO) == 0


# --- unions -------------------------------------------------------------------------


TEXT_FORMS = [
    (Part, {"type": "text", "text": "h\u00e9 \"q\" \\ \n\t\x01\x7f \U0001f600"}),
    (Part, {"type": "call", "call": {"name": "f", "arguments": "{\"z\": 1, \"a\": 2}"}}),
    (Stop, ["b", "a", ""]),
    (Stop, []),
    (Choice, {"arguments": "x", "name": "n"}),
]


@pytest.mark.parametrize("cls, value", TEXT_FORMS)
def test_union_text_forms_are_compact_sorted_json(cls, value):
    obj = cls(value)
    assert str(obj) == repr(obj) == compact(value)


def test_union_text_form_of_a_string_value_is_the_bare_text():
    assert str(Stop('{"a": 1}')) == repr(Stop('{"a": 1}')) == '{"a": 1}'
    assert str(Choice("auto")) == "auto"


def test_unknown_members_of_a_tagged_union_are_dropped():
    assert str(Part({"text": "t", "type": "text", "extra": [1, 2]})) == '{"text":"t","type":"text"}'


def test_union_getters_by_kind():
    text = Part({"type": "text", "text": "hi"})
    assert text.text == {"type": "text", "text": "hi"} and text.call is None and text.type == "text"
    assert text.text is not text.text
    call = Part({"type": "call", "call": {"name": "f", "arguments": "a"}})
    assert call.text is None and call.call == {"type": "call", "call": {"name": "f", "arguments": "a"}}
    assert call.type == "call"
    single, multiple = Stop("x"), Stop(("a", "b"))
    assert (single.single, single.multiple) == ("x", None)
    assert (multiple.single, multiple.multiple) == (None, ["a", "b"]) and multiple.multiple is not multiple.multiple
    mode, specific = Choice("high"), Choice({"name": "n", "arguments": "a"})
    assert mode.mode is Shade.HIGH is mode.mode and mode.specific is None
    assert specific.mode is None and type(specific.specific) is Call
    assert specific.specific is not specific.specific and specific.specific.name == "n"


@pytest.mark.parametrize("cls, value, message", [
    (Part, '{"type": "text", "text": "a"}', 'Invalid PilotPart: invalid type: string "{\\"type\\": \\"text\\", '
     '\\"text\\": \\"a\\"}", expected internally tagged enum PilotPart at line 1 column 39'),
    (Part, {"text": "a"}, "Invalid PilotPart: missing field `type` at line 1 column 13"),
    (Part, {"type": "image"}, "Invalid PilotPart: unknown variant `image`, expected `text` or `call` at line 1 column 16"),
    (Part, {"type": "call", "call": {"name": "x"}}, "Invalid PilotPart: missing field `arguments`"),
    (Stop, 5, "Invalid PilotStop: data did not match any variant of untagged enum PilotStop"),
    (Stop, ["a", 1], "Invalid PilotStop: data did not match any variant of untagged enum PilotStop"),
    (Choice, "sometimes", "Invalid PilotChoice: data did not match any variant of untagged enum PilotChoice"),
])
def test_union_decoding_failures_are_value_errors_with_the_class_prefix(cls, value, message):
    with pytest.raises(ValueError) as info:
        cls(value)
    assert str(info.value) == message


def test_union_constructor_goes_through_json_dumps():
    deep = "x"
    for _ in range(127):
        deep = [deep]
    with pytest.raises(ValueError, match="^Invalid PilotStop: data did not match"):
        Stop(deep)
    with pytest.raises(ValueError, match="^Invalid PilotStop: recursion limit exceeded"):
        Stop([deep])
    with pytest.raises(ValueError, match="^Invalid PilotStop: "):
        Stop("lone \ud800 surrogate")  # not UTF-8: read through json.dumps
    for refused in ({"a"}, Stop("x"), {"k": object()}):
        with pytest.raises(TypeError, match="is not JSON serializable"):
            Stop(refused)
    circular = []
    circular.append(circular)
    with pytest.raises(ValueError, match="Circular reference"):
        Stop(circular)


def test_the_json_module_is_looked_up_at_every_use(monkeypatch):
    class FakeJson:
        @staticmethod
        def dumps(value):
            return '"patched"'

        @staticmethod
        def loads(text):
            return ("loaded", text)

    assert Stop(["a"]).multiple == ["a"]
    monkeypatch.setitem(sys.modules, "json", FakeJson)
    assert Stop(["ignored"]).single == ("loaded", '"patched"')
    assert str(Stop(["ignored"])) == "patched"
    monkeypatch.setitem(sys.modules, "json", None)
    with pytest.raises(ImportError):
        Stop(["a"])
    assert str(Stop("plain")) == "plain"  # a str needs no json module


# --- entry points and references ----------------------------------------------------


def test_cpp_exceptions_become_python_exceptions_at_the_boundary():
    with pytest.raises(BaseException) as info:
        p.throw_cpp("boom")
    assert not isinstance(info.value, Exception)
    assert type(info.value).__name__ == "PanicException" and str(info.value) == "boom"
    with pytest.raises(MemoryError):
        p.throw_cpp("bad_alloc")


def test_references_dropped_without_the_lock_are_released_at_the_next_entry():
    obj = object()
    before = sys.getrefcount(obj)
    assert p.drop_on_thread(obj) >= 1  # parked: no lock on that thread
    assert sys.getrefcount(obj) == before + 1
    p.pending_releases()  # any entry drains the queue
    assert sys.getrefcount(obj) == before
    assert p.pending_releases() == 0


def test_a_class_that_cannot_be_built_fails_the_import_with_runtime_error():
    result = run_python("""
        try:
            import _drova_pilot
        except RuntimeError as e:
            print(type(e).__name__, e, "|", type(e.__cause__).__name__, e.__cause__)
    """, env_extra={"DROVA_PILOT_BROKEN": "1"})
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == (
        "RuntimeError An error occurred while initializing class PilotBroken | "
        "ValueError invalid declaration of PilotBroken: repeated attribute 'a'")


def malloc_in_use():
    libc = ctypes.CDLL(None)

    class Mallinfo2(ctypes.Structure):
        _fields_ = [(n, ctypes.c_size_t) for n in
                    ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                     "keepcost")]

    libc.mallinfo2.restype = Mallinfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def churn(rounds):
    big = "x" * 4096
    for i in range(rounds):
        e = Everything(text=big, words=[big, big], weights={big: 1.0}, labels={big: big}, call=Call(big, big),
                       calls=[Call(big, big)], part=Part({"type": "text", "text": big}), stops=[Stop([big])],
                       shade=Shade.LOW, pages=[1, 2])
        for name in ("text", "words", "weights", "labels", "call", "calls", "part", "stops", "shade", "pages"):
            getattr(e, name)
        str(e.part), e.part.text, e.stops[0].multiple, Choice({"name": big, "arguments": big}).specific
        Call.from_json(json.dumps({"name": big, "arguments": big}))
        for bad in ({"text": big, "flag": 1}, {"words": [big, 5]}, {"weights": {big: "x"}}):
            try:
                Everything(**bad)
            except TypeError:
                pass
        for bad in (lambda: Call.from_json('{"name": "%s"}' % big), lambda: Stop([big, 1])):
            try:
                bad()
            except ValueError:
                pass
        p.make_everything().calls


def test_construct_read_and_drop_leak_neither_python_objects_nor_native_memory():
    churn(200)
    gc.collect()
    type_refs = [sys.getrefcount(c) for c in ALL_CLASSES]
    shared_refs = sys.getrefcount(Shade.LOW)
    native_before = malloc_in_use()
    tracemalloc.start()
    try:
        snapshot_before = tracemalloc.take_snapshot()
        churn(3000)
        gc.collect()
        growth = sum(s.size_diff for s in tracemalloc.take_snapshot().compare_to(snapshot_before, "filename"))
    finally:
        tracemalloc.stop()
    native_growth = malloc_in_use() - native_before
    # Counted outside the asserts: rewritten asserts hold their operands.
    type_refs_after = [sys.getrefcount(c) for c in ALL_CLASSES]
    shared_refs_after = sys.getrefcount(Shade.LOW)
    assert type_refs_after == type_refs
    assert shared_refs_after == shared_refs
    assert growth < 200_000, f"Python allocations grew by {growth} bytes"
    # One lost record of this churn would be >= 4 KiB; 3000 rounds lose nothing.
    assert native_growth < 1_000_000, f"native heap grew by {native_growth} bytes"


# --- the layer is ABI-stable --------------------------------------------------------


def test_pilot_extension_uses_only_stable_abi_symbols():
    from test_module_frame import _limited_api_names

    path = next(PILOT_DIR.glob("_drova_pilot*.so"))
    out = subprocess.check_output(["nm", "-D", "--undefined-only", str(path)], text=True)
    used = {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}
    assert sorted({s for s in used if s.startswith(("Py", "_Py"))} - _limited_api_names()) == []


SMOKE = """
    import gc, json, sys, _drova_pilot as p
    e = p.PilotEverything(text="t", words=("a",), weights={"k": 1}, shade=p.PilotShade.HIGH,
                          calls=[p.PilotCall("n", "a")], stops=[p.PilotStop(["x", "y"])])
    assert (e.text, e.words, e.weights, e.shade, e.calls[0].name) == ("t", ["a"], {"k": 1.0}, p.PilotShade.HIGH, "n")
    assert str(e.stops[0]) == '["x","y"]' and e.stops[0].multiple == ["x", "y"]
    assert p.PilotCall.from_json('["a", "b"]').arguments == "b"
    assert p.PilotChoice("low").mode is p.PilotShade.LOW and int(p.PilotShade.AUTO) == 2
    assert p.PilotPart({"type": "text", "text": "q"}).type == "text"
    for bad, exc in ((lambda: p.PilotEverything(small=-1), OverflowError),
                     (lambda: p.PilotEverything(flag=1), TypeError),
                     (lambda: p.PilotCall.from_json("{"), ValueError),
                     (lambda: type("S", (p.PilotCall,), {}), TypeError),
                     (lambda: p.PilotShade(), TypeError)):
        try:
            bad()
        except exc:
            pass
        else:
            raise AssertionError(bad)
    try:
        p.raise_llm_error(1, "m", 0)
    except Exception as err:
        assert err.args == ("rate limited: m", 429, True, "RateLimited"), err.args
    assert p.PilotEverything.__module__ == "builtins" and p.PilotCall.__text_signature__ == "(name, arguments)"
    print("ok", sys.version_info[:2])
"""


def other_interpreters():
    import shutil

    found = {shutil.which("python3")}
    pyenv = pathlib.Path.home() / ".pyenv" / "versions"
    found |= {str(v / "bin" / "python3") for v in pyenv.glob("3.1*")} if pyenv.exists() else set()
    return sorted(f for f in found if f and os.path.exists(f) and os.path.realpath(f) != os.path.realpath(sys.executable))


@pytest.mark.parametrize("python", other_interpreters() or [None])
def test_pilot_frame_works_in_other_interpreters(python):
    if python is None:
        pytest.skip("no other interpreter")
    version = subprocess.run([python, "-c", "import sys; print(sys.version_info >= (3, 10))"],
                             capture_output=True, text=True).stdout.strip()
    if version != "True":
        pytest.skip(f"{python} is older than the stable ABI floor")
    result = run_python(SMOKE, python=python)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("ok")
