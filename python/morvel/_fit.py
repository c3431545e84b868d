"""Fits of models to measured data given as numpy arrays, and their results."""

import math
from dataclasses import dataclass
from typing import Dict, Tuple

import numpy as np

from . import _arguments as arguments
from . import _diagnostics
from . import _morvel
from ._model import Model
from ._morvel import Error


@dataclass(frozen=True)
class FittedParameter:
    """A fitted parameter: its value, standard error and 95 % interval (NaN when the data cannot
    determine it, then ``identifiable`` is False)."""

    value: float
    standard_error: float
    interval95: Tuple[float, float]
    identifiable: bool


# Compared by identity: == on numpy arrays gives arrays, not a truth value.
@dataclass(frozen=True, eq=False)
class FittedExperiment:
    """The measured times of an experiment and, per signal, (measured, fitted) arrays."""

    name: str
    time: np.ndarray
    signals: Dict[str, Tuple[np.ndarray, np.ndarray]]


@dataclass(frozen=True, eq=False, repr=False)
class FitResult:
    """The result of a fit.

    Attributes
    ----------
    parameters : dict of FittedParameter
        Every free parameter by name, in ``names`` order.
    names : tuple of str
        The free parameters in name order: the order of the rows and columns of ``covariance``.
    covariance : numpy.ndarray
        s²(JᵀJ)⁻¹, shape (P, P); NaN in the rows and columns of parameters not identifiable.
    cost : float
        Half the sum of the squared residuals.
    residual_standard_deviation : float
    degrees_of_freedom : int
        Measured values minus free parameters.
    iterations, simulations : int
    converged : bool
    stop_reason : str
    experiments : tuple of FittedExperiment
        The measured and fitted signals on the measured times, as `plot` draws them.
    """

    parameters: Dict[str, FittedParameter]
    names: Tuple[str, ...]
    covariance: np.ndarray
    cost: float
    residual_standard_deviation: float
    degrees_of_freedom: int
    iterations: int
    simulations: int
    converged: bool
    stop_reason: str
    experiments: Tuple[FittedExperiment, ...]

    @classmethod
    def _of_dict(cls, fields):
        parameters = {p["name"]: FittedParameter(p["value"], p["standard_error"],
                                                 (p["lower95"], p["upper95"]), p["identifiable"])
                      for p in fields["parameters"]}
        experiments = tuple(FittedExperiment(e["name"], e["time"], dict(e["signals"]))
                            for e in fields["experiments"])
        return cls(parameters=parameters, names=tuple(parameters),
                   covariance=fields["covariance"], cost=fields["cost"],
                   residual_standard_deviation=fields["residual_standard_deviation"],
                   degrees_of_freedom=fields["degrees_of_freedom"],
                   iterations=fields["iterations"], simulations=fields["simulations"],
                   converged=fields["converged"], stop_reason=fields["stop_reason"],
                   experiments=experiments)

    def __repr__(self):
        lines = [f"FitResult({'converged' if self.converged else 'not converged'}: "
                 f"{self.stop_reason}; {self.iterations} iterations, {self.simulations} "
                 f"simulations; cost {self.cost:.6g}, residual standard deviation "
                 f"{self.residual_standard_deviation:.6g}"]
        for name, p in self.parameters.items():
            if p.identifiable:
                lines.append(f"  {name} = {p.value:.6g} ± {p.standard_error:.3g} "
                             f"(95 %: {p.interval95[0]:.6g} to {p.interval95[1]:.6g})")
            else:
                lines.append(f"  {name} = {p.value:.6g} (not identifiable)")
        return "\n".join(lines) + ")"

    def plot(self, ax=None):
        """Draw, per experiment, the measured points and the fitted curves of every signal.

        Parameters
        ----------
        ax : matplotlib.axes.Axes or sequence of them, optional
            One axes per experiment; by default a new figure with one row per experiment.

        Returns
        -------
        list of matplotlib.axes.Axes
        """
        if ax is None:
            import matplotlib.pyplot as plt

            _, ax = plt.subplots(len(self.experiments), 1, squeeze=False,
                                 figsize=(6.4, 3.2 * len(self.experiments)))
            ax = ax[:, 0]
        axes = [ax] if hasattr(ax, "plot") else list(ax)
        if len(axes) != len(self.experiments):
            raise ValueError(f"plot needs one axes per experiment ({len(self.experiments)}), "
                             f"not {len(axes)}")
        for a, experiment in zip(axes, self.experiments):
            for name, (measured, fitted) in experiment.signals.items():
                points = a.plot(experiment.time, measured, ".", label=f"{name} measured")[0]
                a.plot(experiment.time, fitted, "-", color=points.get_color(),
                       label=f"{name} fitted")
            a.set_title(experiment.name)
            a.set_xlabel("time")
            a.set_ylabel("signal")
            a.legend()
        return axes


def _mapping(value, name):
    if not isinstance(value, dict):
        raise Error(f"{name} must be a dict, not {type(value).__name__}")
    for key in value:
        if not isinstance(key, str):
            raise Error(f"{name} must have string keys, not {key!r}")
    return value


def _experiment(experiment, index):
    where = f"experiments[{index}]"
    _mapping(experiment, where)
    unknown = set(experiment) - {"name", "model", "time", "signals", "weights"}
    if unknown:
        raise Error(f"{where}: unknown key {sorted(unknown)[0]!r}")
    for key in ("model", "time", "signals", "weights"):
        if key not in experiment:
            raise Error(f"{where}: missing key {key!r}")
    model = experiment["model"]
    if not isinstance(model, Model):
        model = Model.from_file(arguments.path(model, f"{where}.model"))
    label = experiment.get("name", where)
    if not isinstance(label, str):
        raise Error(f"{where}.name must be a string")
    signals = {name: arguments.real_array(values, f"{where}.signals[{name!r}]", 1)
               for name, values in _mapping(experiment["signals"], f"{where}.signals").items()}
    weights = {}
    for signal, seen in _mapping(experiment["weights"], f"{where}.weights").items():
        seen = _mapping(seen, f"{where}.weights[{signal!r}]")
        weights[signal] = {component: weight if isinstance(weight, str) else
                           arguments.real_number(weight, f"{where}.weights[{signal!r}]"
                                                         f"[{component!r}]")
                           for component, weight in seen.items()}
    time = arguments.real_array(experiment["time"], f"{where}.time", 1)
    for signal, values in signals.items():
        if values.size != time.size:
            raise Error(f"{where}.signals[{signal!r}] has {values.size} values for {time.size} "
                        f"times")
        if signal not in weights:
            raise Error(f"{where}.weights: no weights for signal {signal!r}")
    return _morvel._FitExperiment(label, model._text(), time, signals, weights)


def _free(free):
    bounds = {}
    for name, value in _mapping(free, "free").items():
        where = f"free[{name!r}]"
        if not isinstance(value, dict):
            value = {"start": value}
        unknown = set(value) - {"start", "min", "max"}
        if unknown or "start" not in value:
            raise Error(f"{where} must be a start or a dict of \"start\" and optional \"min\" "
                        f"and \"max\"")
        bounds[name] = (arguments.real_number(value["start"], f"{where}['start']"),
                        arguments.real_number(value.get("min", -math.inf), f"{where}['min']"),
                        arguments.real_number(value.get("max", math.inf), f"{where}['max']"))
    return bounds


def fit_data(experiments, free, parameters, max_iterations):
    """The fit of `morvel.fit` given experiments with numpy data (see its docstring)."""
    if not isinstance(experiments, (list, tuple)):
        raise Error(f"experiments must be a list of dicts, not {type(experiments).__name__}")
    experiments = [_experiment(e, i) for i, e in enumerate(experiments)]
    fixed = {name: arguments.real_number(value, f"parameters[{name!r}]")
             for name, value in _mapping(parameters or {}, "parameters").items()}
    fields = _morvel.fit_experiments(experiments, _free(free), fixed, max_iterations)
    _diagnostics.warn(fields, stacklevel=3)
    return FitResult._of_dict(fields)
