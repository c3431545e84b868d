"""Case files, run as the morvel command runs them."""

from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

import numpy as np

from . import _arguments as arguments
from . import _diagnostics
from . import _morvel


@dataclass(frozen=True)
class CaseResult:
    """The result of a case file, with what is needed to label it.

    Attributes
    ----------
    kind : str
        ``"migration"`` or ``"plugs"``.
    values : numpy.ndarray of float64
        The traces, shape (C, N), or the mean profile, shape (cells,); the command's result.
    names : tuple of str
        The case file's ``names`` (one per component, or one for the profile); may be empty.
    units : dict of str to str
        The labels ``time``, ``length`` and ``concentration`` of a model-form case file (empty
        strings where not given).
    run_time : float or None
        The run time of a migration case (the time axis of the traces).
    snapshots : list of numpy.ndarray or None
        With ``snapshots=list``, the snapshots of a plug train.
    diagnostics : dict or None
        The run's diagnostics, as `migrate` returns them with ``diagnostics=True``; for a plug
        train ``displacement_steps``, ``amount_in`` (per plug), ``total_in``, ``total_out``,
        ``balance_closed`` and ``warnings``.
    """

    kind: str
    values: np.ndarray
    names: Tuple[str, ...] = ()
    units: Dict[str, str] = field(default_factory=dict)
    run_time: Optional[float] = None
    snapshots: Optional[List[np.ndarray]] = field(default=None, repr=False)
    diagnostics: Optional[Dict] = field(default=None, repr=False)

    def __array__(self, dtype=None):
        return self.values if dtype is None else self.values.astype(dtype)

    @property
    def labels(self):
        """One label per series, as in the command's CSV header and plot legend."""
        if self.kind == "plugs":
            return [self.names[0] if self.names else "mean"]
        return [self.names[i] if i < len(self.names) else f"component {i}"
                for i in range(self.values.shape[0])]

    @property
    def x(self):
        """The abscissa: the time of every step (t x run_time / (N - 1)), or the cell number."""
        if self.kind == "plugs":
            return np.arange(self.values.shape[0], dtype=np.float64)
        steps = self.values.shape[1]
        return np.arange(steps, dtype=np.float64) * self.run_time / max(steps - 1, 1)


def run_case(path, *, snapshots=None, threads=None, progress=None, refine=None, max_steps=None,
             diagnostics=False, allow_nonfinite=False):
    """Run a case file exactly as the ``morvel`` command does.

    Parameters
    ----------
    path : str or os.PathLike
        A JSON case file, as ``morvel migration`` or ``morvel plugs`` reads it: the arguments
        of the simulation, an optional ``kind`` and optional ``names``. Without ``kind``, a
        file with ``lengths`` is a plug train and any other a migration case.
    snapshots : path or ``list``, optional
        Plug trains only, as in `plugs`: a directory for the snapshot files (the command's
        ``--snapshots``), or ``list`` to keep them in the result. Ignored for migration.
    threads : int, optional
        Most threads the run may use; the result does not depend on it.
    progress : callable, optional
        ``progress(done, total)``, as in `migrate` and `plugs`.
    refine, max_steps : optional
        Migration only, as in `migrate` (the command's ``--refine``, ``--tolerance`` and
        ``--max-steps``).
    diagnostics : bool, optional
        Migration only: also count the cell updates that the clamp at zero changed (the
        command's ``--diagnostics``).
    allow_nonfinite : bool, optional
        Migration only, as in `migrate`: return Infinity and NaN instead of failing.

    Returns
    -------
    CaseResult
        The result (``.values``, bit for bit the command's), its kind, names, axis and
        diagnostics. ``numpy.asarray(result)`` gives the values.

    Warns
    -----
    DiagnosticWarning
        What the command warns of on its standard error.

    Raises
    ------
    morvel.Error
        When the file cannot be read or is invalid (the message starts with the path), or when
        the library refuses the case: the command's message, without its ``morvel: ``.
    KeyboardInterrupt
        On Ctrl-C, which stops the run within a step.
    """
    keep_snapshots = snapshots is list
    directory = None if snapshots is None or keep_snapshots else arguments.path(
        snapshots, "snapshots")
    fields = _morvel.run_case_file(arguments.path(path, "path"), directory, keep_snapshots,
                                   arguments.refine(refine), arguments.max_steps(max_steps),
                                   bool(diagnostics), arguments.threads(threads),
                                   arguments.progress(progress),
                                   arguments.allow_nonfinite(allow_nonfinite))
    if not keep_snapshots:
        fields.pop("snapshots", None)
    _diagnostics.warn(fields["diagnostics"], stacklevel=2)
    return CaseResult(names=tuple(fields.pop("names")), **fields)
