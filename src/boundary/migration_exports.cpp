#include "boundary/export_bodies.h"
#include "morvel/error.h"

namespace morvel {

void PforezExport(matr&, vect&, vect&, vect&, const matr&, matr&, const Imat&, const Imat&, double,
                  double, std::int32_t) {
  throw Error("Pforez is not built yet");
}

void ForezExport(host::Value&, const host::Value&, const host::Value&, const host::Value&,
                 const host::Value&, const host::Value&, const host::Value&, const host::Value&,
                 double, double, std::int32_t, const MigrationHooks&) {
  throw Error("forez is not built yet");
}

}  // namespace morvel
