"""Route modules of the fake, one per wire format.

Each module has `register(app)`; add a new provider's module to MODULES.
Handlers find the shared FakeState as request.app["fake_state"].
"""

from routes import azure, echo, eventstream, openai

MODULES = [openai, azure, eventstream, echo]
