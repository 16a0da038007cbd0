"""Fake provider servers for the end-to-end tests and the demo.

`server.py` runs one aiohttp application: the route modules under `routes/`
(one per provider wire format) plus the control API under /_fake/. See
README.md for the scenario controls and how tests start it.
"""
