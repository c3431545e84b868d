"""Multi-start fits: the fit of a fit file from several starts, each start on a thread of a pool
here or a task on Dask; and the entry of every fit, which hands fits of numpy data to `_fit`."""

from __future__ import annotations

import math
import os
import dataclasses
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union, overload

import numpy as np

from . import _arguments as arguments
from . import _cluster
from . import _fit
from . import _morvel
from ._files import PathLike
from ._morvel import Error


def draw_starts(free: Sequence[Tuple[str, float, float, float]], starts: int,
                seed: int) -> List[Dict[str, float]]:
    """`starts` start points: the file's own, then draws with `seed`. A parameter with both
    bounds is drawn uniformly between them; one with an open bound log-uniformly within a
    decade either side of its start (which must then be positive), kept inside its bounds."""
    rng = np.random.default_rng(seed)
    points = [{name: start for name, start, _, _ in free}]
    for name, start, lower, upper in free:
        if starts > 1 and not (math.isfinite(lower) and math.isfinite(upper)) and not start > 0:
            raise Error(f"cannot draw starts for {name!r}: give it a finite \"min\" and "
                        f"\"max\", or a positive start")
    for _ in range(starts - 1):
        point = {}
        for name, start, lower, upper in free:
            u = rng.random()
            if math.isfinite(lower) and math.isfinite(upper):
                value = lower + u * (upper - lower)
            else:
                value = min(max(start * 10.0 ** (2.0 * u - 1.0), lower), upper)
            point[name] = value
        points.append(point)
    return points


def fit_from_start(path: str, start: Dict[str, float], max_iterations: int) -> Dict[str, Any]:
    """One start of a multi-start fit, on a worker: the fit's fields, or the library's
    message."""
    try:
        return {"start": start, "result": _morvel.fit_from_starts(path, start, max_iterations)}
    except Error as error:
        return {"start": start, "error": str(error)}


@overload
def fit(path: PathLike, *, starts: int = 1, seed: int = 0, client: _cluster.Where = None,
        max_iterations: int = 100, timeout: float = _cluster.DEFAULT_TIMEOUT,
        progress: Optional[bool] = None, profile: bool = False) -> _fit.FitResult: ...


@overload
def fit(path: None = None, *, experiments: Sequence[Mapping[str, Any]],
        free: Mapping[str, Any], parameters: Optional[Mapping[str, float]] = None,
        max_iterations: int = 100, profile: bool = False) -> _fit.FitResult: ...


def fit(path: Optional[PathLike] = None, *,
        experiments: Optional[Sequence[Mapping[str, Any]]] = None,
        free: Optional[Mapping[str, Any]] = None,
        parameters: Optional[Mapping[str, float]] = None, starts: int = 1, seed: int = 0,
        client: _cluster.Where = None, max_iterations: int = 100,
        timeout: float = _cluster.DEFAULT_TIMEOUT,
        progress: Optional[bool] = None,
        profile: bool = False) -> _fit.FitResult:
    """Fit the free parameters of models to measured data: given as numpy arrays, here; or
    given by a fit file, from several starts, each on a thread here or a task on Dask.

    Parameters
    ----------
    path : str or os.PathLike, optional
        A fit file, as ``morvel fit`` reads it. On a cluster of several machines the file and
        those it names must be found at the same absolute path on every worker.
    experiments : sequence of dict, optional
        Instead of a fit file (and with ``free``): the experiments, each a dict of
        ``"model"`` (a `Model` or a model file), ``"time"`` (the measured times, 1-D,
        increasing), ``"data"`` (the measured columns ``{name: values}``, each 1-D as long as
        ``time``, NaN where a point is missing; a column ``"<signal>_sigma"`` holds the σ of
        a signal's points), ``"signals"`` (``{signal: {"sees": {component: weight},
        "sigma": s, "scale": f, "offset": b}}``: what each fitted column sees, a weight a
        number or a parameter name; ``sigma``, a constant σ, and ``scale`` (default 1) and
        ``offset`` (default 0), numbers or parameter names, optional), an optional
        ``"delay"`` (the time shift of the measured axis, a number or a parameter name) and
        an optional ``"name"``: the fit file's words. Experiments share parameters by name.
        The older form, arrays under ``"signals"`` and what they see under ``"weights"``,
        still works with a FutureWarning.
    free : dict, optional
        The parameters to fit: ``{name: {"start": s, "min": lo, "max": hi}}`` (bounds
        optional) or ``{name: s}``. They come out in name order, as from a fit file.
    parameters : dict, optional
        Fixed values ``{name: value}`` over those of the models.
    starts : int
        Number of starts: the file's own, then ``starts - 1`` drawn inside the bounds.
    seed : int
        Seed of the draws: the same seed draws the same starts.
    client : None, "local", distributed.Client or str, optional
        As in `sweep`: by default the starts run here, one per thread of a pool.
    max_iterations : int
        Most iterations of each fit.
    profile : bool
        Add every free parameter's profile-likelihood 95 % interval
        (`FittedParameter.profile_interval95`), from fits with the parameter held, run side
        by side on the library's threads here, as ``morvel fit --profile`` does (for a fit
        file from several starts: the best start's, fitted again here). Refused for a fit
        that did not converge.
    timeout, progress
        As in `sweep`.

    Returns
    -------
    FitResult
        The parameters, their covariance and correlation, the quality of the fit and the
        fitted signals. For ``experiments`` the fit runs here, all the simulations of a step
        at once; Ctrl-C stops it. For a fit file, the best start's result, with every start's
        in ``starts`` and the spread of their results in ``spread``.

    Raises
    ------
    morvel.Error
        Before anything runs, when the fit file or an argument is refused (the message names
        it) or starts cannot be drawn; after, when every start failed (with the first start's
        message), or when a simulation of a fit of ``experiments`` failed.
    """
    if not isinstance(profile, bool):
        raise Error(f"profile must be True or False, not {profile!r}")
    if experiments is not None or free is not None or parameters is not None:
        if path is not None:
            raise Error("give either a fit file or experiments and free, not both")
        if experiments is None or free is None:
            raise Error("a fit without a fit file needs experiments and free")
        if starts != 1 or client is not None:
            raise Error("a fit of experiments runs from one start, here; for several starts "
                        "or a cluster, give a fit file")
        return _fit.fit_data(experiments, free, parameters,
                             arguments.count(max_iterations, "max_iterations", 1), profile)
    if path is None:
        raise Error("fit needs a fit file, or experiments and free")
    if not isinstance(profile, bool):
        raise Error(f"profile must be True or False, not {profile!r}")
    file = os.path.abspath(os.fsdecode(arguments.path(path, "path")))
    for name, value in (("starts", starts), ("max_iterations", max_iterations)):
        if isinstance(value, bool) or not isinstance(value, int) or value < 1:
            raise Error(f"{name} must be a whole number of at least 1, not {value!r}")
    if isinstance(seed, bool) or not isinstance(seed, int) or seed < 0:
        raise Error(f"seed must be a whole number of at least 0, not {seed!r}")
    timeout = _cluster.check_timeout(timeout)
    bounds = _morvel.fit_free_parameters(file)
    points = draw_starts(bounds, starts, seed)
    if profile and starts == 1:
        # One start and its profile here, as `morvel fit FILE --profile` runs them.
        return _fit.FitResult._of_dict(
            _morvel.fit_from_starts(file, points[0], max_iterations, here=True, profile=True))
    _cluster.check_where(client)
    if client is None:
        fits = _cluster.run_here(lambda point, check: fit_from_start(file, point, max_iterations),
                                 points, "fit starts", progress)
    else:
        with _cluster.dask_client(client, timeout) as dask:
            done = _cluster.gather_in_order(
                dask, lambda i: dask.submit(fit_from_start, file, points[i], max_iterations,
                                            pure=False),
                len(points), "fit starts", progress, lambda i: 1, in_flight=len(points))
        fits = [f if isinstance(f, dict) else {"start": p, "error": f"{type(f).__name__}: {f}"}
                for p, f in zip(points, done)]
    starts_done = tuple(
        _fit.FitStart(f["start"], _fit.FitResult._of_dict(f["result"]))
        if "result" in f else _fit.FitStart(f["start"], None, f["error"]) for f in fits)
    good = [f.result for f in starts_done if f.result is not None]
    if not good:
        raise Error(f"every start of the fit failed; the first: {starts_done[0].error}")
    best = min(good, key=lambda r: float(r.cost))
    if profile:
        # The best start fitted again here, to the same bits (a run does not depend on its
        # threads), with its profile.
        start = next(f.start for f in starts_done if f.result is best)
        best = _fit.FitResult._of_dict(
            _morvel.fit_from_starts(file, start, max_iterations, here=True, profile=True))
    spread = {}
    if len(points) > 1:
        for name in [name for name, _, _, _ in bounds] + ["cost"]:
            values = np.array([r.cost if name == "cost" else r.parameters[name].value
                               for r in good])
            spread[name] = {"min": float(values.min()), "max": float(values.max()),
                            "std": float(values.std())}
    return dataclasses.replace(best, starts=starts_done, spread=spread)
