"""Result objects that ``holvek._core`` constructs positionally."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Optional


@dataclass
class GraphNode:
    id: int
    kind: str
    name: str
    qualified_name: str
    file_path: str
    line_start: int
    line_end: int
    language: str
    parent_name: Optional[str]
    params: Optional[str]
    return_type: Optional[str]
    is_test: bool
    file_hash: Optional[str]
    extra: dict = field(default_factory=dict)
    signature: Optional[str] = None


@dataclass
class GraphEdge:
    """One stored edge. For a CALLS edge, ``confidence_tier`` says how the
    target was found: ``EXTRACTED`` when the parser knew what the callee's
    name is bound to, ``MEDIUM`` when the name pass chose the one definition
    visible from the caller's file (its own and those it imports) or followed
    stored bases and re-exports, ``LOW`` when none was found. ``extra`` says
    how the call was written:

    - ``call_form``: ``"bare"`` (a name looked up in lexical scopes and the
      file's top level), ``"implicit"`` (a bare name that may be a member of
      the caller's class), ``"member"`` (a member of a receiver of unknown
      class), ``"builtin_member"`` (the same, named like a built-in type's
      method: never guessed), ``"super"`` (a member of the caller class's
      bases) or ``"imported"`` (``path::name`` reached through an import);
    - ``callee_binding``: ``"module"``, ``"parameter"``, ``"local"``,
      ``"builtin"`` or ``"attribute"`` when the callee's name is bound to no
      definition of the repository (the target is the name as written);
    - ``result_of``: for a member call on what another file's function
      returns, that function (``path::f``);
    - ``bare_target``: the name as written, once the name pass retargeted it.
    """

    id: int
    kind: str
    source_qualified: str
    target_qualified: str
    file_path: str
    line: int
    extra: dict = field(default_factory=dict)
    confidence: float = 1.0
    confidence_tier: str = "EXTRACTED"


@dataclass
class GraphStats:
    total_nodes: int
    total_edges: int
    nodes_by_kind: dict
    edges_by_kind: dict
    languages: list
    files_count: int
    last_updated: Optional[str]


@dataclass
class FtsQueryResult:
    hits: list
    mode: str


@dataclass
class FlowAdjacency:
    adjacency: dict
    tested_names: set
    nodes_by_qn: dict
    nodes_by_id: dict
