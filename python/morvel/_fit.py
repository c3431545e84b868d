"""Fits of models to measured data given as numpy arrays, and their results."""

from __future__ import annotations

import math
import warnings
from dataclasses import dataclass, field
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _arguments as arguments
from . import _morvel
from ._model import Model
from ._morvel import Error


@dataclass(frozen=True)
class FittedParameter:
    """A fitted parameter: its start, value, standard error and 95 % Wald interval (NaN when
    the data cannot determine it, then ``identifiable`` is False); ``at_bound`` says the value
    lies on its min or max. With ``profile=True``, its profile-likelihood 95 % interval, an end
    None where the profile stays below the threshold (within a bound, or as far as it was
    sought) or its fit failed, and why, in ``profile_absent_because``; otherwise
    ``profile_interval95`` is None."""

    value: float
    standard_error: float
    interval95: Tuple[float, float]
    identifiable: bool
    start: float = math.nan
    at_bound: bool = False
    profile_interval95: Optional[Tuple[Optional[float], Optional[float]]] = None
    profile_absent_because: Tuple[str, str] = ("", "")


# Compared by identity: == on numpy arrays gives arrays, not a truth value.
@dataclass(frozen=True, eq=False)
class FittedExperiment:
    """The measured times of an experiment and, per signal, (measured, fitted) arrays (measured
    NaN where missing); the σ of every signal of a weighted fit (``sigma``), the missing points
    per signal; the units of its model (``time``, ``length``, ``concentration``; empty strings
    where none). The 95 % confidence band of the fitted curves: per signal, (fitted,
    half-width) arrays at ``band_time`` (the measured times and evenly spaced ones between the
    first and the last), empty when the fit has none (`FitResult.band_absent_because` says
    why)."""

    name: str
    time: npt.NDArray[np.float64]
    signals: Dict[str, Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]]
    units: Dict[str, str] = field(default_factory=dict)
    sigma: Dict[str, npt.NDArray[np.float64]] = field(default_factory=dict)
    missing: Dict[str, int] = field(default_factory=dict)
    band_time: npt.NDArray[np.float64] = field(default_factory=lambda: np.empty(0))
    band: Dict[str, Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]] = field(
        default_factory=dict)


@dataclass(frozen=True)
class FitStart:
    """One start of a multi-start fit: where it started, and its result or the library's
    message when it failed."""

    start: Dict[str, float]
    result: Optional["FitResult"]
    error: Optional[str] = None


@dataclass(frozen=True, eq=False, repr=False)
class FitResult:
    """The result of a fit.

    Attributes
    ----------
    parameters : dict of FittedParameter
        Every free parameter by name, in ``names`` order.
    names : tuple of str
        The free parameters in name order: the order of the rows and columns of
        ``covariance`` and ``correlation``.
    covariance : numpy.ndarray
        Shape (P, P); NaN in the rows and columns of parameters not identifiable. Unweighted:
        s²(JᵀJ)⁻¹, s² the residual variance; weighted: (JᵀWJ)⁻¹ unscaled, W = 1/σ².
    correlation : numpy.ndarray
        Shape (P, P): covariance over the products of the standard errors.
    weighted : bool
        The residuals were divided by the data's σ (a χ² fit).
    chi_square, reduced_chi_square : float
        Σ r² over the points used (r divided by σ when weighted), and that over the degrees of
        freedom.
    aic, bic : float
        n ln(χ²/n) + 2k and n ln(χ²/n) + k ln n, n points used, k free parameters.
    cost : float
        Half of ``chi_square``.
    residual_standard_deviation : float
        sqrt(χ² / degrees of freedom) for an unweighted fit; NaN for a weighted one.
    points, missing : int
        Measured values used, and skipped as missing.
    degrees_of_freedom : int
        Points minus free parameters.
    iterations, simulations : int
    wall_time : float
        Seconds.
    converged : bool
    stop_reason : str
    experiments : tuple of FittedExperiment
        The measured and fitted signals on the measured times, and the fitted curves with
        their 95 % confidence band, as `plot` draws them.
    band_absent_because : str
        Why the fitted curves have no confidence band (a fit that did not converge, a
        parameter the data do not determine); empty when they have one. The band is the
        delta method's: fitted ± q·sqrt(g Σ gᵀ), g the curve's slopes along the free
        parameters, Σ ``covariance``, q the quantile of the Wald intervals.
    optimum_check : dict or None
        The fit's look at itself at its engine's finer setting: ``setting``, ``shifts`` (per
        parameter, in standard errors), ``largest_shift``.
    warnings : tuple of DiagnosticWarning
        What the fit warned of (also raised through the warnings module).
    starts : tuple of FitStart
        For a fit file from several starts: every start's result (this result is the best).
    spread : dict
        For every free parameter and ``cost``: ``min``, ``max`` and ``std`` over the starts
        that went through; empty for a fit from one start.
    """

    parameters: Dict[str, FittedParameter]
    names: Tuple[str, ...]
    covariance: npt.NDArray[np.float64]
    correlation: npt.NDArray[np.float64]
    weighted: bool
    chi_square: float
    reduced_chi_square: float
    aic: float
    bic: float
    cost: float
    residual_standard_deviation: float
    points: int
    missing: int
    degrees_of_freedom: int
    iterations: int
    simulations: int
    wall_time: float
    converged: bool
    stop_reason: str
    experiments: Tuple[FittedExperiment, ...]
    optimum_check: Optional[Dict[str, Any]] = None
    warnings: Tuple[Any, ...] = ()
    starts: Tuple[FitStart, ...] = ()
    spread: Dict[str, Dict[str, float]] = field(default_factory=dict)
    band_absent_because: str = ""

    @classmethod
    def _of_dict(cls, fields: Dict[str, Any],
                 units: Sequence[Dict[str, str]] = ()) -> FitResult:
        from ._diagnostics import warnings_of

        parameters = {p["name"]: FittedParameter(p["value"], p["standard_error"],
                                                 (p["lower95"], p["upper95"]), p["identifiable"],
                                                 p["start"], p["at_bound"],
                                                 p.get("profile_interval95"),
                                                 p.get("profile_absent_because", ("", "")))
                      for p in fields["parameters"]}
        experiments = tuple(FittedExperiment(e["name"], e["time"], dict(e["signals"]),
                                             dict(units[i]) if i < len(units) else
                                             dict(e["units"]),
                                             dict(e["sigma"]), dict(e["missing"]),
                                             e["band_time"], dict(e["band"]))
                            for i, e in enumerate(fields["experiments"]))
        simple = ("weighted", "chi_square", "reduced_chi_square", "aic", "bic", "cost",
                  "residual_standard_deviation", "points", "missing", "degrees_of_freedom",
                  "iterations", "simulations", "wall_time", "converged", "stop_reason",
                  "optimum_check", "band_absent_because")
        return cls(parameters=parameters, names=tuple(parameters),
                   covariance=fields["covariance"], correlation=fields["correlation"],
                   experiments=experiments, warnings=warnings_of(fields),
                   **{key: fields[key] for key in simple})

    def __repr__(self) -> str:
        quality = (f"chi-square {self.chi_square:.6g}" if self.weighted else
                   f"residual standard deviation {self.residual_standard_deviation:.6g}")
        lines = [f"FitResult({'converged' if self.converged else 'not converged'}: "
                 f"{self.stop_reason}; {self.iterations} iterations, {self.simulations} "
                 f"simulations; {quality}, reduced chi-square {self.reduced_chi_square:.6g}, "
                 f"AIC {self.aic:.6g}, BIC {self.bic:.6g}"]
        for name, p in self.parameters.items():
            bound = " at a bound" if p.at_bound else ""
            if p.identifiable:
                lines.append(f"  {name} = {p.value:.6g} ± {p.standard_error:.3g} "
                             f"(95 %: {p.interval95[0]:.6g} to {p.interval95[1]:.6g}; start "
                             f"{p.start:.6g}){bound}")
            else:
                lines.append(f"  {name} = {p.value:.6g} (not identifiable; start "
                             f"{p.start:.6g}){bound}")
            if p.profile_interval95 is not None:
                lower, upper = ("none" if end is None else f"{end:.6g}"
                                for end in p.profile_interval95)
                lines.append(f"    profile 95 %: {lower} to {upper}")
        return "\n".join(lines) + ")"

    def plot(self, ax: Any = None, *, title: Optional[str] = None,
             signal_unit: Optional[str] = None) -> List[Any]:
        """Draw, per experiment, the measured points (with their σ as error bars when
        weighted) and the fitted curves of every signal over a light fill of their 95 %
        confidence band (when the fit has one), and below them the residuals (measured -
        fitted, divided by σ when weighted), as the command's fit plot does; missing points
        are left out.

        Parameters
        ----------
        ax : sequence of matplotlib.axes.Axes, optional
            Two axes per experiment (signals, then residuals), in experiment order; by default
            a new figure in the package's style, one column per experiment.
        title : str, optional
            Added to every experiment's name in its title.
        signal_unit : str, optional
            The unit of the measured signals, for the axis titles (the data's own: the fit
            cannot know it). The time axis carries the model's time unit.

        Returns
        -------
        list of matplotlib.axes.Axes
            The signal and residual axes of every experiment, in that order.
        """
        import matplotlib

        from . import _plot

        count = len(self.experiments)
        if ax is None:
            import matplotlib.pyplot as plt

            with matplotlib.rc_context(_plot.style()):
                figure = plt.figure(figsize=(6.4 * count, 4.8))
                grid = figure.add_gridspec(2, count, height_ratios=(3, 1))
                axes = []
                for e in range(count):
                    top = figure.add_subplot(grid[0, e])
                    axes += [top, figure.add_subplot(grid[1, e], sharex=top)]
        else:
            axes = [ax] if hasattr(ax, "plot") else list(ax)
        if len(axes) != 2 * count:
            raise ValueError(f"plot needs two axes per experiment ({2 * count}), not "
                             f"{len(axes)}")
        for e, experiment in enumerate(self.experiments):
            top, bottom = axes[2 * e], axes[2 * e + 1]
            time_title = _plot.with_unit("time", experiment.units.get("time"))
            for s, (name, (measured, fitted)) in enumerate(experiment.signals.items()):
                colour = _plot.colour(s)
                sigma = experiment.sigma.get(name)
                if sigma is None:
                    top.plot(experiment.time, measured, ".", color=colour,
                             label=f"{name} measured")
                    residual = measured - fitted
                else:
                    top.errorbar(experiment.time, measured, yerr=sigma, fmt=".", color=colour,
                                 elinewidth=0.8, label=f"{name} measured ± σ")
                    residual = (measured - fitted) / sigma
                if name in experiment.band:
                    curve, half_width = experiment.band[name]
                    # Under the points and the curve, as the command draws it.
                    top.fill_between(experiment.band_time, curve - half_width,
                                     curve + half_width, color=colour, alpha=0.25,
                                     linewidth=0, zorder=1,
                                     label=f"{name} 95 % confidence band")
                    top.plot(experiment.band_time, curve, "-", color=colour, zorder=3,
                             label=f"{name} fitted")
                else:
                    top.plot(experiment.time, fitted, "-", color=colour, zorder=3,
                             label=f"{name} fitted")
                bottom.plot(experiment.time, residual, ".", color=colour)
            bottom.axhline(0.0, color="black", linewidth=0.8)
            top.set_title(experiment.name if title is None else f"{experiment.name} ({title})")
            top.set_ylabel(_plot.with_unit("signal", signal_unit))
            top.tick_params(labelbottom=False)
            top.legend()
            bottom.set_xlabel(time_title)
            bottom.set_ylabel("residual / σ" if self.weighted
                              else _plot.with_unit("residual", signal_unit))
        return axes


def _mapping(value: object, name: str) -> Dict[str, Any]:
    if not isinstance(value, dict):
        raise Error(f"{name} must be a dict, not {type(value).__name__}")
    for key in value:
        if not isinstance(key, str):
            raise Error(f"{name} must have string keys, not {key!r}")
    return value


def _number_or_name(value: object, where: str) -> Union[float, str]:
    if isinstance(value, str):
        return value
    number = arguments.real_number(value, where)
    if not math.isfinite(number):
        raise Error(f"{where} = {number!r} is not a finite number")
    return number


def _older_form(experiment: Dict[str, Any], where: str) -> Dict[str, Any]:
    """An experiment of the older form, measured arrays under "signals" and what they see under
    "weights", in the current words, with a warning."""
    warnings.warn(f"{where}: \"signals\" of measured arrays with \"weights\" are deprecated "
                  f"and will be refused in a later version: give the arrays as \"data\" and "
                  f"{{signal: {{\"sees\": weights}}}} as \"signals\"", FutureWarning,
                  stacklevel=6)  # the caller of morvel.fit
    current = {key: value for key, value in experiment.items() if key != "weights"}
    current["data"] = experiment["signals"]
    current["signals"] = {name: {"sees": seen}
                          for name, seen in _mapping(experiment["weights"],
                                                     f"{where}.weights").items()}
    return current


def _signal(given: object, where: str) -> Tuple[Dict[str, Union[float, str]], Optional[float],
                                                 Union[float, str], Union[float, str]]:
    signal = _mapping(given, where)
    unknown = set(signal) - {"sees", "sigma", "scale", "offset"}
    if unknown:
        raise Error(f"{where}: unknown key {sorted(unknown)[0]!r}")
    if "sees" not in signal:
        raise Error(f"{where}: missing key 'sees' (the weight of every component it sees)")
    sees = {component: _number_or_name(weight, f"{where}['sees'][{component!r}]")
            for component, weight in _mapping(signal["sees"], f"{where}['sees']").items()}
    sigma = signal.get("sigma")
    if sigma is not None:
        sigma = arguments.real_number(sigma, f"{where}['sigma']")
    return (sees, sigma, _number_or_name(signal.get("scale", 1.0), f"{where}['scale']"),
            _number_or_name(signal.get("offset", 0.0), f"{where}['offset']"))


def _experiment(given: object, index: int) -> Tuple[Any, Dict[str, str]]:
    where = f"experiments[{index}]"
    experiment = _mapping(given, where)
    if "weights" in experiment:
        experiment = _older_form(experiment, where)
    unknown = set(experiment) - {"name", "model", "time", "data", "signals", "delay"}
    if unknown:
        raise Error(f"{where}: unknown key {sorted(unknown)[0]!r}")
    for key in ("model", "time", "data", "signals"):
        if key not in experiment:
            raise Error(f"{where}: missing key {key!r}")
    model = experiment["model"]
    if not isinstance(model, Model):
        model = Model.from_file(arguments.path(model, f"{where}.model"))
    assert isinstance(model, Model)
    label = experiment.get("name", where)
    if not isinstance(label, str):
        raise Error(f"{where}.name must be a string")
    # NaN is a missing point; an infinity is refused.
    data = {name: _no_infinity(arguments.real_array(values, f"{where}.data[{name!r}]", 1),
                               f"{where}.data[{name!r}]")
            for name, values in _mapping(experiment["data"], f"{where}.data").items()}
    signals = {name: _signal(signal, f"{where}.signals[{name!r}]")
               for name, signal in _mapping(experiment["signals"], f"{where}.signals").items()}
    time = _finite_values(arguments.real_array(experiment["time"], f"{where}.time", 1),
                          f"{where}.time")
    later = time[1:] > time[:-1]
    if not later.all():
        i = int(np.argmin(later)) + 1
        how = "repeats" if time[i] == time[i - 1] else "is earlier than"
        raise Error(f"{where}.time[{i}] = {time[i]!r} {how} {where}.time[{i - 1}] = "
                    f"{time[i - 1]!r}: the times must increase")
    for name, values in data.items():
        if values.size != time.size:
            raise Error(f"{where}.data[{name!r}] has {values.size} values for {time.size} "
                        f"times")
    delay = _number_or_name(experiment.get("delay", 0.0), f"{where}.delay")
    units = model._form.get("units", {})
    return (_morvel._FitExperiment(label, model._text(), time, data, signals, delay),
            {key: str(units.get(key, "")) for key in ("time", "length", "concentration")})


def _no_infinity(values: npt.NDArray[np.float64], where: str) -> npt.NDArray[np.float64]:
    """`values`, refused with the place and the value of the first infinity."""
    bad = np.isinf(values)
    if bad.any():
        i = int(np.argmax(bad))
        raise Error(f"{where}[{i}] = {float(values[i])!r} is not a finite number")
    return values


def _finite_values(values: npt.NDArray[np.float64], where: str) -> npt.NDArray[np.float64]:
    """`values`, refused with the place and the value of the first that is not finite."""
    bad = ~np.isfinite(values)
    if bad.any():
        i = int(np.argmax(bad))
        raise Error(f"{where}[{i}] = {float(values[i])!r} is not a finite number")
    return values


def _free(free: object) -> Dict[str, Tuple[float, float, float]]:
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


def fit_data(experiments: object, free: object, parameters: object,
             max_iterations: int, profile: bool = False) -> FitResult:
    """The fit of `morvel.fit` given experiments with numpy data (see its docstring)."""
    if not isinstance(experiments, (list, tuple)):
        raise Error(f"experiments must be a list of dicts, not {type(experiments).__name__}")
    checked = [_experiment(e, i) for i, e in enumerate(experiments)]
    fixed = {name: arguments.real_number(value, f"parameters[{name!r}]")
             for name, value in _mapping(parameters or {}, "parameters").items()}
    return FitResult._of_dict(
        _morvel.fit_experiments([e for e, _ in checked], _free(free), fixed, max_iterations,
                                profile),
        [units for _, units in checked])
