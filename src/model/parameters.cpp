#include "model/parameters.h"

#include <algorithm>
#include <type_traits>

#include "common/excerpt.h"
#include "morvel/error.h"

namespace morvel {
namespace {

// Calls visit(number, where) for every number of the model (a Model or a const Model).
template <class M, class Visit>
void ForEachNumber(M& model, Visit visit) {
  for (std::size_t i = 0; i < model.components.size(); ++i) {
    visit(model.components[i].speed, "components[" + std::to_string(i) + "].speed");
    if (model.components[i].dispersion) {
      visit(*model.components[i].dispersion, "components[" + std::to_string(i) + "].dispersion");
    }
  }
  for (std::size_t i = 0; i < model.reactions.size(); ++i) {
    auto& reaction = model.reactions[i];
    const std::string where = "reactions[" + std::to_string(i) + "].";
    if (reaction.rate) visit(*reaction.rate, where + "rate");
    if (reaction.forward) visit(*reaction.forward, where + "forward");
    if (reaction.reverse) visit(*reaction.reverse, where + "reverse");
  }
  for (auto* shapes : {&model.initial, &model.inlet}) {
    const std::string key = shapes == &model.initial ? "initial." : "inlet.";
    for (auto& [name, shape] : *shapes) {
      const std::string where = key + name + ".";
      std::visit(
          [&](auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, ConstantShape>) {
              visit(s.value, where + "constant");
            } else if constexpr (std::is_same_v<S, PlugShape>) {
              visit(s.from, where + "plug.from");
              visit(s.to, where + "plug.to");
              visit(s.value, where + "plug.value");
            } else if constexpr (std::is_same_v<S, GaussianShape>) {
              visit(s.center, where + "gaussian.center");
              visit(s.width, where + "gaussian.width");
              visit(s.height, where + "gaussian.height");
            }
          },
          shape);
    }
  }
  visit(model.trackLength, std::string("trackLength"));
  visit(model.runTime, std::string("runTime"));
}

}  // namespace

std::vector<std::string> ModelParameterNames(const Model& model) {
  std::vector<std::string> names;
  ForEachNumber(model, [&](const ModelNumber& n, const std::string&) {
    if (!n.parameter.empty() && std::find(names.begin(), names.end(), n.parameter) == names.end()) {
      names.push_back(n.parameter);
    }
  });
  return names;
}

Model ResolveParameters(const Model& model) {
  Model resolved = model;
  ForEachNumber(resolved, [&](ModelNumber& n, const std::string& where) {
    if (n.parameter.empty()) return;
    const auto found = model.parameters.find(n.parameter);
    if (found == model.parameters.end()) {
      throw Error(where + ": parameter \"" + Excerpt(n.parameter) +
                  "\" has no value in \"parameters\"");
    }
    n.value = found->second;
  });
  return resolved;
}

}  // namespace morvel
