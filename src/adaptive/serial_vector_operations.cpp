#include "adaptive/serial_vector_operations.h"

#include <nvector/nvector_serial.h>

#include <algorithm>
#include <cmath>

namespace morvel::adaptive {
namespace {

// The callbacks run inside C code; none of them throws.

sunindextype Length(N_Vector v) { return NV_LENGTH_S(v); }
double* Data(N_Vector v) { return NV_DATA_S(v); }

// With equal or opposite coefficients, SUNDIALS' serial vector factors them out, a (x + y) and
// a (x - y); so do these (the other cases give the same bits either way).
void LinearSum(sunrealtype a, N_Vector x, sunrealtype b, N_Vector y, N_Vector z) noexcept {
  const double* xs = Data(x);
  const double* ys = Data(y);
  double* zs = Data(z);
  const sunindextype n = Length(z);
  if (a == b && a != 1) {
    for (sunindextype k = 0; k < n; ++k) zs[k] = a * (xs[k] + ys[k]);
  } else if (a == -b && a != 1 && a != -1) {
    for (sunindextype k = 0; k < n; ++k) zs[k] = a * (xs[k] - ys[k]);
  } else {
    for (sunindextype k = 0; k < n; ++k) zs[k] = a * xs[k] + b * ys[k];
  }
}

void Const(sunrealtype c, N_Vector z) noexcept { std::fill(Data(z), Data(z) + Length(z), c); }

void Prod(N_Vector x, N_Vector y, N_Vector z) noexcept {
  const double* xs = Data(x);
  const double* ys = Data(y);
  double* zs = Data(z);
  const sunindextype n = Length(z);
  for (sunindextype k = 0; k < n; ++k) zs[k] = xs[k] * ys[k];
}

void Div(N_Vector x, N_Vector y, N_Vector z) noexcept {
  const double* xs = Data(x);
  const double* ys = Data(y);
  double* zs = Data(z);
  const sunindextype n = Length(z);
  for (sunindextype k = 0; k < n; ++k) zs[k] = xs[k] / ys[k];
}

void Scale(sunrealtype c, N_Vector x, N_Vector z) noexcept {
  const double* xs = Data(x);
  double* zs = Data(z);
  const sunindextype n = Length(z);
  for (sunindextype k = 0; k < n; ++k) zs[k] = c * xs[k];
}

void Abs(N_Vector x, N_Vector z) noexcept {
  const double* xs = Data(x);
  double* zs = Data(z);
  const sunindextype n = Length(z);
  for (sunindextype k = 0; k < n; ++k) zs[k] = std::fabs(xs[k]);
}

void Inv(N_Vector x, N_Vector z) noexcept {
  const double* xs = Data(x);
  double* zs = Data(z);
  const sunindextype n = Length(z);
  for (sunindextype k = 0; k < n; ++k) zs[k] = 1 / xs[k];
}

void AddConst(N_Vector x, sunrealtype b, N_Vector z) noexcept {
  const double* xs = Data(x);
  double* zs = Data(z);
  const sunindextype n = Length(z);
  for (sunindextype k = 0; k < n; ++k) zs[k] = xs[k] + b;
}

// The smallest element and the largest magnitude do not depend on the order of the comparisons.
sunrealtype Min(N_Vector x) noexcept {
  const double* xs = Data(x);
  const sunindextype n = Length(x);
  double least = xs[0];
  for (sunindextype k = 1; k < n; ++k) least = std::min(least, xs[k]);
  return least;
}

sunrealtype MaxNorm(N_Vector x) noexcept {
  const double* xs = Data(x);
  const sunindextype n = Length(x);
  double largest = 0;
  for (sunindextype k = 0; k < n; ++k) largest = std::max(largest, std::fabs(xs[k]));
  return largest;
}

// A single running sum would wait for each addition before the next.
sunrealtype WeightedRmsNorm(N_Vector x, N_Vector w) noexcept {
  constexpr sunindextype kSums = 8;
  const double* xs = Data(x);
  const double* ws = Data(w);
  const sunindextype n = Length(x);
  double sums[kSums] = {};
  sunindextype k = 0;
  for (; k + kSums <= n; k += kSums) {
    for (sunindextype m = 0; m < kSums; ++m) {
      const double p = xs[k + m] * ws[k + m];
      sums[m] += p * p;
    }
  }
  for (; k < n; ++k) {
    const double p = xs[k] * ws[k];
    sums[0] += p * p;
  }
  for (sunindextype width = kSums / 2; width > 0; width /= 2) {
    for (sunindextype m = 0; m < width; ++m) sums[m] += sums[m + width];
  }
  return std::sqrt(sums[0] / static_cast<double>(n));
}

// z = sum of c[i] x[i], in the order of i; z may be one of the x.
int LinearCombination(int count, sunrealtype* c, N_Vector* x, N_Vector z) noexcept {
  double* zs = Data(z);
  const sunindextype n = Length(z);
  for (sunindextype k = 0; k < n; ++k) {
    double sum = c[0] * Data(x[0])[k];
    for (int i = 1; i < count; ++i) sum += c[i] * Data(x[i])[k];
    zs[k] = sum;
  }
  return 0;
}

// z[i] = a[i] x + y[i]; z[i] may be y[i].
int ScaleAddMulti(int count, sunrealtype* a, N_Vector x, N_Vector* y, N_Vector* z) noexcept {
  const double* xs = Data(x);
  const sunindextype n = Length(x);
  for (int i = 0; i < count; ++i) {
    const double* ys = Data(y[i]);
    double* zs = Data(z[i]);
    for (sunindextype k = 0; k < n; ++k) zs[k] = a[i] * xs[k] + ys[k];
  }
  return 0;
}

}  // namespace

void UseCompiledOperations(N_Vector v) {
  N_Vector_Ops ops = v->ops;
  ops->nvlinearsum = LinearSum;
  ops->nvconst = Const;
  ops->nvprod = Prod;
  ops->nvdiv = Div;
  ops->nvscale = Scale;
  ops->nvabs = Abs;
  ops->nvinv = Inv;
  ops->nvaddconst = AddConst;
  ops->nvmin = Min;
  ops->nvmaxnorm = MaxNorm;
  ops->nvwrmsnorm = WeightedRmsNorm;
  ops->nvlinearcombination = LinearCombination;
  ops->nvscaleaddmulti = ScaleAddMulti;
  // Without operations of their own, SUNDIALS applies those above to each vector of an array.
  ops->nvdotprodmulti = nullptr;
  ops->nvlinearsumvectorarray = nullptr;
  ops->nvscalevectorarray = nullptr;
  ops->nvconstvectorarray = nullptr;
  ops->nvwrmsnormvectorarray = nullptr;
  ops->nvwrmsnormmaskvectorarray = nullptr;
  ops->nvscaleaddmultivectorarray = nullptr;
  ops->nvlinearcombinationvectorarray = nullptr;
}

}  // namespace morvel::adaptive
