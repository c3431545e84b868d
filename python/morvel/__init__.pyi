import os
from typing import (Any, Callable, Dict, List, Literal, Mapping, Optional, Sequence, Tuple, Type,
                    Union, overload)

import numpy as np
import numpy.typing as npt
from matplotlib.axes import Axes

__version__: str
library_version: str

class Error(ValueError): ...

_Progress = Callable[[int, int], object]
_Path = Union[str, bytes, os.PathLike]
_Reals = npt.ArrayLike
_Terms = npt.ArrayLike

class DiagnosticWarning(RuntimeWarning):
    kind: str
    def __init__(self, message: str, kind: str) -> None: ...

_Refine = Union[None, bool, float]
_Diagnostics = Dict[str, Any]

@overload
def migrate(
    speeds: _Reals,
    initial: _Reals,
    inlet: _Reals,
    *,
    first_terms: _Terms = ...,
    first_coefficients: _Reals = ...,
    second_terms: _Terms = ...,
    second_coefficients: _Reals = ...,
    run_time: float,
    track_length: float,
    steps: int,
    threads: Optional[int] = ...,
    progress: Optional[_Progress] = ...,
    diagnostics: Literal[False] = ...,
    refine: _Refine = ...,
    max_steps: Optional[int] = ...,
    allow_nonfinite: bool = ...,
) -> npt.NDArray[np.float64]: ...
@overload
def migrate(
    speeds: _Reals,
    initial: _Reals,
    inlet: _Reals,
    *,
    first_terms: _Terms = ...,
    first_coefficients: _Reals = ...,
    second_terms: _Terms = ...,
    second_coefficients: _Reals = ...,
    run_time: float,
    track_length: float,
    steps: int,
    threads: Optional[int] = ...,
    progress: Optional[_Progress] = ...,
    diagnostics: Literal[True],
    refine: _Refine = ...,
    max_steps: Optional[int] = ...,
    allow_nonfinite: bool = ...,
) -> Tuple[npt.NDArray[np.float64], _Diagnostics]: ...
@overload
def plugs(
    lengths: _Reals,
    values: _Reals,
    *,
    diffusion: float,
    cells: int,
    layers: int,
    snapshots: Optional[_Path] = ...,
    threads: Optional[int] = ...,
    progress: Optional[_Progress] = ...,
) -> npt.NDArray[np.float64]: ...
@overload
def plugs(
    lengths: _Reals,
    values: _Reals,
    *,
    diffusion: float,
    cells: int,
    layers: int,
    snapshots: Type[list],
    threads: Optional[int] = ...,
    progress: Optional[_Progress] = ...,
) -> Tuple[npt.NDArray[np.float64], List[npt.NDArray[np.float64]]]: ...

class CaseResult:
    kind: Literal["migration", "plugs"]
    values: npt.NDArray[np.float64]
    names: Tuple[str, ...]
    units: Dict[str, str]
    run_time: Optional[float]
    snapshots: Optional[List[npt.NDArray[np.float64]]]
    diagnostics: Optional[_Diagnostics]
    def __array__(self, dtype: Optional[npt.DTypeLike] = ...) -> npt.NDArray[np.float64]: ...
    @property
    def labels(self) -> List[str]: ...
    @property
    def x(self) -> npt.NDArray[np.float64]: ...

def run_case(
    path: _Path,
    *,
    snapshots: Union[None, _Path, Type[list]] = ...,
    threads: Optional[int] = ...,
    progress: Optional[_Progress] = ...,
    refine: _Refine = ...,
    max_steps: Optional[int] = ...,
    diagnostics: bool = ...,
    allow_nonfinite: bool = ...,
) -> CaseResult: ...
class CompiledModel:
    speeds: npt.NDArray[np.float64]
    initial: npt.NDArray[np.float64]
    inlet: npt.NDArray[np.float64]
    first_terms: npt.NDArray[np.int32]
    first_coefficients: npt.NDArray[np.float64]
    second_terms: npt.NDArray[np.int32]
    second_coefficients: npt.NDArray[np.float64]
    run_time: float
    track_length: float
    steps: int
    names: Tuple[str, ...]
    units: Dict[str, str]
    export_form: str
    def arguments(self) -> Dict[str, Any]: ...

class Model:
    def __init__(
        self,
        components: Sequence[Union[Mapping[str, Any], Tuple[str, float]]],
        reactions: Sequence[Union[Mapping[str, Any], Tuple[Any, ...]]] = ...,
        *,
        initial: Optional[Mapping[str, Mapping[str, Any]]] = ...,
        inlet: Optional[Mapping[str, Mapping[str, Any]]] = ...,
        track_length: Union[float, str],
        run_time: Union[float, str],
        steps: int,
        units: Optional[Mapping[str, str]] = ...,
        parameters: Optional[Mapping[str, float]] = ...,
    ) -> None: ...
    @classmethod
    def from_file(cls, path: _Path) -> "Model": ...
    def compile(self) -> CompiledModel: ...
    def run(
        self,
        *,
        threads: Optional[int] = ...,
        progress: Optional[_Progress] = ...,
        refine: _Refine = ...,
        max_steps: Optional[int] = ...,
        diagnostics: bool = ...,
        allow_nonfinite: bool = ...,
    ) -> CaseResult: ...

def plot(
    result: Union[CaseResult, npt.ArrayLike],
    ax: Optional[Axes] = ...,
    *,
    names: Optional[Sequence[str]] = ...,
) -> Axes: ...

class SweepResult:
    columns: Tuple[str, ...]
    rows: List[Dict[str, Any]]
    traces: Optional[List[Optional[npt.NDArray[np.float64]]]]
    def column(self, name: str) -> npt.NDArray[Any]: ...
    @property
    def failed(self) -> List[Dict[str, Any]]: ...
    def write_csv(self, file: Union[_Path, Any]) -> None: ...
    def csv(self) -> str: ...
    def save_traces(self, path: _Path) -> None: ...

_Client = Any  # a distributed.Client
_Where = Union[None, str, _Client]

def sweep(
    model: Union[Model, _Path],
    parameters: Union[Mapping[str, Sequence[float]], Sequence[Mapping[str, float]]],
    *,
    client: _Where = ...,
    outputs: Literal["table", "traces"] = ...,
    timeout: float = ...,
    progress: Optional[bool] = ...,
) -> SweepResult: ...

class MultiStartFit:
    best: Dict[str, Any]
    fits: List[Dict[str, Any]]
    spread: Dict[str, Dict[str, float]]

# One definition of the fit results: the package's own, fully annotated.
from ._fit import FitResult as FitResult
from ._fit import FittedExperiment as FittedExperiment
from ._fit import FittedParameter as FittedParameter

_Free = Mapping[str, Union[float, Mapping[str, float]]]
_Experiment = Mapping[str, Any]  # "model", "time", "signals", "weights", optional "name"

@overload
def fit(
    path: _Path,
    *,
    starts: int = ...,
    seed: int = ...,
    client: _Where = ...,
    max_iterations: int = ...,
    timeout: float = ...,
    progress: Optional[bool] = ...,
) -> MultiStartFit: ...
@overload
def fit(
    *,
    experiments: Sequence[_Experiment],
    free: _Free,
    parameters: Optional[Mapping[str, float]] = ...,
    max_iterations: int = ...,
) -> FitResult: ...
