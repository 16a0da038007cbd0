/*
 * Carries out the client's file, batch and responses calls against its own provider. A call builds
 * its URL from the provider's path, adds an encoded id or a query where it needs one, then has
 * prepare resolve the authorization and collect the headers before an HTTP sender runs. Errors
 * travel as Result values, so a failed URL passes through send_bodiless or send_json and decode_as
 * to the caller with no request sent. JSON answers become records in decode_as, while file
 * contents come back as raw bytes. JSON creation bodies exist twice: as ordered text for the wire
 * and as a value for header collection.
 */
#include "core/client/service_endpoints.h"

#include <string>

#include "core/client/base64.h"
#include "core/http/senders.h"
#include "core/provider/url.h"

// g++ 12 misreads asio's coroutine-frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace drova::client {

namespace {

using provider::Provider;
using PathOf = std::string_view (Provider::*)() const;

// What every call of these endpoints sends besides its body.
struct Prepared {
  std::string url;
  // No value when the resolved authorization has no header to send.
  std::optional<Header> auth;
  HeaderList headers;
};

// The provider's URL for `path` with no model.
Result<std::string> base_url(const ClientHandle& client, PathOf path) {
  const Provider& p = *client->provider();
  // The member pointer picks the path getter, so one helper serves files, batches and responses.
  return p.build_url((p.*path)(), "");
}

// BASE/<id><suffix>. The path goes before a query the provider put on BASE,
// so the provider's own parameters stay in the query.
Result<std::string> id_url(const ClientHandle& client, PathOf path, std::string_view id, std::string_view what,
                           std::string_view suffix = {}) {
  Result<std::string> base = base_url(client, path);
  if (!base) return base;
  // Only the id is encoded; the slash and the suffix are joined afterwards and stay literal
  // separators. Id "f1" with suffix "/content" adds "/f1/content" to the path.
  Result<std::string> segment = provider::encode_path_segment(id, what);
  if (!segment) return std::unexpected(std::move(segment.error()));
  std::string added = "/" + *segment;
  added.append(suffix);
  return provider::insert_path(*base, added);
}

// BASE with `query` added: after "?", or after "&" when BASE has a query.
std::string with_query(std::string url, std::string_view query) {
  // Without this return an empty query would leave a bare "?" or "&" on the URL. list_files gets
  // here with one when no field of its query record is set.
  if (query.empty()) return url;
  const std::size_t fragment = url.find('#');
  const std::size_t end = fragment == std::string::npos ? url.size() : fragment;
  // With no '?' find gives npos, the largest size_t, so the comparison is false; a '?' inside the
  // fragment lies past `end` and does not count either. In b/files?v=1#x the '?' is at 7 and the
  // '#' at 11, so "limit=5" gives b/files?v=1&limit=5#x.
  const bool has_query = url.find('?') < end;
  std::string added(has_query ? "&" : "?");
  added.append(query);
  url.insert(end, added);
  return url;
}

// Appends key=value, with '&' first unless `query` is still empty. Only the value is
// percent-encoded, so the key must already be fit for a URL. An absent value adds nothing, while a
// present empty one still writes the key and '='.
void add_text_param(std::string& query, std::string_view key, const std::optional<std::string>& value) {
  if (!value) return;
  if (!query.empty()) query.push_back('&');
  query.append(key).push_back('=');
  provider::append_percent_encoded(query, *value);
}

// Decimal digits need no percent-encoding, so the value is appended as it is. Zero is a present
// value: a limit of 0 gives "limit=0".
void add_number_param(std::string& query, std::string_view key, const std::optional<std::uint32_t>& value) {
  if (!value) return;
  if (!query.empty()) query.push_back('&');
  query.append(key).append("=").append(std::to_string(*value));
}

// A failed authorization ends the call before any header is collected. `method` and `bytes` are
// views held across a suspension, so the caller must keep their text alive until the await ends;
// the callers here pass literals or a buffer in their own frame.
asio::awaitable<Result<Prepared>> prepare(ClientHandle client, std::string url, std::string_view method,
                                          json::Value body, std::string_view bytes) {
  Result<std::optional<Header>> auth = co_await LlmClient::resolve_cached_auth_header(client);
  if (!auth) co_return std::unexpected(std::move(auth.error()));
  // Has to come before the move of `url` in the next statement, since the provider's headers are
  // worked out from the final URL.
  HeaderList headers = client->collect_cached_request_headers(method, url, body, bytes);
  co_return Prepared{std::move(url), std::move(*auth), std::move(headers)};
}

// T is named by the caller and Decode is deduced from the lambda. A failed request keeps its own
// error; an answer that arrived but does not fit the record becomes LlmError::Serialization.
template <class T, class Decode>
Result<T> decode_as(Result<json::Value> answer, Decode decode) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto decoded = decode(*answer);
  if (!decoded) return std::unexpected(LlmError::serialization(std::move(decoded.error())));
  return std::move(*decoded);
}

enum class Verb { Get, Post, Delete };

// One bodiless call (GET, DELETE, or a POST of zero bytes) of a JSON answer.
asio::awaitable<Result<json::Value>> send_bodiless(ClientHandle client, Result<std::string> url, Verb verb) {
  // Taking a Result lets callers hand over what base_url or id_url returned; a bad URL ends here,
  // before the authorization is resolved.
  if (!url) co_return std::unexpected(std::move(url.error()));
  // Must name the verb that the switch below sends, because the headers are collected for this
  // method.
  const std::string_view method = verb == Verb::Get ? "GET" : verb == Verb::Post ? "POST" : "DELETE";
  Result<Prepared> p = co_await prepare(client, std::move(*url), method, json::Value(), "");
  if (!p) co_return std::unexpected(std::move(p.error()));
  const std::uint32_t retries = client->config().max_retries;
  switch (verb) {
    case Verb::Get:
      co_return co_await http::get_json_raw(client->http(), std::move(p->url), std::move(p->auth),
                                            std::move(p->headers), retries);
    case Verb::Delete:
      co_return co_await http::delete_json(client->http(), std::move(p->url), std::move(p->auth),
                                           std::move(p->headers), retries);
    // Leaves the switch for the return below it, so the coroutine has a co_return after the switch
    // as well.
    case Verb::Post:
      break;
  }
  // The empty buffer matches the empty bytes given to prepare, so the headers were collected for
  // the body that is sent.
  co_return co_await http::post_json_raw(client->http(), std::move(p->url), http::make_shared_bytes(std::string()),
                                         std::move(p->auth), std::move(p->headers), retries);
}

// A JSON POST of `bytes`, whose value form `body` the provider's headers see.
asio::awaitable<Result<json::Value>> send_json(ClientHandle client, Result<std::string> url, json::Value body,
                                               http::SharedBytes bytes) {
  if (!url) co_return std::unexpected(std::move(url.error()));
  // prepare sees the text only through a view, so `bytes` stays in this frame until prepare has
  // finished and is moved to the sender after that. Moving it earlier could leave the view without
  // an owner.
  Result<Prepared> p = co_await prepare(client, std::move(*url), "POST", std::move(body), *bytes);
  if (!p) co_return std::unexpected(std::move(p.error()));
  co_return co_await http::post_json_raw(client->http(), std::move(p->url), std::move(bytes), std::move(p->auth),
                                         std::move(p->headers), client->config().max_retries);
}

// --- Creation bodies ----------------------------------------------------------
// The JSON value type keeps members sorted, so the bodies are written here in
// their wire order.

void member(std::string& out, std::string_view key) {
  // Looks at the last character, so `out` must already hold an opening brace. A '{' there means a
  // first member and no comma: "{" becomes {"a": and, once the value 1 is written, the next key
  // gives {"a":1,"b": with its comma. A string value that ends in a brace does not confuse this,
  // since its closing quote comes last.
  if (out.back() != '{') out.push_back(',');
  json::append_quoted(out, key);
  out.push_back(':');
}

std::string batch_body(const model::CreateBatchRequest& r) {
  std::string out = "{";
  member(out, "input_file_id");
  json::append_quoted(out, r.input_file_id);
  member(out, "endpoint");
  json::append_quoted(out, r.endpoint);
  member(out, "completion_window");
  json::append_quoted(out, r.completion_window);
  // Absent metadata is left out altogether, not written as null. The body then ends after the
  // window, as in {"input_file_id":"f1","endpoint":"e","completion_window":"24h"}.
  if (r.metadata) {
    member(out, "metadata");
    json::write(*r.metadata, out);
  }
  out.push_back('}');
  return out;
}

// "type" first, then the configuration's members in their key order; a
// member of the configuration named "type" is written too, after the first.
void write_tool(const model::ResponseTool& tool, std::string& out) {
  // The brace pushed here is what the next member call finds, so the nested object starts without
  // a comma even though `out` already holds outer members.
  out.push_back('{');
  member(out, "type");
  json::append_quoted(out, tool.tool_type);
  // as_object gives null for a configuration that is not an object; the tool is then written with
  // its type alone.
  if (const json::Object* config = tool.config.as_object()) {
    for (const auto& [key, value] : *config) {
      member(out, key);
      json::write(value, out);
    }
  }
  out.push_back('}');
}

// Writes model and input unconditionally, then each optional member only when it is set.
// serialize_create_response_request has to accept the request first, as create_response arranges.
std::string response_body(const model::CreateResponseRequest& r) {
  std::string out = "{";
  member(out, "model");
  json::append_quoted(out, r.model);
  member(out, "input");
  json::write(r.input, out);
  if (r.instructions) {
    member(out, "instructions");
    json::append_quoted(out, *r.instructions);
  }
  // A present but empty list is still written, as "tools":[]; only an absent one drops the member.
  if (r.tools) {
    member(out, "tools");
    out.push_back('[');
    for (std::size_t i = 0; i < r.tools->size(); ++i) {
      if (i > 0) out.push_back(',');
      write_tool((*r.tools)[i], out);
    }
    out.push_back(']');
  }
  if (r.temperature) {
    member(out, "temperature");
    json::write(json::Value(*r.temperature), out);  // null when not finite
  }
  if (r.max_output_tokens) {
    member(out, "max_output_tokens");
    out.append(std::to_string(*r.max_output_tokens));
  }
  if (r.metadata) {
    member(out, "metadata");
    json::write(*r.metadata, out);
  }
  out.push_back('}');
  return out;
}

}  // namespace

// --- Files --------------------------------------------------------------------

asio::awaitable<Result<model::FileObject>> LlmClient::create_file(ClientHandle client,
                                                                  model::CreateFileRequest request) {
  Result<std::string> url = base_url(client, &Provider::files_path);
  if (!url) co_return std::unexpected(std::move(url.error()));
  // The form is neither signed nor shown to the provider's headers.
  Result<Prepared> p = co_await prepare(client, std::move(*url), "POST", json::Value(), "");
  if (!p) co_return std::unexpected(std::move(p.error()));
  // Decoded after the authorization is resolved, so an authorization failure is reported ahead of
  // bad base64. No file data has been sent at this point.
  std::expected<std::string, std::string> bytes = decode_base64(request.file);
  if (!bytes) co_return std::unexpected(LlmError::bad_request("invalid base64 file data: " + bytes.error(), 400));
  http::MultipartForm form;
  // A request without a filename is sent under the name "upload".
  form.file("file", std::move(*bytes), request.filename ? std::move(*request.filename) : std::string("upload"));
  form.text("purpose", std::string(model::wire_string(request.purpose)));
  // No retry count is passed here, unlike the other senders in these operations, which get
  // max_retries from the configuration.
  Result<json::Value> answer = co_await http::post_multipart(client->http(), std::move(p->url), std::move(form),
                                                             std::move(p->auth), std::move(p->headers));
  co_return decode_as<model::FileObject>(std::move(answer),
                                         [](const json::Value& v) { return model::deserialize_file_object(v); });
}

asio::awaitable<Result<model::FileListResponse>> LlmClient::list_files(ClientHandle client,
                                                                       std::optional<model::FileListQuery> query) {
  Result<std::string> url = base_url(client, &Provider::files_path);
  // A failed URL skips the query and goes on to send_bodiless, which returns its error.
  if (url && query) {
    std::string params;
    // The parameters keep the order of these calls: limit 20 and after "f1" without a purpose give
    // limit=20&after=f1.
    add_text_param(params, "purpose", query->purpose);
    add_number_param(params, "limit", query->limit);
    add_text_param(params, "after", query->after);
    url = with_query(std::move(*url), params);
  }
  Result<json::Value> answer = co_await send_bodiless(client, std::move(url), Verb::Get);
  co_return decode_as<model::FileListResponse>(
      std::move(answer), [](const json::Value& v) { return model::deserialize_file_list_response(v); });
}

asio::awaitable<Result<model::FileObject>> LlmClient::retrieve_file(ClientHandle client, std::string file_id) {
  // `client` is copied into the call, not moved: id_url reads the same handle in the same argument
  // list, and the order in which arguments are evaluated is unspecified.
  Result<json::Value> answer =
      co_await send_bodiless(client, id_url(client, &Provider::files_path, file_id, "file id"), Verb::Get);
  co_return decode_as<model::FileObject>(std::move(answer),
                                         [](const json::Value& v) { return model::deserialize_file_object(v); });
}

asio::awaitable<Result<model::DeleteResponse>> LlmClient::delete_file(ClientHandle client, std::string file_id) {
  Result<json::Value> answer =
      co_await send_bodiless(client, id_url(client, &Provider::files_path, file_id, "file id"), Verb::Delete);
  co_return decode_as<model::DeleteResponse>(
      std::move(answer), [](const json::Value& v) { return model::deserialize_delete_response(v); });
}

asio::awaitable<Result<std::string>> LlmClient::file_content(ClientHandle client, std::string file_id) {
  // Calls prepare itself instead of going through send_bodiless, whose result is parsed JSON;
  // get_binary hands the body over as a string that needs no decoding.
  Result<std::string> url = id_url(client, &Provider::files_path, file_id, "file id", "/content");
  if (!url) co_return std::unexpected(std::move(url.error()));
  Result<Prepared> p = co_await prepare(client, std::move(*url), "GET", json::Value(), "");
  if (!p) co_return std::unexpected(std::move(p.error()));
  co_return co_await http::get_binary(client->http(), std::move(p->url), std::move(p->auth), std::move(p->headers),
                                      client->config().max_retries);
}

// --- Batches ------------------------------------------------------------------

asio::awaitable<Result<model::BatchObject>> LlmClient::create_batch(ClientHandle client,
                                                                    model::CreateBatchRequest request) {
  // The text is what is sent, and the value form only serves header collection. A member added to
  // one must be added to the other, or the headers would be collected for a different body.
  http::SharedBytes bytes = http::make_shared_bytes(batch_body(request));
  json::Value body = model::serialize_create_batch_request(request);
  Result<json::Value> answer = co_await send_json(client, base_url(client, &Provider::batches_path), std::move(body),
                                                  std::move(bytes));
  co_return decode_as<model::BatchObject>(std::move(answer),
                                          [](const json::Value& v) { return model::deserialize_batch_object(v); });
}

asio::awaitable<Result<model::BatchObject>> LlmClient::retrieve_batch(ClientHandle client, std::string batch_id) {
  Result<json::Value> answer =
      co_await send_bodiless(client, id_url(client, &Provider::batches_path, batch_id, "batch id"), Verb::Get);
  co_return decode_as<model::BatchObject>(std::move(answer),
                                          [](const json::Value& v) { return model::deserialize_batch_object(v); });
}

asio::awaitable<Result<model::BatchListResponse>> LlmClient::list_batches(ClientHandle client,
                                                                          std::optional<model::BatchListQuery> query) {
  Result<std::string> url = base_url(client, &Provider::batches_path);
  // Without a query record, or with one whose fields are unset, the plain list URL is requested.
  if (url && query) {
    std::string params;
    add_number_param(params, "limit", query->limit);
    add_text_param(params, "after", query->after);
    url = with_query(std::move(*url), params);
  }
  Result<json::Value> answer = co_await send_bodiless(client, std::move(url), Verb::Get);
  co_return decode_as<model::BatchListResponse>(
      std::move(answer), [](const json::Value& v) { return model::deserialize_batch_list_response(v); });
}

asio::awaitable<Result<model::BatchObject>> LlmClient::cancel_batch(ClientHandle client, std::string batch_id) {
  // Cancelling is a POST of zero bytes to the batch's own path, so batch "b1" ends in /b1/cancel.
  Result<json::Value> answer = co_await send_bodiless(
      client, id_url(client, &Provider::batches_path, batch_id, "batch id", "/cancel"), Verb::Post);
  co_return decode_as<model::BatchObject>(std::move(answer),
                                          [](const json::Value& v) { return model::deserialize_batch_object(v); });
}

// --- Responses ------------------------------------------------------------------

asio::awaitable<Result<model::ResponseObject>> LlmClient::create_response(ClientHandle client,
                                                                          model::CreateResponseRequest request) {
  // Refuses an unflattenable tool configuration before anything is written.
  std::expected<json::Value, json::Error> body = model::serialize_create_response_request(request);
  // Ends the call before a URL is built or authorization resolved. The serializer has only read
  // `request`, so response_body can still write the text from it.
  if (!body) co_return std::unexpected(LlmError::serialization(std::move(body.error())));
  http::SharedBytes bytes = http::make_shared_bytes(response_body(request));
  Result<json::Value> answer = co_await send_json(client, base_url(client, &Provider::responses_path),
                                                  std::move(*body), std::move(bytes));
  co_return decode_as<model::ResponseObject>(
      std::move(answer), [](const json::Value& v) { return model::deserialize_response_object(v); });
}

asio::awaitable<Result<model::ResponseObject>> LlmClient::retrieve_response(ClientHandle client,
                                                                            std::string response_id) {
  Result<json::Value> answer = co_await send_bodiless(
      client, id_url(client, &Provider::responses_path, response_id, "response id"), Verb::Get);
  co_return decode_as<model::ResponseObject>(
      std::move(answer), [](const json::Value& v) { return model::deserialize_response_object(v); });
}

asio::awaitable<Result<model::ResponseObject>> LlmClient::cancel_response(ClientHandle client,
                                                                          std::string response_id) {
  // The answer is decoded as a whole response object, the same record that retrieve_response
  // gives.
  Result<json::Value> answer = co_await send_bodiless(
      client, id_url(client, &Provider::responses_path, response_id, "response id", "/cancel"), Verb::Post);
  co_return decode_as<model::ResponseObject>(
      std::move(answer), [](const json::Value& v) { return model::deserialize_response_object(v); });
}

}  // namespace drova::client
