"""holvek: code-graph indexing and change review.

The native module ``holvek._core`` does the work; this package holds the
caller-side types it builds its results from.
"""
