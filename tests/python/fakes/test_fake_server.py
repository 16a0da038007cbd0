"""The fake provider server keeps the promises the end-to-end tests rely on."""

import base64
import json
import ssl
import urllib.error
import urllib.request


def call(fake, path, body=None, headers=None, method=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(fake.url(path), data=data, headers=headers or {}, method=method)
    ctx = ssl.create_default_context(cafile=fake.ca_file) if fake.ca_file else None
    try:
        with urllib.request.urlopen(req, timeout=10, context=ctx) as resp:
            return resp.status, dict(resp.headers), resp.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


def test_chat_answers_in_the_openai_shape(fake):
    status, _, body = call(fake, "/v1/chat/completions",
                           {"model": "gpt-4o", "messages": [{"role": "user", "content": "echo: hi"}]})
    assert status == 200
    answer = json.loads(body)
    assert answer["object"] == "chat.completion"
    assert answer["choices"][0]["message"]["content"] == "hi"
    assert answer["usage"]["total_tokens"] == answer["usage"]["prompt_tokens"] + answer["usage"]["completion_tokens"]


def test_chat_stream_is_server_sent_events(fake):
    status, headers, body = call(fake, "/v1/chat/completions",
                                 {"model": "m", "stream": True, "stream_options": {"include_usage": True},
                                  "messages": [{"role": "user", "content": "echo: a b"}]})
    assert status == 200 and headers["Content-Type"].startswith("text/event-stream")
    events = [line[len("data: "):] for line in body.decode().split("\n") if line.startswith("data: ")]
    assert events[-1] == "[DONE]"
    chunks = [json.loads(e) for e in events[:-1]]
    text = "".join(c["choices"][0]["delta"].get("content") or "" for c in chunks if c["choices"])
    assert text == "a b"
    assert chunks[-1]["choices"] == [] and "usage" in chunks[-1]


def test_errors_look_like_the_services(fake):
    status, _, body = call(fake, "/v1/chat/completions", {"messages": []})
    assert status == 400
    assert json.loads(body)["error"]["param"] == "model"
    status, _, body = call(fake, "/v1/files/file-missing")
    assert status == 404 and "No such File object" in json.loads(body)["error"]["message"]


def test_scripted_steps_play_in_order_and_requests_are_logged(fake):
    fake.script("/v1/models", [{"status": 503, "headers": [["Retry-After", "2"]], "json": {"error": {"message": "x"}}},
                               {"status": 200, "json": {"object": "list", "data": []}}])
    first = call(fake, "/v1/models", headers={"X-Trace": "1"})
    second = call(fake, "/v1/models")
    third = call(fake, "/v1/models")
    assert (first[0], first[1]["Retry-After"]) == (503, "2")
    assert json.loads(second[2]) == {"object": "list", "data": []}
    assert len(json.loads(third[2])["data"]) > 0  # the route answers again once the script is spent
    log = fake.requests("/v1/models")
    assert len(log) == 3
    assert ["X-Trace", "1"] in log[0]["headers"]


def test_inline_scenario_header_and_raw_bodies(fake):
    step = {"status": 201, "body_b64": base64.b64encode(b"\xff\x00raw").decode()}
    status, _, body = call(fake, "/anything", headers={"X-Fake-Scenario": json.dumps(step)})
    assert (status, body) == (201, b"\xff\x00raw")


def test_files_round_trip_through_multipart(fake):
    boundary = "XyZ"
    payload = (b"--XyZ\r\nContent-Disposition: form-data; name=\"purpose\"\r\n\r\nbatch\r\n"
               b"--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"in.jsonl\"\r\n"
               b"Content-Type: application/octet-stream\r\n\r\n{\"a\": 1}\n\xff\r\n--XyZ--\r\n")
    req = urllib.request.Request(fake.url("/v1/files"), data=payload, method="POST",
                                 headers={"Content-Type": "multipart/form-data; boundary=" + boundary})
    created = json.loads(urllib.request.urlopen(req, timeout=10).read())
    assert created["filename"] == "in.jsonl" and created["bytes"] == 10 and created["purpose"] == "batch"
    _, _, content = call(fake, "/v1/files/%s/content" % created["id"])
    assert content == b"{\"a\": 1}\n\xff"
    status, _, body = call(fake, "/v1/files/" + created["id"], method="DELETE")
    assert json.loads(body) == {"id": created["id"], "object": "file", "deleted": True}


def test_https_with_the_test_ca(fake_tls_server):
    status, _, body = call(fake_tls_server, "/v1/models")
    assert status == 200 and json.loads(body)["object"] == "list"
