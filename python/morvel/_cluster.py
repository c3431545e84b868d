"""Where sweeps and multi-start fits run: an embedded Dask cluster on this machine by default, or
the user's own, and the progress of the runs on a terminal."""

import contextlib
import os
import sys

from ._morvel import Error

DEFAULT_TIMEOUT = 10.0


def _connect(address, timeout):
    import distributed

    try:
        return distributed.Client(address, timeout=timeout, set_as_default=False)
    except (OSError, ValueError, TypeError) as error:
        raise Error(f"no Dask scheduler answered at {address} within {timeout:g} s "
                    f"({type(error).__name__}: {error})") from None


@contextlib.contextmanager
def dask_client(client, timeout=DEFAULT_TIMEOUT):
    """A Dask client for the duration of a sweep.

    `client` is a ``distributed.Client`` (used as it is), a scheduler address (connected to
    within `timeout` seconds and closed afterwards) or None: a ``LocalCluster`` of one worker
    process per core, each with one thread, so that one simulation runs per core.
    """
    import distributed

    if isinstance(client, distributed.Client):
        yield client
        return
    if isinstance(client, str):
        with _connect(client, timeout) as own:
            yield own
        return
    if client is not None:
        raise Error(f"client must be a distributed.Client or a scheduler address, not "
                    f"{type(client).__name__}")

    workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    with distributed.LocalCluster(n_workers=workers or 1, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster, set_as_default=False) as own:
        yield own


def check_timeout(timeout):
    if not isinstance(timeout, (int, float)) or isinstance(timeout, bool) or not timeout > 0 \
            or timeout == float("inf"):
        raise Error(f"timeout must be a positive number of seconds, not {timeout!r}")
    return float(timeout)


def gather_in_order(client, futures, what, progress):
    """The results of `futures`, in their order, whatever order they finish in. A task that
    fails in Dask (its worker died too often, say) gives the exception in its place. With
    `progress` (None: when stderr is a terminal), a line ``what: done/total`` on stderr."""
    import distributed

    if progress is None:
        progress = sys.stderr.isatty()
    index = {future.key: i for i, future in enumerate(futures)}
    results = [None] * len(futures)
    done = 0
    for future in distributed.as_completed(futures, loop=client.loop):
        try:
            results[index[future.key]] = future.result()
        except Exception as error:  # noqa: BLE001: the run's row carries it
            results[index[future.key]] = error
        done += 1
        if progress:
            print(f"\r{what}: {done}/{len(futures)}", end="", file=sys.stderr, flush=True)
    if progress:
        print(file=sys.stderr)
    return results
