"""Profile-likelihood intervals of `morvel.fit(..., profile=True)` against lmfit's conf_interval
on the strongly correlated kon and koff of the binding model seen through C alone, an end
absent within a bound, and what is refused."""

import json
import subprocess
import warnings

import numpy as np
import pytest

with warnings.catch_warnings():
    # lmfit's own imports use numpy names that numpy deprecates.
    warnings.simplefilter("ignore", DeprecationWarning)
    import lmfit

import morvel
from conftest import EXAMPLES

FREE = {"kon": {"start": 2.0, "min": 0.0}, "koff": {"start": 0.2, "min": 0.0}}
ROWS = slice(5, None, 3)


def small_model():
    # The example's binding model at few steps: a run takes a millisecond.
    form = json.loads((EXAMPLES / "binding_model.json").read_text())
    form["steps"] = 151
    return morvel.Model._of_form(form, None)


def traces(model):
    with warnings.catch_warnings():
        # Too few steps for mass balance to the example's tolerance: the fit does not mind.
        warnings.simplefilter("ignore", morvel.DiagnosticWarning)
        run = model.run(threads=1)
    return run.x, dict(zip(run.names, run.values))


@pytest.fixture(scope="module")
def measured():
    """C alone seen, which lets kon and koff trade off (correlation above 0.99)."""
    time, seen = traces(small_model())
    rng = np.random.default_rng(5)
    return time[ROWS], seen["C"][ROWS] + rng.normal(0.0, 0.002, time[ROWS].size)


def experiments(measured):
    time, signal = measured
    return [{"model": small_model(), "time": time, "data": {"fluorescence": signal},
             "signals": {"fluorescence": {"sees": {"C": 1.0}}}}]


@pytest.fixture(scope="module")
def profiled(measured):
    return morvel.fit(experiments=experiments(measured), free=FREE, profile=True)


def lmfit_minimizer(measured, **options):
    """lmfit's least squares of the same model, data and starts: unweighted, its covariance
    scaled by the reduced χ² (scale_covar=True, its default), as ours is."""
    _, signal = measured
    model = small_model()

    def residual(p):
        _, seen = traces(model.with_parameters(kon=p["kon"].value, koff=p["koff"].value))
        return seen["C"][ROWS] - signal

    start = lmfit.Parameters()
    for name, bounds in FREE.items():
        start.add(name, bounds["start"], min=bounds["min"])
    return lmfit.Minimizer(residual, start, scale_covar=True, **options)


def test_values_and_standard_errors_agree_with_lmfit_on_the_correlated_pair(measured, profiled):
    # Tolerances tight enough that lmfit's optimum is not the one that moves.
    theirs = lmfit_minimizer(measured, xtol=1e-12, ftol=1e-12).minimize(method="leastsq")
    assert profiled.converged and theirs.success
    kon, koff = (profiled.names.index(name) for name in ("kon", "koff"))
    assert abs(profiled.correlation[kon, koff]) > 0.99
    assert profiled.correlation[kon, koff] == pytest.approx(
        theirs.params["kon"].correl["koff"], abs=1e-3)
    for name in FREE:
        ours, q = profiled.parameters[name], theirs.params[name]
        assert abs(ours.value - q.value) < 0.05 * q.stderr, name
        assert ours.standard_error == pytest.approx(q.stderr, rel=0.02), name


def test_profile_intervals_agree_with_lmfits_conf_interval(measured, profiled):
    minimizer = lmfit_minimizer(measured)
    theirs = lmfit.conf_interval(minimizer, minimizer.minimize(), sigmas=[0.95])
    covariance = profiled.covariance
    assert abs(covariance[0, 1]) / np.sqrt(covariance[0, 0] * covariance[1, 1]) > 0.99
    for name in FREE:
        ours = profiled.parameters[name].profile_interval95
        (_, lower), _, (_, upper) = theirs[name]
        # 1 %, not the 5 % asked: the χ² threshold in place of the F-test's would move the
        # ends by about 2 % here, and the comparison should see it.
        width = upper - lower
        assert ours[0] == pytest.approx(lower, abs=0.01 * width), name
        assert ours[1] == pytest.approx(upper, abs=0.01 * width), name
        # The banana: the profile interval is not the symmetric Wald one.
        p = profiled.parameters[name]
        assert abs((ours[1] - p.value) - (p.value - ours[0])) > 0.1 * width
    assert "profile 95 %: " in repr(profiled)


def test_a_bound_inside_the_interval_leaves_that_end_absent(measured, profiled):
    free = {**FREE, "koff": {"start": 0.4, "min": 0.3}}
    fit = morvel.fit(experiments=experiments(measured), free=free, profile=True)
    koff = fit.parameters["koff"]
    assert koff.profile_interval95[0] is None
    assert koff.profile_absent_because[0] == (
        "the profile stays below the threshold up to the bound min = 0.3")
    assert koff.profile_interval95[1] == pytest.approx(
        profiled.parameters["koff"].profile_interval95[1], rel=1e-6)
    assert koff.profile_absent_because[1] == ""


def test_without_profile_there_is_none(measured):
    fit = morvel.fit(experiments=experiments(measured), free=FREE)
    assert fit.parameters["kon"].profile_interval95 is None


@pytest.mark.parametrize("arguments, message", [
    ({"max_iterations": 1}, "a profile needs a converged fit; this one stopped: "),
    ({"profile": "yes"}, "profile must be True or False, not 'yes'"),
])
def test_what_a_profile_refuses(measured, arguments, message):
    given = {"experiments": experiments(measured), "free": FREE, "profile": True, **arguments}
    with pytest.raises(morvel.Error) as refused:
        morvel.fit(**given)
    assert str(refused.value).startswith(message)


def test_a_fit_file_is_profiled_as_the_command_profiles_it(tmp_path, command):
    (tmp_path / "model.json").write_text(json.dumps(small_model()._form))
    (tmp_path / "fit.json").write_text(json.dumps({
        "experiments": [{"model": "model.json", "data": str(EXAMPLES / "binding_measured.csv"),
                         "signals": {"uv": {"sees": {"A": 1.0, "C": 0.7}},
                                     "fluorescence": {"sees": {"C": 1.0}}}}],
        "free": {**FREE, "koff": {"start": 0.6, "min": 0.49}}}))
    done = subprocess.run([str(command.path), "fit", str(tmp_path / "fit.json"), "--profile",
                           "--format", "json", "--quiet", "--no-warnings"],
                          capture_output=True, text=True, check=True)
    theirs = json.loads(done.stdout)
    ours = morvel.fit(tmp_path / "fit.json", profile=True)
    for name, p in ours.parameters.items():
        reported = theirs["parameters"][name]
        assert p.value == reported["value"], name
        assert p.profile_interval95 == tuple(reported["profileInterval95"]), name
        absent = theirs["profileLikelihood"]["absentBecause"].get(name, {})
        assert p.profile_absent_because == (absent.get("lower", ""), absent.get("upper", ""))
    # koff's optimum lies below its bound: no lower end, as the command says.
    assert ours.parameters["koff"].profile_interval95[0] is None
    # From several starts, the best one's profile, fitted again to the same bits.
    several = morvel.fit(tmp_path / "fit.json", starts=2, profile=True)
    best = min((s.result for s in several.starts if s.result is not None),
               key=lambda r: r.cost)
    for name, p in several.parameters.items():
        assert p.value == best.parameters[name].value, name
    assert several.parameters["kon"].profile_interval95 == pytest.approx(
        ours.parameters["kon"].profile_interval95, rel=1e-6)
