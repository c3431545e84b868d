"""The warnings of a run's diagnostics, raised through the warnings module."""

from __future__ import annotations

import warnings
from typing import Any, Mapping, Tuple


class DiagnosticWarning(RuntimeWarning):
    """A run whose result may not be trusted: the message says why and what to do.

    Attributes
    ----------
    kind : str
        A stable name for programs: ``"speed-adjusted"``, ``"stiff-step"``,
        ``"conservation-drift"``, ``"clamped-updates"``, ``"refinement-bound"``,
        ``"negative-diffusion"``, ``"diffusion-precision"`` or ``"plug-without-step"``.
    """

    def __init__(self, message: str, kind: str) -> None:
        super().__init__(message)
        self.kind = kind

    def __repr__(self) -> str:
        return f"DiagnosticWarning({str(self)!r}, kind={self.kind!r})"


def warnings_of(diagnostics: Mapping[str, Any]) -> Tuple[DiagnosticWarning, ...]:
    """The warnings of `diagnostics`, one per warning the library gave."""
    return tuple(DiagnosticWarning(w["message"], w["kind"]) for w in diagnostics["warnings"])


def warn(diagnostics: Mapping[str, Any], stacklevel: int) -> Tuple[DiagnosticWarning, ...]:
    """Warns once per warning of `diagnostics`, at the caller `stacklevel` frames up; returns
    them."""
    given = warnings_of(diagnostics)
    for warning in given:
        warnings.warn(warning, stacklevel=stacklevel + 1)
    return given
