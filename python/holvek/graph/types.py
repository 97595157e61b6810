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
