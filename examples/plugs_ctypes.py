"""Plugs from Python through ctypes: the plug train of plugs.c, then a failure."""
import ctypes
import ctypes.util
import os

morvel = ctypes.CDLL(os.environ.get("MORVEL_LIBRARY") or ctypes.util.find_library("morvel"))
Value = ctypes.c_void_p
morvel.MorvelNewEmpty.restype = Value
morvel.MorvelNewDoubleVector.restype = Value
morvel.MorvelNewDoubleVector.argtypes = [ctypes.POINTER(ctypes.c_double), ctypes.c_int32]
morvel.MorvelFree.argtypes = [Value]
morvel.MorvelArrayShape.argtypes = [Value] + [ctypes.POINTER(ctypes.c_int32)] * 2
morvel.MorvelArrayDoubles.argtypes = [Value, ctypes.POINTER(ctypes.c_double)]
morvel.MorvelLastError.restype = ctypes.c_char_p
morvel.Plugs.argtypes = [Value, Value, Value, ctypes.c_double, ctypes.c_int32, ctypes.c_int32]


def vector(values):
    return morvel.MorvelNewDoubleVector((ctypes.c_double * len(values))(*values), len(values))


def plugs(lengths, values, diffusion, cells, layers):
    """The mean profile of a plug train, as a list of `cells` floats."""
    arrays = [vector(lengths), vector(values), morvel.MorvelNewEmpty()]
    try:
        if morvel.Plugs(arrays[2], arrays[0], arrays[1], diffusion, cells, layers) != 0:
            raise RuntimeError(morvel.MorvelLastError().decode())
        rows, columns = ctypes.c_int32(), ctypes.c_int32()
        morvel.MorvelArrayShape(arrays[2], ctypes.byref(rows), ctypes.byref(columns))
        profile = (ctypes.c_double * (rows.value * columns.value))()
        morvel.MorvelArrayDoubles(arrays[2], profile)
        return list(profile)
    finally:
        for array in arrays:
            morvel.MorvelFree(array)


print(plugs([1, -0.5], [1, 2], 0.5, 3, 2))
try:
    plugs([1, -0.5], [1, 2], 0.5, -1, 2)
except RuntimeError as failure:
    print("cells -1:", failure)
