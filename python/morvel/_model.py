"""Migration models written as reaction equations, compiled by the library."""

import json
import os
from dataclasses import dataclass, field
from typing import Dict, Tuple

import numpy as np

from . import _arguments as arguments
from . import _diagnostics
from . import _morvel
from ._case import CaseResult
from ._morvel import Error
from ._simulations import run_migration

_ARGUMENTS = ("speeds", "initial", "inlet", "first_terms", "first_coefficients", "second_terms",
              "second_coefficients", "run_time", "track_length", "steps")


@dataclass(frozen=True)
class CompiledModel:
    """A model compiled into the arguments of `migrate`.

    Attributes
    ----------
    speeds, initial, inlet, first_terms, first_coefficients, second_terms, second_coefficients,
    run_time, track_length, steps
        The arguments of `migrate`, exactly as the model's case runs them:
        ``morvel.migrate(**compiled.arguments())``.
    names : tuple of str
        One name per component, in component order.
    units : dict of str
        The labels ``time``, ``length`` and ``concentration`` (empty when not given).
    export_form : str
        The same case as an export-form case file (what ``morvel compile`` prints).
    """

    speeds: np.ndarray
    initial: np.ndarray
    inlet: np.ndarray
    first_terms: np.ndarray
    first_coefficients: np.ndarray
    second_terms: np.ndarray
    second_coefficients: np.ndarray
    run_time: float
    track_length: float
    steps: int
    names: Tuple[str, ...]
    units: Dict[str, str]
    export_form: str = field(repr=False)

    def arguments(self):
        """The keyword arguments of `migrate` for this case."""
        return {name: getattr(self, name) for name in _ARGUMENTS}


def _component(component):
    if isinstance(component, dict):
        return dict(component)
    name, speed = component
    return {"name": name, "speed": speed}


def _reaction(reaction):
    if isinstance(reaction, dict):
        return dict(reaction)
    if len(reaction) == 2:
        return {"equation": reaction[0], "rate": reaction[1]}
    equation, forward, reverse = reaction
    return {"equation": equation, "forward": forward, "reverse": reverse}


def _plain(value):
    # numpy scalars, which json does not know, as Python numbers.
    if isinstance(value, np.generic):
        return value.item()
    raise TypeError(f"{type(value).__name__} is not a number, a string, a list or a dict")


class Model:
    """A migration model: named components, reaction equations and shapes.

    The library compiles it into the arguments of `migrate`, term by term in a fixed order, so
    that the model and its compiled case give the same traces bit for bit. The form, the term
    rule and the shapes are those of model-form case files (see the README).

    Parameters
    ----------
    components : sequence of dict or (name, speed)
        ``{"name": "A", "speed": 1.0}`` or ``("A", 1.0)``; component numbers follow this order.
    reactions : sequence of dict or tuple, optional
        ``{"equation": "C -> D", "rate": 0.01}`` or ``("C -> D", 0.01)`` for ``->``;
        ``{"equation": "A + B <=> C", "forward": 2.0, "reverse": 0.05}`` or
        ``("A + B <=> C", 2.0, 0.05)`` for ``<=>``.
    initial, inlet : dict, optional
        A shape per component name, for example ``{"A": {"plug": {"from": 0.0, "to": 0.1,
        "value": 1.0}}, "B": {"constant": 0.5}}``; components not named start at / receive 0.
    track_length, run_time : float
        Length of the track and duration of the run.
    steps : int
        Number of time steps, at least 2.
    units : dict of str, optional
        Labels ``time``, ``length``, ``concentration``.
    parameters : dict, optional
        Values of the numbers given by name.

    Examples
    --------
    >>> model = morvel.Model([("A", 1.0), ("B", 0.6), ("C", 0.8)], [("A + B <=> C", 2.0, 0.05)],
    ...                      initial={"A": {"constant": 1.0}, "B": {"constant": 0.5}},
    ...                      track_length=10.0, run_time=20.0, steps=500)
    >>> model.run().values.shape
    (3, 500)
    """

    def __init__(self, components, reactions=(), *, initial=None, inlet=None, track_length,
                 run_time, steps, units=None, parameters=None):
        form = {"components": [_component(c) for c in components],
                "reactions": [_reaction(r) for r in reactions],
                "trackLength": track_length, "runTime": run_time, "steps": steps}
        for key, value in (("initial", initial), ("inlet", inlet), ("units", units),
                           ("parameters", parameters)):
            if value is not None:
                form[key] = value
        self._form = form
        self._source = None

    @classmethod
    def from_file(cls, path):
        """Read a model-form case file (one with ``components``).

        Raises
        ------
        morvel.Error
            When the file cannot be read or holds no JSON object; the message starts with the
            path, as do those of `compile` and `run` for this model.
        """
        path = arguments.path(path, "path")
        return cls._of_form(arguments.json_object_file(path, "case file"), os.fsdecode(path))

    @classmethod
    def _of_form(cls, form, source):
        # A model of a form read from a file; messages start with `source`.
        model = cls.__new__(cls)
        model._form = form
        model._source = source
        return model

    def compile(self):
        """The case that runs the model.

        Returns
        -------
        CompiledModel

        Raises
        ------
        morvel.Error
            When the model is refused; the message names where (for an equation the
            reaction's index and text and the column).
        """
        try:
            fields = _morvel.compile_model(self._text())
        except Error as error:
            raise self._error(str(error)) from None
        fields["names"] = tuple(fields["names"])
        return CompiledModel(**fields)

    def run(self, *, threads=None, progress=None, refine=None, max_steps=None,
            diagnostics=False, allow_nonfinite=False):
        """Compile and run the model, as ``morvel migration`` runs its file.

        Parameters
        ----------
        threads, progress, refine, max_steps, allow_nonfinite
            As in `migrate`.
        diagnostics : bool, optional
            Also count the cell updates that the clamp at zero changed, as `migrate` does.

        Returns
        -------
        CaseResult
            The traces (``.values``, shape (C, steps)), the component names, the run time and
            the diagnostics (``.diagnostics``, as `migrate` returns them), whose conserved
            amounts are those of the model's reactions.

        Warns
        -----
        DiagnosticWarning
            As `migrate`, naming the components.
        """
        compiled = self.compile()
        values, report = run_migration(**compiled.arguments(), names=compiled.names,
                                       refine=refine, max_steps=max_steps,
                                       count_clamps=diagnostics, threads=threads,
                                       progress=progress, allow_nonfinite=allow_nonfinite,
                                       model_text=self._text())
        _diagnostics.warn(report, stacklevel=2)
        return CaseResult(kind="migration", values=values, names=compiled.names,
                          units=compiled.units, run_time=compiled.run_time, diagnostics=report)

    def _text(self, form=None):
        # The model form as the library reads it (`form`: this model's with some values changed).
        try:
            return json.dumps(self._form if form is None else form, default=_plain,
                              allow_nan=False)
        except (TypeError, ValueError) as error:
            raise self._error(f"the model holds a value JSON cannot carry: {error}") from None

    def _error(self, message):
        return Error(f"{self._source}: {message}" if self._source else message)
