"""Route modules of the fake, one per wire format.

Each module has `register(app)`; add a new provider's module to MODULES.
Handlers find the shared FakeState as request.app["fake_state"].
"""

from routes import anthropic, azure, bedrock, cohere, echo, eventstream, gemini, openai

MODULES = [openai, azure, eventstream, echo, cohere, anthropic, bedrock, gemini]
