"""Fits of models to numpy data: known constants recovered, the same bits as the same data
through a fit file, bad input refused naming the argument."""

import json
import math
import warnings

import numpy as np
import pytest

import morvel
from conftest import EXAMPLES, assert_same_bits

TRUE = {"kon": 5.0, "koff": 0.5}
FREE = {"kon": {"start": 1.0, "min": 0.0}, "koff": {"start": 0.1, "min": 0.0}}
WEIGHTS = {"uv": {"A": 1.0, "C": 0.7}, "fluorescence": {"C": 1.0}}
NOISE = 0.002


def small_model():
    # The example's binding model at fewer steps, so that a fit takes a fraction of a second.
    form = json.loads((EXAMPLES / "binding_model.json").read_text())
    form["steps"] = 302
    return morvel.Model._of_form(form, None)


@pytest.fixture(scope="module")
def measured():
    """Times and noisy signals made by the model at the true constants."""
    with warnings.catch_warnings():
        # Too few steps for mass balance to the example's tolerance: the fit does not mind.
        warnings.simplefilter("ignore", morvel.DiagnosticWarning)
        run = small_model().run(threads=1)
    traces = dict(zip(run.names, run.values))
    rows = slice(10, None, 10)
    rng = np.random.default_rng(3)
    signals = {name: sum(w * traces[c][rows] for c, w in seen.items())
               + rng.normal(0.0, NOISE, run.x[rows].size)
               for name, seen in WEIGHTS.items()}
    return run.x[rows], signals


SIGNALS = {name: {"sees": seen} for name, seen in WEIGHTS.items()}


def experiment(time, signals, **changes):
    return {"model": small_model(), "time": time, "data": signals, "signals": SIGNALS,
            **changes}


@pytest.fixture(scope="module")
def fitted(measured):
    return morvel.fit(experiments=[experiment(*measured)], free=FREE)


def test_a_fit_recovers_the_constants_within_three_standard_errors(fitted):
    assert fitted.converged
    assert fitted.names == ("koff", "kon")
    for name, truth in TRUE.items():
        p = fitted.parameters[name]
        assert p.identifiable
        assert abs(p.value - truth) < 3 * p.standard_error
        assert p.interval95[0] < p.value < p.interval95[1]
    errors = np.sqrt(np.diag(fitted.covariance))
    assert_same_bits(errors, [fitted.parameters[n].standard_error for n in fitted.names])
    assert fitted.residual_standard_deviation == pytest.approx(NOISE, rel=0.3)
    assert "kon = " in repr(fitted)


def test_numpy_data_fit_to_the_same_bits_as_a_fit_file(tmp_path, measured, fitted):
    time, signals = measured
    with open(tmp_path / "data.csv", "w") as data:
        data.write("time," + ",".join(signals) + "\n")
        for row in zip(time, *signals.values()):
            data.write(",".join(repr(float(v)) for v in row) + "\n")
    (tmp_path / "model.json").write_text(json.dumps(small_model()._form))
    (tmp_path / "fit.json").write_text(json.dumps({
        "experiments": [{"model": "model.json", "data": "data.csv", "signals": SIGNALS}],
        "free": FREE}))
    from_file = morvel.fit(tmp_path / "fit.json")
    for name, p in from_file.parameters.items():
        ours = fitted.parameters[name]
        assert_same_bits([ours.value, ours.standard_error, *ours.interval95],
                         [p.value, p.standard_error, *p.interval95])
    assert_same_bits(fitted.cost, from_file.cost)
    assert_same_bits(fitted.correlation, from_file.correlation)
    assert fitted.iterations == from_file.iterations
    # A model file given by path fits as the Model does.
    again = morvel.fit(experiments=[experiment(*measured, model=tmp_path / "model.json")],
                       free=FREE)
    assert_same_bits(again.covariance, fitted.covariance)


def test_the_plot_draws_data_fit_and_residuals_with_units(fitted):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    top, bottom = fitted.plot(title="run 3", signal_unit="AU")
    try:
        assert len(top.lines) == 2 * len(WEIGHTS)
        assert fitted.weighted is False
        assert len(bottom.lines) == len(WEIGHTS) + 1  # the residuals and the zero line
        experiment = fitted.experiments[0]
        name, (measured_values, fitted_values) = next(iter(experiment.signals.items()))
        assert_same_bits(bottom.lines[0].get_ydata(), measured_values - fitted_values)
        # The curve on the band's times, over the band; at the measured times it is the fit's.
        curve, half_width = experiment.band[name]
        assert_same_bits(top.lines[1].get_ydata(), curve)
        at = np.searchsorted(experiment.band_time, experiment.time)
        assert_same_bits(experiment.band_time[at], experiment.time)
        assert_same_bits(curve[at], fitted_values)
        assert (half_width >= 0).all() and half_width.max() > 0
        assert fitted.band_absent_because == ""
        bands = [c for c in top.collections if c.get_label().endswith("confidence band")]
        assert [b.get_label() for b in bands] == [f"{n} 95 % confidence band" for n in
                                                  experiment.signals]
        assert all(b.get_zorder() < top.lines[1].get_zorder() for b in bands)
        assert top.get_title() == "experiments[0] (run 3)"
        assert (top.get_ylabel(), bottom.get_ylabel()) == ("signal (AU)", "residual (AU)")
        assert bottom.get_xlabel() == "time (min)"
        assert top.figure.get_layout_engine() is not None  # nothing clipped
    finally:
        plt.close(top.figure)


@pytest.mark.parametrize("change, words", [
    (lambda t, s: {"data": {**s, "uv": s["uv"][:-1]}}, ["experiments[0].data['uv']", "29 values"]),
    (lambda t, s: {"time": [[0.1, 0.2], [0.3]]}, ["experiments[0].time"]),
    (lambda t, s: {"signals": {**SIGNALS, "uv": {"sees": {"A": 1.0, "Z": 0.7}}}},
     ["experiments[0]", "unknown component", '"Z"']),
    (lambda t, s: {"time": t[::-1].copy()},
     ["experiments[0].time[1] = ", "is earlier than experiments[0].time[0] = "]),
    (lambda t, s: {"time": np.where(np.arange(t.size) == 3, np.nan, t)},
     ["experiments[0].time[3] = nan is not a finite number"]),
    (lambda t, s: {"data": {**s, "uv": np.where(np.arange(t.size) == 4, np.inf, s["uv"])}},
     ["experiments[0].data['uv'][4] = inf is not a finite number"]),
    (lambda t, s: {"signals": {**SIGNALS, "uv": {"sees": {"A": float("nan"), "C": 0.7}}}},
     ["experiments[0].signals['uv']['sees']['A'] = nan is not a finite number"]),
    (lambda t, s: {"signals": {**SIGNALS, "uv": {"A": 1.0}}},
     ["experiments[0].signals['uv']: unknown key 'A'"]),
    (lambda t, s: {"signals": {**SIGNALS, "uv": {"sees": {"A": "one"}}}}, ['"one"', "no value"]),
    (lambda t, s: {"signals": {"uv": {"sees": {"A": 1.0}, "sigma": 0.01}, "fluorescence":
                               SIGNALS["fluorescence"]}},
     ["has σ", "give σ for every signal or for none"]),
    (lambda t, s: {"signals": {**SIGNALS, "uv": {**SIGNALS["uv"], "sigma": -1.0}}},
     ['the sigma of signal "uv" is -1']),
    (lambda t, s: {"data": {**s, "uv_sigma": np.where(np.arange(t.size) == 2, 0.0, 0.01),
                            "fluorescence_sigma": np.full(t.size, 0.01)}},
     ['experiments[0]: row 3 of column "uv_sigma": "uv_sigma" is 0 where "uv" is measured']),
    (lambda t, s: {"data": {**s, "uv": np.full(t.size, np.nan)}},
     ['column "uv" has no measured value']),
    (lambda t, s: {"signals": {**SIGNALS, "uv": {**SIGNALS["uv"], "scale": "kon"}}},
     ['parameter "kon" is a parameter of a model and a scale']),
    (lambda t, s: {"delay": "t0"}, ['the delay parameter "t0" has no value']),
])
def test_bad_input_is_refused_naming_the_argument(measured, change, words):
    time, signals = measured
    with pytest.raises(morvel.Error) as error:
        morvel.fit(experiments=[{**experiment(time, signals), **change(time, signals)}],
                   free=FREE)
    for word in words:
        assert word in str(error.value)


@pytest.mark.parametrize("arguments, words", [
    ({"free": {"kon": {"start": 1.0, "low": 0.0}}}, ["free['kon']"]),
    ({"free": {"kon": "1"}}, ["free['kon']['start']"]),
    ({"parameters": {"koff": "x"}}, ["parameters['koff']"]),
    ({"starts": 2}, ["fit file"]),
    ({"experiments": "fit.json"}, ["experiments must be a list"]),
])
def test_bad_fit_arguments_are_refused(measured, arguments, words):
    given = {"experiments": [experiment(*measured)], "free": FREE, **arguments}
    with pytest.raises(morvel.Error) as error:
        morvel.fit(**given)
    for word in words:
        assert word in str(error.value)


def test_a_fit_needs_a_file_or_experiments_and_free(measured):
    with pytest.raises(morvel.Error, match="not both"):
        morvel.fit(EXAMPLES / "binding_fit.json", experiments=[experiment(*measured)], free=FREE)
    with pytest.raises(morvel.Error, match="needs experiments and free"):
        morvel.fit(experiments=[experiment(*measured)])
    assert not math.isnan(morvel.fit(experiments=[experiment(*measured)], free=TRUE).cost)


def test_the_older_form_fits_to_the_same_bits_with_a_warning(measured, fitted):
    time, signals = measured
    older = {"model": small_model(), "time": time, "signals": signals, "weights": WEIGHTS}
    with pytest.warns(FutureWarning, match="deprecated"):
        again = morvel.fit(experiments=[older], free=FREE)
    assert_same_bits(again.covariance, fitted.covariance)


def test_missing_points_are_skipped_and_counted(measured, fitted):
    time, signals = measured
    gaps = {**signals, "uv": np.where(np.arange(time.size) % 7 == 3, np.nan, signals["uv"])}
    result = morvel.fit(experiments=[experiment(time, gaps)], free=FREE)
    skipped = int(np.isnan(gaps["uv"]).sum())
    assert result.missing == skipped == result.experiments[0].missing["uv"]
    assert result.points == fitted.points - skipped
    assert result.degrees_of_freedom == fitted.degrees_of_freedom - skipped
    for name in TRUE:
        p = result.parameters[name]
        assert abs(p.value - fitted.parameters[name].value) < p.standard_error


def test_the_report_says_what_a_paper_quotes(fitted):
    assert fitted.names == ("koff", "kon")
    assert fitted.parameters["kon"].start == 1.0
    assert fitted.parameters["kon"].profile_interval95 is None
    assert not any(p.at_bound for p in fitted.parameters.values())
    assert fitted.correlation.shape == (2, 2)
    assert fitted.correlation[0, 0] == 1.0
    assert fitted.correlation[0, 1] == pytest.approx(
        fitted.covariance[0, 1] / math.sqrt(fitted.covariance[0, 0] * fitted.covariance[1, 1]))
    n = fitted.points
    assert fitted.aic == pytest.approx(n * math.log(fitted.chi_square / n) + 4)
    assert fitted.bic == pytest.approx(n * math.log(fitted.chi_square / n) + 2 * math.log(n))
    assert fitted.reduced_chi_square == pytest.approx(fitted.residual_standard_deviation ** 2)
    assert fitted.wall_time > 0
    assert fitted.starts == ()


def test_the_band_is_narrower_where_sigma_is_smaller_and_saved_in_the_svg(tmp_path, measured):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    time, signals = measured
    bands = []
    for sigma in (NOISE, NOISE / 2):
        weighted = {name: {"sees": seen, "sigma": sigma} for name, seen in WEIGHTS.items()}
        bands.append(morvel.fit(experiments=[{**experiment(time, signals),
                                              "signals": weighted}], free=FREE))
    wide, narrow = (r.experiments[0].band["uv"][1] for r in bands)
    # Known σ: the covariance, and so the band, scale with σ².
    assert narrow == pytest.approx(wide / 2, rel=1e-4, abs=1e-12)
    top, _ = bands[0].plot()
    try:
        morvel.savefig(top.figure, tmp_path / "fit.svg")
    finally:
        plt.close(top.figure)
    svg = (tmp_path / "fit.svg").read_text()
    assert "uv 95 % confidence band" in svg
    assert "fill-opacity: 0.25" in svg


def test_a_fit_without_a_band_says_why_and_plots_without_it(measured):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    stopped = morvel.fit(experiments=[experiment(*measured)], free=FREE, max_iterations=1)
    assert not stopped.converged
    assert stopped.band_absent_because.startswith(
        "a confidence band needs a converged fit; this one stopped: ")
    assert stopped.experiments[0].band == {} and stopped.experiments[0].band_time.size == 0
    top, _ = stopped.plot()
    try:
        assert not top.collections
        assert len(top.lines) == 2 * len(WEIGHTS)
    finally:
        plt.close(top.figure)


def test_a_weighted_fit_plots_sigma_as_error_bars_and_residuals_over_sigma(measured):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    time, signals = measured
    weighted = {name: {"sees": seen, "sigma": NOISE} for name, seen in WEIGHTS.items()}
    result = morvel.fit(experiments=[{**experiment(time, signals), "signals": weighted}],
                        free=FREE)
    assert result.weighted
    assert result.experiments[0].sigma["uv"].tolist() == [NOISE] * time.size
    top, bottom = result.plot()
    try:
        assert len(top.containers) == len(WEIGHTS)  # one set of error bars per signal
        assert bottom.get_ylabel() == "residual / σ"
        first, (measured_values, fitted_values) = next(iter(result.experiments[0].signals.items()))
        assert first == "fluorescence"  # signals in name order
        assert_same_bits(bottom.lines[0].get_ydata(), (measured_values - fitted_values) / NOISE)
    finally:
        plt.close(top.figure)
