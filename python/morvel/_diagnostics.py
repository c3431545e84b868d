"""The warnings of a run's diagnostics, raised through the warnings module."""

import warnings


class DiagnosticWarning(RuntimeWarning):
    """A run whose result may not be trusted: the message says why and what to do.

    Attributes
    ----------
    kind : str
        A stable name for programs: ``"speed-adjusted"``, ``"stiff-step"``,
        ``"conservation-drift"``, ``"clamped-updates"``, ``"refinement-bound"``,
        ``"negative-diffusion"``, ``"diffusion-precision"`` or ``"plug-without-step"``.
    """

    def __init__(self, message, kind):
        super().__init__(message)
        self.kind = kind


def warn(diagnostics, stacklevel):
    """Warns once per warning of `diagnostics`, at the caller `stacklevel` frames up."""
    for warning in diagnostics["warnings"]:
        warnings.warn(DiagnosticWarning(warning["message"], warning["kind"]),
                      stacklevel=stacklevel + 1)
