#include "boundary/export_bodies.h"
#include "boundary/host_values.h"
#include "morvel/error.h"
#include "morvel/plugs.h"

namespace morvel {
namespace {

using PlugDriver = void (*)(vect&, const vect&, const vect&, double, std::int32_t, std::int32_t,
                            const PlugTrainHooks&);

void ReadVector(vect& target, const host::Value& source) {
  for (std::int32_t i = 0; i < target.Length(); ++i) target[i] = ElementAsDouble(source, {i});
}

void RunPlugsExport(PlugDriver driver, host::Value& result, const host::Value& lengthsArgument,
                    const host::Value& valuesArgument, double diffusion, std::int32_t cells,
                    std::int32_t layers, const PlugTrainHooks& hooks) {
  const OwnedValue lengthsCopy(lengthsArgument);
  const OwnedValue valuesCopy(valuesArgument);
  const std::int32_t plugs = ElementCount(lengthsCopy.get(), 1);
  const std::int32_t valueCount = ElementCount(valuesCopy.get(), 1);
  vect lengths;
  vect values;
  RequireFirstElement(lengthsCopy.get(), plugs, {0});
  lengths.SetLength(plugs);
  RequireFirstElement(valuesCopy.get(), valueCount, {0});
  values.SetLength(valueCount);
  ReadVector(lengths, lengthsCopy.get());
  ReadVector(values, valuesCopy.get());
  vect profile;
  profile.SetLength(cells);
  driver(profile, lengths, values, diffusion, cells, layers, hooks);
  VectToVariant(profile, result);
}

}  // namespace

void PlugsExport(host::Value& result, const host::Value& lengths, const host::Value& values,
                 double diffusion, std::int32_t cells, std::int32_t layers,
                 const PlugTrainHooks& hooks) {
  RunPlugsExport(&RunPlugTrain, result, lengths, values, diffusion, cells, layers, hooks);
}

void PlugsPictExport(host::Value&, const host::Value&, const host::Value&, double, std::int32_t,
                     std::int32_t, const std::string&, const PlugTrainHooks&) {
  throw Error("PlugsPict is not built yet");
}

}  // namespace morvel
