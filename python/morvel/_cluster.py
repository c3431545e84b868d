"""Where sweeps and multi-start fits run: in this process on a pool of threads by default, on an
embedded Dask cluster (``client="local"``), or on the user's own; and the progress of the runs on
a terminal."""

from __future__ import annotations

import concurrent.futures
import contextlib
import logging
import socket
import sys
import threading
from typing import Any, Callable, Iterator, List, Optional, Sequence, TypeVar, Union

from . import _morvel
from ._morvel import Error

DEFAULT_TIMEOUT = 10.0

T = TypeVar("T")
# A distributed.Client, a scheduler address, "local", or None (this process).
Where = Union[None, str, Any]


class Stopped(Exception):
    """Raised by the progress callback of the runs of a pool that is being stopped."""


def check_timeout(timeout: object) -> float:
    if not isinstance(timeout, (int, float)) or isinstance(timeout, bool) or not timeout > 0 \
            or timeout == float("inf"):
        raise Error(f"timeout must be a positive number of seconds, not {timeout!r}")
    return float(timeout)


def check_where(client: Where) -> None:
    """Refuses a `client` of another kind before anything runs."""
    if client is None or isinstance(client, str):
        return
    import distributed

    if not isinstance(client, distributed.Client):
        raise Error(f"client must be a distributed.Client, a scheduler address or \"local\", "
                    f"not {type(client).__name__}")


def pool_threads() -> int:
    """The threads of the pool that runs one-thread runs side by side in this process: the
    library's thread count (MORVEL_THREADS, else the processors this process may use)."""
    return _morvel.default_run_threads()


class _Progress:
    def __init__(self, what: str, total: int, show: Optional[bool]) -> None:
        self.what, self.total, self.done = what, total, 0
        self.show = sys.stderr.isatty() if show is None else bool(show)

    def add(self, count: int) -> None:
        self.done += count
        if self.show:
            print(f"\r{self.what}: {self.done}/{self.total}", end="", file=sys.stderr,
                  flush=True)

    def end(self) -> None:
        if self.show and self.total:
            print(file=sys.stderr)


def run_here(function: Callable[[Any, Callable[[int, int], None]], T], items: Sequence[Any],
             what: str, progress: Optional[bool],
             size: Callable[[Any], int] = lambda item: 1) -> List[T]:
    """``function(item, check)`` for every item, on a pool of `pool_threads()` threads, the
    results in the order of the items; ``size(item)`` is its number of runs, for the progress
    line ``what: done/total`` on stderr (by default when stderr is a terminal). `check` is a
    progress callback for the runs: it raises `Stopped` once the pool is being stopped. Ctrl-C (or any error) stops the runs under way
    within a step, drops those not started, and is raised here."""
    stop = threading.Event()
    # The first failure of a run: a worker that is free again must not start another run before
    # this thread has seen it, and it is the failure raised here, not a run it stopped.
    failures: List[BaseException] = []
    failures_lock = threading.Lock()

    def check(done: int, total: int) -> None:
        if stop.is_set():
            raise Stopped()

    def guarded(item: Any) -> T:
        if stop.is_set():
            raise Stopped()
        try:
            return function(item, check)
        except Stopped:
            raise
        except BaseException as error:
            with failures_lock:
                failures.append(error)
            stop.set()
            raise

    shown = _Progress(what, sum(size(item) for item in items), progress)
    results: List[Any] = [None] * len(items)
    pool = concurrent.futures.ThreadPoolExecutor(
        max_workers=max(1, min(pool_threads(), len(items))), thread_name_prefix="morvel")
    try:
        futures = {pool.submit(guarded, item): i for i, item in enumerate(items)}
        pending = set(futures)
        while pending:
            finished, pending = concurrent.futures.wait(
                pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in finished:
                results[futures[future]] = future.result()
                shown.add(size(items[futures[future]]))
    except BaseException as error:
        stop.set()
        pool.shutdown(wait=True, cancel_futures=True)
        if failures and failures[0] is not error:
            raise failures[0] from None
        raise
    finally:
        shown.end()
    pool.shutdown(wait=True)
    return results


def _probe(address: str, timeout: float) -> None:
    """Refuses, without making a Dask client, an address that is not one or where nothing
    listens: a client that fails to connect waits on and complains as it is collected."""
    from distributed.comm import parse_address, parse_host_port

    try:
        _, location = parse_address(address)
        host, port = parse_host_port(location)
    except (ValueError, TypeError):
        raise Error(f"{address!r} is not a scheduler address (write tcp://host:port)") from None
    try:
        with socket.create_connection((host, int(port)), timeout=timeout):
            pass
    except OSError as error:
        reason = error.strerror or str(error) or type(error).__name__
        raise Error(f"no Dask scheduler answered at {address} within {timeout:g} s "
                    f"({reason})") from None


@contextlib.contextmanager
def dask_client(client: Where, timeout: float = DEFAULT_TIMEOUT) -> Iterator[Any]:
    """A Dask client for the duration of a sweep: `client` itself when it is a
    ``distributed.Client``; for an address, one connected within `timeout` seconds and closed
    afterwards; for ``"local"``, a ``LocalCluster`` of as many single-thread worker processes as
    the library's thread count (`pool_threads`), started for the sweep and closed after it,
    quietly."""
    import distributed

    if isinstance(client, distributed.Client):
        yield client
        return
    if client == "local":
        # The cluster's own log lines (a worker that loses its scheduler as the cluster closes
        # says so at ERROR) are not the user's business; a failed run shows in its row.
        with distributed.LocalCluster(n_workers=pool_threads(), threads_per_worker=1,
                                      processes=True, dashboard_address=":0",
                                      silence_logs=logging.CRITICAL) as cluster, \
                distributed.Client(cluster, set_as_default=False) as own:
            yield own
        return
    if not isinstance(client, str):
        check_where(client)
        raise Error(f"client must be a distributed.Client, a scheduler address or \"local\", "
                    f"not {type(client).__name__}")
    _probe(client, timeout)
    try:
        own = distributed.Client(client, timeout=timeout, set_as_default=False)
    except (OSError, ValueError, TypeError) as error:
        raise Error(f"no Dask scheduler answered at {client} within {timeout:g} s "
                    f"({type(error).__name__}: {error})") from None
    with own:
        yield own


def cluster_threads(client: Any) -> int:
    """The threads of the cluster's workers, together."""
    threads: int = sum(client.nthreads().values())
    return max(1, threads)


def gather_in_order(client: Any, submit: Callable[[int], Any], tasks: int, what: str,
                    progress: Optional[bool], size: Callable[[int], int], in_flight: int,
                    keep: Callable[[int, Any], Any] = lambda i, result: result) -> List[Any]:
    """``keep(i, result)`` of the results of `tasks` tasks, in their order, whatever order they
    finish in, each kept as it arrives. ``submit(i)`` makes task i; at most `in_flight` are
    submitted at a time, so that the scheduler's graph stays small and the client holds only
    results. A task that fails in Dask (its worker died too often, say) gives the exception as
    its result. ``size(i)`` is the number of runs of task i, for the progress line
    ``what: done/total`` on stderr (by default when stderr is a terminal)."""
    import distributed

    shown = _Progress(what, sum(size(i) for i in range(tasks)), progress)
    results: List[Any] = [None] * tasks
    index = {}
    submitted = 0
    # The results are fetched on the client's event loop as tasks finish, not one by one from
    # this thread after each has finished.
    finished = distributed.as_completed([], loop=client.loop, with_results=True,
                                        raise_errors=False)
    while submitted < min(tasks, in_flight):
        future = submit(submitted)
        index[future.key] = submitted
        finished.add(future)
        submitted += 1
    try:
        for future, result in finished:
            i = index.pop(future.key)
            # A failed task gives (type, exception, traceback): its rows carry the exception.
            # Its status is read before its release, which may change it.
            failed = future.status == "error"
            future.release()
            results[i] = keep(i, result[1] if failed else result)
            shown.add(size(i))
            if submitted < tasks:
                following = submit(submitted)
                index[following.key] = submitted
                finished.add(following)
                submitted += 1
    finally:
        shown.end()
    return results
