// The Python module `convolver`: the programs' kernel reader, picture
// loader and writer and pass, over numpy arrays.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(convolver, module) { module.doc() = "The exact arithmetic of floatmix and fixedmix."; }
