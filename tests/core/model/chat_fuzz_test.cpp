// Random byte mutations of valid chat documents, fed to every decoder of the
// chat records. Nothing may crash or hang (this runs under ASan too), every
// failure has a message, and whatever decodes must encode to a value that
// decodes back to the same encoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/chat_request.h"
#include "core/model/chat_response.h"

namespace drova::model {
namespace {

using json::Family;

// Eight seeds, some in object form and some in the positional array form; the second is a whole
// request as an array of 20 values. Each seed goes to every decoder, not just the one it
// resembles, and need not decode in any of them: an error with a message passes too.
const char* const kDocuments[] = {
    R"({"model":"gpt-4o","messages":[{"role":"system","content":"be brief","name":"s"},
        {"role":"user","content":[{"type":"text","text":"hi"},{"type":"image_url","image_url":{"url":"x.png","detail":"low"}},
          {"type":"document","document":{"data":"JVBE","media_type":"application/pdf"}},
          {"type":"input_audio","input_audio":{"data":"UklG","format":"wav"}}]},
        {"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function","function":{"name":"f","arguments":"{\"a\":1}"}}]},
        ["tool","42","c1"],{"role":"developer","content":"d"},{"role":"function","content":"x","name":"f"}],
      "temperature":0.5,"top_p":1,"n":1,"stream":true,"stop":["\n"],"max_tokens":64,"presence_penalty":0.1,
      "frequency_penalty":-0.5,"logit_bias":{"11":-1},"user":"u","tools":[{"type":"function","function":
        {"name":"f","description":"d","parameters":{"type":"object","properties":{"a":{"type":"integer"}}},"strict":true}}],
      "tool_choice":{"type":"function","function":{"name":"f"}},"parallel_tool_calls":false,
      "response_format":{"type":"json_schema","json_schema":{"name":"o","schema":{"type":"object"},"strict":true}},
      "stream_options":{"include_usage":true},"seed":-7,"reasoning_effort":"low","extra_body":{"k":[1,2.5,"x"]}})",
    R"(["m",[["user","hi"]],null,null,null,null,"stop",null,null,null,null,null,null,"auto",null,{"type":"text"},[true],null,{"high":null},"raw"])",
    R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,"model":"m","system_fingerprint":"fp",
        "choices":[{"index":0,"delta":{"role":"assistant","content":"Hel","tool_calls":[{"index":0,"id":"c","type":"function",
        "function":{"name":"f","arguments":"{\""}}]},"logprobs":null,"finish_reason":null}],"usage":null})",
    R"({"id":"c","object":"o","created":1,"model":"m","choices":[[0,[null,"x",[[1,null,{"function":null},["g","}"]]],[null,"a"],"r"],{"stop":null}]],
        "usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3,"prompt_tokens_details":{"cached_tokens":1,"audio_tokens":0}},"service_tier":"t"})",
    R"(["c","o",0,"m",[],[1,2,3,[4,5]],null,null])",
    R"({"id":"r","object":"chat.completion","created":5,"model":"m","choices":[{"index":0,"message":{"role":"assistant",
        "content":"Hi","refusal":null,"tool_calls":[["c","function",["f","{}"]]],"function_call":{"name":"g","arguments":""}},
        "finish_reason":"tool_calls"},[1,["x","n",[],"r",["f","a"]],"content_filter"]],"usage":[9,1,10],"system_fingerprint":null})",
    R"([{"type":"text","text":"a"},[1,["u","auto"]],{"image_url":{"url":"u"},"type":"image_url"}])",
    R"({"type":"json_schema","json_schema":{"name":"out","description":"d","schema":{"$defs":{"a":[1,{"b":null}]}},"strict":false}})",
};

// A fixed, portable generator (no std distributions, whose output varies).
struct Rng {
  // Must start non-zero: shifts and xors turn 0 into 0 for ever, so every draw would be the same.
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Gives 0 to n - 1. For n of 0 it returns 0 without dividing and without advancing state.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

// Takes the document by value, so each call edits a fresh copy of the seed, while rng is shared by
// reference and moves on from call to call.
std::string mutate(std::string doc, Rng& rng) {
  // Mostly bytes that mean something in JSON. The quote is listed twice and so drawn twice as
  // often; \x01 is a raw control character and \xff cannot occur in valid UTF-8.
  static const std::string alphabet = "{}[]\":,\\ 0123456789-.eEtfnul\"x\x01\xff";
  const std::size_t edits = 1 + rng.below(2);
  // A cut at position 0 empties the text, and a second edit would then have no byte to index, so
  // the loop ends there.
  for (std::size_t i = 0; i < edits && !doc.empty(); ++i) {
    const std::size_t at = rng.below(doc.size());
    switch (rng.below(5)) {
      case 0: doc[at] = alphabet[rng.below(alphabet.size())]; break;
      case 1: doc.erase(at, 1 + rng.below(3)); break;
      case 2: doc.insert(at, 1, alphabet[rng.below(alphabet.size())]); break;
      case 3: {  // repeat a slice: duplicate keys, longer arrays
        const std::size_t len = 1 + rng.below(24);
        // substr makes a separate copy, so the insertion does not read from the string it is
        // changing: abcd with at 1 and len 2 becomes abcbcd. Near the end the slice is just
        // shorter.
        doc.insert(at, doc.substr(at, len));
        break;
      }
      default: doc.resize(at); break;
    }
  }
  return doc;
}

// family has to be the one that produced r, since Core takes shorter arrays than Class. The result
// is compared with the first encoding, not with the input, because decoding normalizes:
// {"high":null} comes back as "high".
template <class T>
void check_text(const std::expected<T, json::Error>& r, Family family) {
  if (!r) {
    EXPECT_FALSE(r.error().message.empty());
    return;
  }
  const json::Value once = json::encode(*r);
  const std::string text = json::to_string(once);
  auto again = json::decode_text<T>(text, family);
  ASSERT_TRUE(again.has_value()) << text << ": " << again.error().to_string();
  EXPECT_EQ(json::encode(*again), once) << text;
}

// A decoder working on an already parsed value has no text to point into, so its errors must carry
// no line and column.
template <class T>
void check_value(const std::expected<T, json::Error>& r) {
  if (!r) {
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_FALSE(r.error().has_position());
  }
}

void run_all(const std::string& doc) {
  check_text(deserialize_chat_completion_request(doc), Family::Class);
  check_text(deserialize_chat_completion_chunk(doc, Family::Core), Family::Core);
  check_text(deserialize_chat_completion_chunk(doc, Family::Class), Family::Class);
  check_text(deserialize_chat_completion_response(doc), Family::Class);
  check_text(deserialize_message(doc), Family::Class);
  check_text(deserialize_user_content(doc), Family::Class);
  check_text(deserialize_response_format(doc), Family::Class);
  check_text(deserialize_tool_choice(doc), Family::Class);
  {
    // Decoding advances the reader, so each of these two decoders gets its own, set to the start
    // of doc. The result is dropped: only a crash or hang would show.
    json::Reader reader(doc);
    (void)deserialize_usage(reader);
  }
  {
    json::Reader reader(doc);
    (void)deserialize_stream_choice(reader);
  }
  // Text that is not JSON ends the run here, as the decoders below need a parsed value.
  auto parsed = json::parse(doc);
  if (!parsed) return;
  check_value(deserialize_chat_completion_response(*parsed));
  check_value(deserialize_chat_completion_chunk(*parsed));
  check_value(deserialize_assistant_message(*parsed));
  check_value(deserialize_tool_call(*parsed));
  check_value(deserialize_usage(*parsed));
  check_value(deserialize_choice(*parsed));
}

TEST(ChatFuzz, MutatedDocumentsNeverCrashAndDecodedOnesReencodeStably) {
  for (const char* doc : kDocuments) {
    run_all(doc);
    // Restarting the generator for each seed keeps its mutants independent of the other seeds, so
    // changing one document leaves the mutants of the rest as they were.
    Rng rng{0x9e3779b97f4a7c15ull};
    for (int i = 0; i < 2000; ++i) {
      run_all(mutate(doc, rng));
      if (::testing::Test::HasFailure()) return;  // one report is enough
    }
  }
}

}  // namespace
}  // namespace drova::model
