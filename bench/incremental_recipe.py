"""The README's recipe for keeping a store up to date, run as written: the
code block of its section "Keeping a store up to date" is executed as is, so
the text a caller reads and the code the incremental-road test and the
determinism benchmark run cannot drift apart. StoppedStore stands in for a
store in an update that stops before post-processing."""

import os

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md")
HEADING = "## Keeping a store up to date"
FENCE = "```python\n"


def recipe():
    """The names the README's recipe defines (changed_paths, update_store)."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index(HEADING):]
    start = section.index(FENCE) + len(FENCE)
    code = section[start:section.index("```", start)]
    namespace = {"__name__": "readme_recipe"}
    exec(compile(code, README, "exec"), namespace)
    return namespace


class StoppedStore:
    """A store whose post-processing never starts: an update run with it
    stops between storing its files and post-processing them."""

    def __init__(self, store):
        self.store = store

    def __getattr__(self, name):
        return getattr(self.store, name)

    def run_post_processing_json(self, *args):
        raise KeyboardInterrupt("stopped before post-processing")
