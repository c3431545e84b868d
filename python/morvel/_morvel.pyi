# The compiled part of the package (python/src/*.cpp). test_package.py checks that this stub
# declares what the extension defines, with the same parameter names, so that it cannot drift.
from typing import Any, Callable, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

_Reals = npt.NDArray[np.float64]
_Terms = npt.NDArray[np.int32]
_Progress = Optional[Callable[[int, int], object]]

__version__: str
library_version: str
default_tolerance: float
fixed_engine_only: str

class Error(ValueError): ...

def run_migration(
    speeds: _Reals,
    initial: _Reals,
    inlet: _Reals,
    first_terms: _Terms,
    first_coefficients: _Reals,
    second_terms: _Terms,
    second_coefficients: _Reals,
    run_time: float,
    track_length: float,
    steps: int,
    names: Sequence[str],
    tolerance: Optional[float],
    max_steps: int,
    count_clamps: bool,
    threads: int,
    progress: _Progress,
    allow_nonfinite: bool = ...,
    model_text: Optional[str] = ...,
) -> Tuple[_Reals, Dict[str, Any]]: ...
def run_plug_train(
    lengths: _Reals,
    values: _Reals,
    diffusion: float,
    cells: int,
    layers: int,
    snapshot_directory: Optional[bytes],
    keep_snapshots: bool,
    threads: int,
    progress: _Progress,
) -> Tuple[_Reals, List[_Reals], Dict[str, Any]]: ...
def compile_model(text: str) -> Dict[str, Any]: ...
def run_case_file(
    path: bytes,
    snapshot_directory: Optional[bytes],
    keep_snapshots: bool,
    tolerance: Optional[float],
    max_steps: int,
    count_clamps: bool,
    threads: int,
    progress: _Progress,
    allow_nonfinite: bool = ...,
) -> Dict[str, Any]: ...
def model_parameter_names(text: str) -> List[str]: ...
def run_model_points(text: str, names: List[str], points: _Reals, keep_traces: bool, progress: _Progress = None) -> Dict[str, Any]: ...
def run_model_adaptive(text: str, threads: int, progress: _Progress, profile_times: List[float], sensitivities: List[str]) -> Dict[str, Any]: ...
def default_run_threads() -> int: ...
def fit_free_parameters(path: str) -> List[Tuple[str, float, float, float]]: ...
def fit_from_starts(path: str, starts: Mapping[str, float], max_iterations: int,
                    here: bool = ..., profile: bool = ...) -> Dict[str, Any]: ...

class _FitExperiment:
    def __init__(
        self,
        label: str,
        model_text: str,
        times: _Reals,
        data: Mapping[str, _Reals],
        signals: Mapping[str, Tuple[Mapping[str, Union[float, str]], Optional[float],
                                    Union[float, str], Union[float, str]]],
        delay: Union[float, str],
    ) -> None: ...

def fit_experiments(
    experiments: List[_FitExperiment],
    free: Mapping[str, Tuple[float, float, float]],
    fixed: Mapping[str, float],
    max_iterations: int,
    profile: bool = ...,
) -> Dict[str, Any]: ...
def time_axis(run_time: float, steps: int) -> _Reals: ...
def peak_index(values: _Reals) -> Optional[int]: ...
