/*
 * Checks the decoders for streamed chunks and complete answers, and the encodings they produce,
 * against exact texts. Two decoder families run over the same records: Core fills in absent token
 * counts, takes shorter arrays and maps unknown finish reasons to other, while Class demands every
 * required field and full arrays and refuses unknown names. Core reads chunks from text and from
 * parsed values, so its errors come with a position in the first case and without one in the
 * second. The last tests cover the key and reason matchers, then encode full records and decode
 * them again with both families.
 */
#include "core/model/chat_response.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/model/render.h"

namespace drova::model {
namespace {

using json::Family;
using testing::Case;
using testing::render;
using testing::value_of;

// 66 characters long. With the opening brace before it and the comma after it, the members given
// to chunk begin in column 69, the base for the columns expected below. In "choices":[5], for
// instance, the 5 stands in column 80.
const char* const kHead = R"("id":"c1","object":"chat.completion.chunk","created":7,"model":"m")";

// A chunk object with the given members after id, object, created and model.
std::string chunk(std::string_view members) { return "{" + std::string(kHead) + "," + std::string(members) + "}"; }
// Core and Class read the same text here, so a chunk tried with both helpers shows where the
// families part.
std::string core_chunk(std::string_view text) { return render(deserialize_chat_completion_chunk(text, Family::Core)); }
std::string class_chunk(std::string_view text) { return render(deserialize_chat_completion_chunk(text, Family::Class)); }
// The encoded form of the same head, with keys in sorted order and choices therefore first. The
// object is left open: members that sort after object, such as system_fingerprint and usage, can
// follow, and the caller adds the closing brace.
std::string prefix_of(std::string_view members) {
  return R"({"choices":[)" + std::string(members) + R"(],"created":7,"id":"c1","model":"m","object":"chat.completion.chunk")";
}

// Core is lenient about what is absent, not about what is wrong. An empty usage object gives three
// zero counts, but a null count or a negative created is an error. A null usage leaves the field
// empty and still counts as seen, so a second usage key is a duplicate.
TEST(ChatCompletionChunk, CoreDecoderOfStreamEventText) {
  // The array forms have different lower limits. A chunk needs its first five values, a stream
  // choice exactly three, while deltas and tool-call fragments may stop early, so [0] is a
  // fragment with only an index. A value too many is reported as trailing characters at the point
  // where it starts. [DONE] gets no special treatment: the bracket opens an array and the D in
  // column 2 is not a value.
  const std::vector<Case> cases = {
      {chunk(R"("choices":[{"index":0,"delta":{"role":"assistant","content":"Hel"},"finish_reason":null}])"),
       prefix_of(R"({"delta":{"content":"Hel","role":"assistant"},"index":0})") + "}"},
      {chunk(R"("choices":[],"usage":{"prompt_tokens":3,"completion_tokens":4,"total_tokens":7},"system_fingerprint":"fp","service_tier":null)"),
       R"({"choices":[],"created":7,"id":"c1","model":"m","object":"chat.completion.chunk","system_fingerprint":"fp",)"
       R"("usage":{"completion_tokens":4,"prompt_tokens":3,"total_tokens":7}})"},
      {chunk(R"("choices":[],"usage":null)"), prefix_of("") + "}"},
      {chunk(R"("choices":[],"usage":{})"),
       prefix_of("") + R"(,"usage":{"completion_tokens":0,"prompt_tokens":0,"total_tokens":0}})"},
      {chunk(R"("choices":[],"usage":{"prompt_tokens_details":{"cached_tokens":2}})"),
       prefix_of("") +
           R"(,"usage":{"completion_tokens":0,"prompt_tokens":0,"prompt_tokens_details":{"audio_tokens":0,"cached_tokens":2},"total_tokens":0}})"},
      {chunk(R"("choices":[],"usage":[1,2,3,[4,5]])"),
       prefix_of("") +
           R"(,"usage":{"completion_tokens":2,"prompt_tokens":1,"prompt_tokens_details":{"audio_tokens":5,"cached_tokens":4},"total_tokens":3}})"},
      {chunk(R"("choices":[],"usage":{"prompt_tokens":null})"), "invalid type: null, expected u64 at line 1 column 110"},
      {chunk(R"("choices":[],"usage":5)"), "invalid type: integer `5`, expected struct Usage at line 1 column 90"},
      {chunk(R"("choices":[],"usage":null,"usage":{})"), "duplicate field `usage` at line 1 column 101"},
      // Unknown keys are skipped whatever they hold; a key differing in case is unknown.
      {chunk(R"("choices":[{"index":0,"delta":{"x":[{"y":{}}]},"logprobs":{"content":[1,[2]]}}],"obfuscation":"abc")"),
       prefix_of(R"({"delta":{},"index":0})") + "}"},
      {R"({"ID":"c1","object":"o","created":1,"model":"m","choices":[]})", "missing field `id` at line 1 column 61"},
      {R"({"object":"o","created":1,"choices":[]})", "missing field `id` at line 1 column 39"},
      {chunk(R"("choices":{})"), "invalid type: map, expected a sequence at line 1 column 78"},
      {chunk(R"("choices":[5])"), "invalid type: integer `5`, expected struct StreamChoice at line 1 column 80"},
      // Finish reasons: the five named strings, everything else Other.
      {chunk(R"("choices":[{"index":0,"delta":{},"finish_reason":"eos"}])"),
       prefix_of(R"({"delta":{},"finish_reason":"other","index":0})") + "}"},
      {chunk(R"("choices":[{"index":0,"delta":{},"finish_reason":{"length":null}}])"),
       prefix_of(R"({"delta":{},"finish_reason":"length","index":0})") + "}"},
      {chunk(R"("choices":[{"index":0,"delta":{},"finish_reason":{"length":0}}])"),
       "invalid type: integer `0`, expected unit at line 1 column 128"},
      {chunk(R"("choices":[{"index":0,"delta":{},"finish_reason":{}}])"), "expected value at line 1 column 119"},
      {chunk(R"("choices":[{"index":0,"delta":{},"finish_reason":5}])"), "expected value at line 1 column 118"},
      // Stream choices: index, then delta, both required; exactly three in the array form.
      {chunk(R"("choices":[{"finish_reason":"stop"}])"), "missing field `index` at line 1 column 103"},
      {chunk(R"("choices":[{"index":0}])"), "missing field `delta` at line 1 column 90"},
      {chunk(R"("choices":[{"index":0,"delta":null}])"),
       "invalid type: null, expected struct StreamDelta at line 1 column 102"},
      {chunk(R"("choices":[[0,{}]])"), "invalid length 2, expected struct StreamChoice with 3 elements at line 1 column 85"},
      {chunk(R"("choices":[[0,[],null]])"), prefix_of(R"({"delta":{},"index":0})") + "}"},
      {chunk(R"("choices":[[0,{},null,1]])"), "trailing characters at line 1 column 91"},
      {chunk(R"("choices":[{"index":4294967296,"delta":{}}])"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 98"},
      // Deltas and tool-call fragments may stop their arrays early.
      {chunk(R"("choices":[[0,["assistant","x",[[0],[1,"id",null,["f"]]]],null]])"),
       prefix_of(R"({"delta":{"content":"x","role":"assistant","tool_calls":[{"index":0},{"function":{"name":"f"},"id":"id","index":1}]},"index":0})") +
           "}"},
      {chunk(R"("choices":[{"index":0,"delta":{"tool_calls":[]}}])"),
       prefix_of(R"({"delta":{"tool_calls":[]},"index":0})") + "}"},
      {chunk(R"("choices":[{"index":0,"delta":{"tool_calls":null,"function_call":{"arguments":"{\""}}}])"),
       prefix_of(R"({"delta":{"function_call":{"arguments":"{\""}},"index":0})") + "}"},
      {chunk(R"("choices":[{"index":0,"delta":{"tool_calls":[{"id":"x"}]}}])"),
       "missing field `index` at line 1 column 123"},
      {chunk(R"("choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"type":"tool"}]}}])"),
       "unknown variant `tool`, expected `function` at line 1 column 137"},
      {chunk(R"("choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"type":{"function":null}}]}}])"),
       prefix_of(R"({"delta":{"tool_calls":[{"index":0,"type":"function"}]},"index":0})") + "}"},
      {chunk(R"("choices":[[0,[null,null,null,null,null,null],null]])"), "trailing characters at line 1 column 109"},
      // The chunk itself: five to eight elements in the array form.
      {R"(["c1","o",0,"m",[]])", R"({"choices":[],"created":0,"id":"c1","model":"m","object":"o"})"},
      {R"(["c1","o",0,"m",[],null,"fp"])", R"({"choices":[],"created":0,"id":"c1","model":"m","object":"o","system_fingerprint":"fp"})"},
      {R"(["c1","o",0,"m"])", "invalid length 4, expected struct ChatCompletionChunk with 8 elements at line 1 column 16"},
      {R"(["c1","o",0,"m",[],null,null,null,1])", "trailing characters at line 1 column 35"},
      {R"({"id":"c","object":"o","created":-1,"model":"m","choices":[]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 35"},
      {R"({"id":"c","object":"o","created":1.5,"model":"m","choices":[]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 36"},
      {"\n " + chunk(R"("choices":[])") + " \r\n\t", prefix_of("") + "}"},
      {chunk(R"("choices":[])") + " {}", "trailing characters at line 1 column 83"},
      {R"("data")", "invalid type: string \"data\", expected struct ChatCompletionChunk at line 1 column 6"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[DONE]", "expected value at line 1 column 2"},
  };
  // The input is added to the message because a failure would otherwise not tell which row of the
  // table it came from.
  for (const auto& c : cases) EXPECT_EQ(core_chunk(c.input), c.expected) << c.input;
}

// The array forms here need every value, with null for the empty ones: eight for a chunk, five for
// a delta, four for a stream tool call and two for its function. The object forms may still leave
// optional fields out.
TEST(ChatCompletionChunk, ClassDecoderIsStrict) {
  EXPECT_EQ(class_chunk(R"(["c1","o",0,"m",[]])"),
            "invalid length 5, expected struct ChatCompletionChunk with 8 elements at line 1 column 19");
  EXPECT_EQ(class_chunk(R"(["c1","o",0,"m",[],null,null,null])"),
            R"({"choices":[],"created":0,"id":"c1","model":"m","object":"o"})");
  // Core turns the same unknown reason into other; here it is refused, and the column is the end
  // of the string "eos".
  EXPECT_EQ(class_chunk(chunk(R"("choices":[{"index":0,"delta":{},"finish_reason":"eos"}])")),
            "unknown variant `eos`, expected one of `stop`, `length`, `tool_calls`, `content_filter`, `function_call`, "
            "`other` at line 1 column 122");
  // The name other is itself accepted, which lets a chunk that Core decoded from an unknown reason
  // be encoded and read again by Class.
  EXPECT_EQ(class_chunk(chunk(R"("choices":[{"index":0,"delta":{},"finish_reason":"other"}])")),
            prefix_of(R"({"delta":{},"finish_reason":"other","index":0})") + "}");
  // Column 91 is the closing brace of the empty usage object, where the first absent count is
  // noticed. Core would have returned zeros.
  EXPECT_EQ(class_chunk(chunk(R"("choices":[],"usage":{})")), "missing field `prompt_tokens` at line 1 column 91");
  EXPECT_EQ(class_chunk(chunk(R"("choices":[],"usage":null,"usage":null)")), "duplicate field `usage` at line 1 column 101");
  EXPECT_EQ(class_chunk(chunk(R"("choices":[{"index":0}])")), "missing field `delta` at line 1 column 90");
  EXPECT_EQ(render(deserialize_stream_tool_call("[0]")),
            "invalid length 1, expected struct StreamToolCall with 4 elements at line 1 column 3");
  EXPECT_EQ(render(deserialize_stream_tool_call("[0,null,null,null]")), R"({"index":0})");
  EXPECT_EQ(render(deserialize_stream_delta("[]")),
            "invalid length 0, expected struct StreamDelta with 5 elements at line 1 column 2");
  EXPECT_EQ(render(deserialize_stream_function_call(R"({"name":"f"})")), R"({"name":"f"})");
  EXPECT_EQ(render(deserialize_stream_function_call(R"(["f"])")),
            "invalid length 1, expected struct StreamFunctionCall with 2 elements at line 1 column 5");
  EXPECT_EQ(render(deserialize_stream_choice(R"({"index":1,"delta":{"refusal":"no"}})")),
            R"({"delta":{"refusal":"no"},"index":1})");
  EXPECT_EQ(render(deserialize_usage("{}")), "missing field `prompt_tokens` at line 1 column 2");
  EXPECT_EQ(render(deserialize_usage(R"({"prompt_tokens":1,"completion_tokens":2})")),
            "missing field `total_tokens` at line 1 column 41");
  // The fourth value is prompt_tokens_details, which must be present in the array form even if it
  // is null.
  EXPECT_EQ(render(deserialize_usage("[1,2,3]")), "invalid length 3, expected struct Usage with 4 elements at line 1 column 7");
  // Both counts of the details are required here, while Core takes 0 for the absent one.
  EXPECT_EQ(render(deserialize_prompt_tokens_details(R"({"cached_tokens":1})")),
            "missing field `audio_tokens` at line 1 column 19");
  EXPECT_EQ(render(deserialize_finish_reason(R"({"length":null})")), R"("length")");
  // Reasons are compared with case, so a capital letter is enough to be refused.
  EXPECT_EQ(render(deserialize_finish_reason(R"("Stop")")),
            "unknown variant `Stop`, expected one of `stop`, `length`, `tool_calls`, `content_filter`, `function_call`, "
            "`other` at line 1 column 6");
}

// The input is parsed first, so the decoder sees a tree instead of text. The rules stay lenient,
// but the messages lose their position and some change their wording.
TEST(ChatCompletionChunk, CoreDecoderOfAParsedChunkObject) {
  auto from_value = [](std::string_view text) { return render(deserialize_chat_completion_chunk(value_of(text))); };
  EXPECT_EQ(from_value(R"(["c1","o",0,"m",[[0,[null,"hi"],"stop"]]])"),
            R"({"choices":[{"delta":{"content":"hi"},"finish_reason":"stop","index":0}],"created":0,"id":"c1","model":"m","object":"o"})");
  // The size of a parsed array is known, so a ninth value is reported through the length, not as
  // trailing characters.
  EXPECT_EQ(from_value(R"(["c1","o",0,"m",[],null,null,null,1])"), "invalid length 9, expected fewer elements in array");
  // From text the same empty object gives "expected value". Here the number of keys is checked,
  // and both none and two get the same message.
  EXPECT_EQ(from_value(chunk(R"("choices":[{"index":0,"delta":{},"finish_reason":{}}])")),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(from_value(chunk(R"("choices":[{"index":0,"delta":{},"finish_reason":{"stop":null,"length":null}}])")),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(from_value(chunk(R"("choices":[{"index":0,"delta":{},"finish_reason":[]}])")),
            "invalid type: sequence, expected string or map");
  EXPECT_EQ(from_value(chunk(R"("choices":[{"index":0,"delta":{},"finish_reason":{"stop":1}}])")),
            "invalid type: integer `1`, expected unit");
  // The single key of an object is matched like a plain string, so an unknown name becomes other
  // as long as its value is null.
  EXPECT_EQ(from_value(chunk(R"("choices":[{"index":0,"delta":{},"finish_reason":{"Stop":null}}])")),
            prefix_of(R"({"delta":{},"finish_reason":"other","index":0})") + "}");
  EXPECT_EQ(from_value(chunk(R"("choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"type":{"function":{}}}]}}])")),
            "invalid type: map, expected unit");
  // Missing fields are reported one at a time in record order, so object is named first although
  // created, model and choices are absent as well.
  EXPECT_EQ(from_value(R"({"id":"c1"})"), "missing field `object`");
  EXPECT_EQ(from_value("[]"), "invalid length 0, expected struct ChatCompletionChunk with 8 elements");
}

// Covers a complete answer given as a parsed value. Absent counts and unknown reasons are handled
// as in a chunk, but each choice carries a whole message in place of a delta.
TEST(ChatCompletionResponse, CoreDecoderOfAParsedAnswer) {
  const std::string head = R"("id":"r1","object":"chat.completion","created":1700000000,"model":"gpt-4o")";
  auto response = [&](std::string_view members) {
    return render(deserialize_chat_completion_response(value_of("{" + head + "," + std::string(members) + "}")));
  };
  // In sorted order these keys come after choices and before service_tier and usage, so the
  // expected texts place this piece between them.
  const std::string out_head = R"("created":1700000000,"id":"r1","model":"gpt-4o","object":"chat.completion")";
  // annotations, logprobs and completion_tokens_details are unknown keys and are skipped. The role
  // of the message does not come back in the encoding, and a null system_fingerprint leaves no key
  // behind.
  EXPECT_EQ(response(R"("choices":[{"index":0,"message":{"role":"assistant","content":"Hi","annotations":[]},"finish_reason":"stop","logprobs":null}],
                        "usage":{"prompt_tokens":9,"completion_tokens":1,"total_tokens":10,"prompt_tokens_details":{"cached_tokens":0,"audio_tokens":0},"completion_tokens_details":{}},
                        "service_tier":"default","system_fingerprint":null)"),
            R"({"choices":[{"finish_reason":"stop","index":0,"message":{"content":"Hi"}}],)" + out_head +
                R"(,"service_tier":"default","usage":{"completion_tokens":1,"prompt_tokens":9,"prompt_tokens_details":{"audio_tokens":0,"cached_tokens":0},"total_tokens":10}})");
  EXPECT_EQ(response(R"("choices":[{"index":0,"message":{},"finish_reason":"end_turn"}])"),
            R"({"choices":[{"finish_reason":"other","index":0,"message":{}}],)" + out_head + "}");
  // The message array may stop after its first value, the content, but the choice around it must
  // still have all three, which is why the null is written out.
  EXPECT_EQ(response(R"("choices":[[1,["x"],null]])"), R"({"choices":[{"index":1,"message":{"content":"x"}}],)" + out_head + "}");
  EXPECT_EQ(response(R"("choices":[],"usage":{})"),
            R"({"choices":[],)" + out_head + R"(,"usage":{"completion_tokens":0,"prompt_tokens":0,"total_tokens":0}})");
  EXPECT_EQ(response(R"("choices":[{"message":{}}])"), "missing field `index`");
  EXPECT_EQ(response(R"("choices":[{"index":0}])"), "missing field `message`");
  // An empty object is a valid message, null is not: the field is required and has no default.
  EXPECT_EQ(response(R"("choices":[{"index":0,"message":null}])"), "invalid type: null, expected struct AssistantMessage");
  EXPECT_EQ(response(R"("choices":[[0,{}]])"), "invalid length 2, expected struct Choice with 3 elements");
  EXPECT_EQ(response(R"("choices":[[0,{},null,1]])"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(response(R"("choices":["x"])"), "invalid type: string \"x\", expected struct Choice");
  EXPECT_EQ(response(R"("choices":null)"), "invalid type: null, expected a sequence");
  // 1.0 is whole but still a floating point number, and counts take integers only.
  EXPECT_EQ(response(R"("choices":[],"usage":{"total_tokens":1.0})"), "invalid type: floating point `1.0`, expected u64");
  EXPECT_EQ(render(deserialize_chat_completion_response(value_of(R"({"id":"r","object":"o","created":1,"choices":[]})"))),
            "missing field `model`");
  // Five values are enough, as with a chunk; the optional three are left empty.
  EXPECT_EQ(render(deserialize_chat_completion_response(value_of(R"(["r","o",1,"m",[]])"))),
            R"({"choices":[],"created":1,"id":"r","model":"m","object":"o"})");
  EXPECT_EQ(render(deserialize_chat_completion_response(value_of(R"(["r","o",1,"m"])"))),
            "invalid length 4, expected struct ChatCompletionResponse with 8 elements");
  EXPECT_EQ(render(deserialize_chat_completion_response(value_of(R"(["r","o",1,"m",[],null,null,null,null])"))),
            "invalid length 9, expected fewer elements in array");
  EXPECT_EQ(render(deserialize_chat_completion_response(value_of("true"))),
            "invalid type: boolean `true`, expected struct ChatCompletionResponse");

  // Given a parsed value, deserialize_choice reads a list of choices, whereas its text form
  // further down reads a single one. The results are therefore encoded here as an array.
  auto choices = [](std::string_view text) {
    auto r = deserialize_choice(value_of(text));
    return r ? json::to_string(json::encode(*r)) : r.error().to_string();
  };
  EXPECT_EQ(choices("[]"), "[]");
  // An empty array is a message with nothing set, the same as an empty object.
  EXPECT_EQ(choices(R"([{"index":0,"message":[]},{"index":1,"message":{},"finish_reason":{"tool_calls":null}}])"),
            R"([{"index":0,"message":{}},{"finish_reason":"tool_calls","index":1,"message":{}}])");
  // A lone choice is not wrapped into a list of one.
  EXPECT_EQ(choices(R"({"index":0})"), "invalid type: map, expected a sequence");
}

// Reads answers from text with the strict rules, so the short arrays and unknown reasons accepted
// in the previous test fail here.
TEST(ChatCompletionResponse, ClassDecoderIsStrict) {
  const std::string body = R"({"id":"r","object":"o","created":1,"model":"m","choices":[{"index":0,"message":{"content":"x"},"finish_reason":"length"}]})";
  EXPECT_EQ(render(deserialize_chat_completion_response(body)),
            R"({"choices":[{"finish_reason":"length","index":0,"message":{"content":"x"}}],"created":1,"id":"r","model":"m","object":"o"})");
  EXPECT_EQ(render(deserialize_chat_completion_response(R"(["r","o",1,"m",[]])")),
            "invalid length 5, expected struct ChatCompletionResponse with 8 elements at line 1 column 18");
  // The choice is complete, but its message array has one value of five. Column 66 is the bracket
  // that closes the message, the point where the shortfall is known.
  EXPECT_EQ(render(deserialize_chat_completion_response(
                R"({"id":"r","object":"o","created":1,"model":"m","choices":[[0,["x"],null]]})")),
            "invalid length 1, expected struct AssistantMessage with 5 elements at line 1 column 66");
  EXPECT_EQ(render(deserialize_choice(R"({"index":0,"message":{},"finish_reason":"eos"})")),
            "unknown variant `eos`, expected one of `stop`, `length`, `tool_calls`, `content_filter`, `function_call`, "
            "`other` at line 1 column 45");
  // index and message are the only required fields of a choice; with finish_reason left out, the
  // key is absent from the encoding too.
  EXPECT_EQ(render(deserialize_choice(R"({"index":0,"message":{"tool_calls":[{"id":"c","type":"function","function":{"name":"f","arguments":"{}"}}]}})")),
            R"({"index":0,"message":{"tool_calls":[{"function":{"arguments":"{}","name":"f"},"id":"c","type":"function"}]}})");
  EXPECT_EQ(render(deserialize_choice(R"({"index":0})")), "missing field `message` at line 1 column 11");
}

// The Core usage decoder exists for parsed values and for a reader placed in a text. Both return
// an optional inside the result, so there are three outcomes: an error, no usage, or a usage.
TEST(Usage, CoreDecoders) {
  auto usage = [](std::string_view text) {
    auto r = deserialize_usage(value_of(text));
    if (!r) return r.error().to_string();
    // The first dereference takes the optional out of the result, the second the usage out of the
    // optional. null leads to the marker, {} to a usage of three zeros.
    return *r ? json::to_string(json::encode(**r)) : std::string("<none>");
  };
  EXPECT_EQ(usage("null"), "<none>");
  EXPECT_EQ(usage("{}"), R"({"completion_tokens":0,"prompt_tokens":0,"total_tokens":0})");
  // null is fine for the optional details, but for a count it is an error, as a later check shows.
  EXPECT_EQ(usage(R"({"prompt_tokens":5,"total_tokens":5,"prompt_tokens_details":null,"x":{}})"),
            R"({"completion_tokens":0,"prompt_tokens":5,"total_tokens":5})");
  // Details may stop early as well: 7 goes to cached_tokens, which comes first, and audio_tokens
  // becomes 0.
  EXPECT_EQ(usage(R"({"prompt_tokens_details":[7]})"),
            R"({"completion_tokens":0,"prompt_tokens":0,"prompt_tokens_details":{"audio_tokens":0,"cached_tokens":7},"total_tokens":0})");
  EXPECT_EQ(usage("[1,2]"), R"({"completion_tokens":2,"prompt_tokens":1,"total_tokens":0})");
  // A usage has four places, three counts and the details, so the fifth value is one too many even
  // though the fourth is null.
  EXPECT_EQ(usage("[1,2,3,null,5]"), "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(usage(R"({"prompt_tokens_details":[1,2,3]})"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(usage(R"({"prompt_tokens":-1})"), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(usage(R"({"prompt_tokens":null})"), "invalid type: null, expected u64");
  EXPECT_EQ(usage(R"("x")"), "invalid type: string \"x\", expected struct Usage");

  // Same decoder rules, but reading from text, so the errors carry a position again.
  auto usage_at = [](std::string_view text) {
    json::Reader reader(text);
    auto r = deserialize_usage(reader);
    if (!r) return r.error().to_string();
    return *r ? json::to_string(json::encode(**r)) : std::string("<none>");
  };
  EXPECT_EQ(usage_at("null"), "<none>");
  EXPECT_EQ(usage_at(R"({"completion_tokens":2})"), R"({"completion_tokens":2,"prompt_tokens":0,"total_tokens":0})");
  // The second key ends in column 42. Two different counts for one field are refused instead of
  // letting the last one win.
  EXPECT_EQ(usage_at(R"({"completion_tokens":2,"completion_tokens":3})"), "duplicate field `completion_tokens` at line 1 column 42");
  EXPECT_EQ(usage_at("true"), "invalid type: boolean `true`, expected struct Usage at line 1 column 4");

  // The first choice is valid and the second lacks its delta. The whole list fails, and column 35
  // is the closing brace of the second choice.
  json::Reader reader(R"([{"index":0,"delta":{}},{"index":1}])");
  auto missing = deserialize_stream_choice(reader);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "missing field `delta` at line 1 column 35");
  // Object and array forms may be mixed within one list. The text after the list is left alone:
  // unlike the decoders that take a whole text, this one does not check for trailing characters.
  json::Reader good(R"([[0,{},"stop"],{"index":1,"delta":[]}] trailing)");
  auto list = deserialize_stream_choice(good);
  // Stops the test on failure, since the lines below read the list; the size check after it guards
  // the index.
  ASSERT_TRUE(list.has_value()) << list.error().to_string();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].finish_reason, FinishReason::Stop);
  // The reader ends directly after the closing bracket, so the space is still unread and a caller
  // can carry on from there.
  EXPECT_EQ(good.rest(), " trailing");
}

// The matchers compare whole strings with case. They do not fail on an unknown name but return a
// value that stands for it.
TEST(ChatCompletionChunk, Matchers) {
  // Other is both the match for its own name and the answer for anything unknown, so the caller
  // cannot tell the two apart. The empty string and "stop " with its trailing space fall under the
  // second kind.
  const std::pair<std::string, FinishReason> reasons[] = {
      {"stop", FinishReason::Stop},           {"length", FinishReason::Length},
      {"tool_calls", FinishReason::ToolCalls}, {"content_filter", FinishReason::ContentFilter},
      {"function_call", FinishReason::FunctionCall}, {"other", FinishReason::Other},
      {"", FinishReason::Other},              {"Stop", FinishReason::Other},
      {"stop ", FinishReason::Other},
  };
  for (const auto& [text, reason] : reasons) EXPECT_EQ(match_finish_reason(text), reason) << text;
  // The number is the field's place in the array form, and 8, one past the last field, means
  // unknown. i and id2 make sure that neither a shorter nor a longer key passes for id.
  const std::pair<std::string, std::size_t> chunk_keys[] = {
      {"id", 0},    {"object", 1},         {"created", 2},      {"model", 3}, {"choices", 4},
      {"usage", 5}, {"system_fingerprint", 6}, {"service_tier", 7}, {"ID", 8}, {"id2", 8},
      {"i", 8},     {"", 8},
  };
  for (const auto& [key, field] : chunk_keys) EXPECT_EQ(match_chat_completion_chunk_field(key), field) << key;
  // A delta has five fields, so here 5 stands for an unknown key.
  const std::pair<std::string, std::size_t> delta_keys[] = {
      {"role", 0}, {"content", 1}, {"tool_calls", 2}, {"function_call", 3}, {"refusal", 4}, {"Role", 5}, {"reasoning", 5},
  };
  for (const auto& [key, field] : delta_keys) EXPECT_EQ(match_stream_delta_field(key), field) << key;
}

// Records built by hand reach states the texts above leave out, such as an empty tool call list
// next to an unset one.
TEST(ChatResponses, RoundTrips) {
  // The first choice has an empty tool_calls list, the second a message with nothing set. The two
  // must stay distinct, since the comparison below is on whole records.
  ChatCompletionResponse response{"r", "chat.completion", 17, "m",
                                  {Choice{0, AssistantMessage{"hi", std::nullopt, std::vector<ToolCall>{}, std::nullopt,
                                                              std::nullopt},
                                          FinishReason::ContentFilter},
                                   Choice{1, AssistantMessage{}, std::nullopt}},
                                  Usage{1, 2, 3, PromptTokensDetails{4, 5}}, "fp", "tier"};
  testing::expect_round_trip(response);
  // The encoding always has the object form with its required keys, so the lenient decoder must
  // give back exactly the same record without filling in any defaults.
  auto core = deserialize_chat_completion_response(json::encode(response));
  ASSERT_TRUE(core.has_value()) << core.error().to_string();
  EXPECT_EQ(*core, response);

  // Both fragments have index 2 and must stay separate entries, as decoding does not merge them.
  // The second holds a function call with nothing set, which has to come back as an empty object
  // and not as an unset field. Usage{} likewise has to return as a usage of zeros.
  ChatCompletionChunk chunk_record{
      "c", "chat.completion.chunk", 0, "m",
      {StreamChoice{0,
                    StreamDelta{"assistant", "x",
                                std::vector<StreamToolCall>{{2, "id", ToolType::Function, StreamFunctionCall{"f", "{"}},
                                                            {2, std::nullopt, std::nullopt, StreamFunctionCall{}}},
                                StreamFunctionCall{std::nullopt, "}"}, "r"},
                    FinishReason::FunctionCall}},
      Usage{}, std::nullopt, std::nullopt};
  testing::expect_round_trip(chunk_record);
  // The Core decoder used here reads text, so the encoded value is written out first.
  const std::string text = json::to_string(json::encode(chunk_record));
  auto core_chunk = deserialize_chat_completion_chunk(text, Family::Core);
  ASSERT_TRUE(core_chunk.has_value()) << core_chunk.error().to_string();
  // For a chunk that leaves nothing required out, Core gives the same record that was encoded,
  // just as the round trip above expects.
  EXPECT_EQ(*core_chunk, chunk_record);
}

}  // namespace
}  // namespace drova::model
