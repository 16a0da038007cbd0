"""Quickstart: one client, a chat, the same chat streamed, an embedding.

    OPENAI_API_KEY=sk-... python3 examples/quickstart.py

Settings (environment):
  DROVA_DEMO_MODEL        chat model (default gpt-4o-mini); the provider is
                          picked from it, and its key variable is read
                          (OPENAI_API_KEY, MISTRAL_API_KEY, ...)
  DROVA_DEMO_EMBED_MODEL  embedding model (default text-embedding-3-small)
  DROVA_DEMO_API_KEY      a key given directly instead of the provider's variable
  DROVA_DEMO_BASE_URL     an OpenAI-compatible endpoint instead of the provider's

scripts/demo runs this against the bundled local fake provider when no key is set.
"""

import asyncio
import os
import sys

import drova_llm._internal_bindings as llm

MODEL = os.environ.get("DROVA_DEMO_MODEL", "gpt-4o-mini")
EMBED_MODEL = os.environ.get("DROVA_DEMO_EMBED_MODEL", "text-embedding-3-small")


def user(text):
    return llm.Message({"role": "user", "content": text})


def show_usage(label, usage):
    if usage is None:
        print(f"  [{label}: no usage reported]")
    else:
        print(f"  [{label}: {usage.prompt_tokens} prompt + {usage.completion_tokens} completion "
              f"= {usage.total_tokens} tokens]")


async def main():
    client = llm.create_client(os.environ.get("DROVA_DEMO_API_KEY", ""),
                               base_url=os.environ.get("DROVA_DEMO_BASE_URL"),
                               model_hint=MODEL)
    question = "In one sentence: why do HTTP clients pool connections?"

    print(f"> {question}")
    response = await client.chat(llm.ChatCompletionRequest(model=MODEL, messages=[user(question)]))
    print(response.choices[0].message.content)
    show_usage("chat", response.usage)

    print("\n> The same, streamed:")
    stream = client.chat_stream(llm.ChatCompletionRequest(
        model=MODEL, messages=[user(question)], stream_options=llm.StreamOptions(include_usage=True)))
    usage = None
    async for chunk in stream:
        for choice in chunk.choices:
            if choice.delta.content:
                print(choice.delta.content, end="", flush=True)
        usage = chunk.usage or usage
    print()
    show_usage("stream", usage)

    text = "Connection pooling reuses TCP and TLS sessions."
    print(f"\n> Embedding {text!r}")
    embedding = await client.embed(llm.EmbeddingRequest(model=EMBED_MODEL, input=llm.EmbeddingInput(text)))
    vector = embedding.data[0].embedding
    print(f"{len(vector)} dimensions, starting {', '.join(f'{x:+.4f}' for x in vector[:4])}, ...")
    if embedding.usage is not None:
        print(f"  [embedding: {embedding.usage.prompt_tokens} prompt tokens, {embedding.usage.total_tokens} total]")


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except RuntimeError as error:  # a client that cannot be built (no key, bad URL)
        sys.exit(f"quickstart: {error}")
    except Exception as error:  # a request that failed: the mapped exception class
        sys.exit(f"quickstart: {type(error).__name__}: {error}")
