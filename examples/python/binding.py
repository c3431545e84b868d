"""The binding example (A + B <=> C) from Python: run it, print the peaks, save the plot.

    build/python/bin/python examples/python/binding.py [PLOT.png]
"""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402

import morvel  # noqa: E402

EXAMPLES = Path(__file__).resolve().parent.parent


def main():
    plot_path = Path(sys.argv[1]) if len(sys.argv) > 1 else Path("build/demo/binding-python.png")
    result = morvel.run_case(EXAMPLES / "binding.json")
    for label, trace in zip(result.labels, result.values):
        peak = trace.argmax()
        print(f"{label}: peak {trace[peak]:.6g} at time {result.x[peak]:.4g}")

    figure, ax = plt.subplots(figsize=(8, 4.5))
    morvel.plot(result, ax=ax)
    ax.set_title("A + B <=> C at the end of the track")
    plot_path.parent.mkdir(parents=True, exist_ok=True)
    figure.savefig(plot_path, dpi=120, bbox_inches="tight")
    print(f"Plot: {plot_path}")


if __name__ == "__main__":
    main()
