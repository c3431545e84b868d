#include "model/model_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "common/ascii.h"
#include "common/excerpt.h"
#include "model/equation.h"
#include "morvel/error.h"

namespace morvel {
namespace {

using nlohmann::json;


// "0.5 mm/s": a finite number, blanks, and the unit (which CompileModel reads).
std::optional<ModelNumber> NumberWithUnit(std::string_view text) {
  double value = 0;
  const char* const end = text.data() + text.size();
  const auto [numberEnd, status] = std::from_chars(text.data(), end, value);
  if (status != std::errc() || !std::isfinite(value) || numberEnd == end || !IsBlank(*numberEnd)) {
    return std::nullopt;
  }
  std::string_view unit(numberEnd, static_cast<std::size_t>(end - numberEnd));
  while (!unit.empty() && IsBlank(unit.front())) unit.remove_prefix(1);
  while (!unit.empty() && IsBlank(unit.back())) unit.remove_suffix(1);
  if (unit.empty()) return std::nullopt;
  return ModelNumber::WithUnit(value, std::string(unit));
}

// One JSON object of the model and where it stands in the file, for the messages.
class Node {
 public:
  // `where` starts the messages; `key` is the node's key path, for FieldError (the two differ
  // where the message also quotes an equation).
  Node(const json& value, std::string where, std::string key)
      : value_(value), where_(std::move(where)), key_(std::move(key)) {
    if (!value_.is_object()) throw Fail("must be a JSON object");
  }
  Node(const json& value, const std::string& where) : Node(value, where, where) {}

  void AllowOnly(std::initializer_list<const char*> keys) const {
    for (const auto& item : value_.items()) {
      bool known = false;
      for (const char* key : keys) known = known || item.key() == key;
      if (!known) throw Fail("unknown key \"" + Excerpt(item.key()) + "\"", item.key());
    }
  }

  bool Has(const char* key) const { return value_.contains(key); }

  const json& Get(const char* key) const {
    if (!Has(key)) throw Fail(std::string("missing key \"") + key + "\"", key);
    return value_[key];
  }

  double Number(const char* key) const {
    const json& v = Get(key);
    if (!v.is_number()) throw Fail(std::string("\"") + key + "\" must be a number", key);
    return v.get<double>();
  }

  // A number of the model: a JSON number, a string naming a parameter, or a string holding a
  // number with its unit ("0.5 mm/s").
  ModelNumber Quantity(const char* key) const {
    const json& v = Get(key);
    if (!v.is_string()) {
      if (!v.is_number()) {
        throw Fail(std::string("\"") + key + "\" must be a number or a parameter name", key);
      }
      return v.get<double>();
    }
    const std::string name = v.get<std::string>();
    if (name.empty() || !IsLetter(name[0])) {
      if (std::optional<ModelNumber> quantity = NumberWithUnit(name)) return *quantity;
      throw Fail(std::string("\"") + key + "\": \"" + Excerpt(name) +
                     "\" is neither a number with a unit (the number, a space and the unit: "
                     "\"0.5 cm/s\") nor a parameter name",
                 key);
    }
    if (!IsSpeciesName(name)) {
      throw Fail(std::string("\"") + key + "\": \"" + Excerpt(name) +
                     "\" is not a parameter name (letters, digits and '_', starting with a letter)",
                 key);
    }
    return ModelNumber::Named(name);
  }

  std::optional<ModelNumber> OptionalQuantity(const char* key) const {
    if (!Has(key)) return std::nullopt;
    return Quantity(key);
  }

  std::string Text(const char* key) const {
    const json& v = Get(key);
    if (!v.is_string()) throw Fail(std::string("\"") + key + "\" must be a string", key);
    return v.get<std::string>();
  }

  std::int32_t Whole(const char* key) const {
    const json& v = Get(key);
    // Every whole number of the 32-bit range is exact as a double, and no number outside it
    // rounds into it.
    const double x = v.is_number() ? v.get<double>() : 0.5;
    if (!(std::trunc(x) == x && x >= INT32_MIN && x <= INT32_MAX)) {
      throw Fail(
          std::string("\"") + key + "\" must be a whole number from -2147483648 to 2147483647",
          key);
    }
    return static_cast<std::int32_t>(x);
  }

  const json& List(const char* key) const {
    const json& v = Get(key);
    if (!v.is_array()) throw Fail(std::string("\"") + key + "\" must be a list", key);
    return v;
  }

  Node Object(const char* key) const { return Node(Get(key), Path(key), KeyPath(key)); }

  std::string Path(const std::string& key) const {
    return where_.empty() ? key : where_ + "." + key;
  }
  std::string KeyPath(const std::string& key) const {
    return key_.empty() ? key : key_ + "." + key;
  }

  const json& Value() const { return value_; }

  FieldError Fail(const std::string& message) const {
    return {where_.empty() ? message : where_ + ": " + message, key_};
  }
  // A failure of the value at `key`.
  FieldError Fail(const std::string& message, const std::string& key) const {
    return {where_.empty() ? message : where_ + ": " + message, KeyPath(key)};
  }

 private:
  const json& value_;
  std::string where_;
  std::string key_;
};

ModelUnits UnitsOf(const Node& node) {
  node.AllowOnly({"time", "length", "concentration"});
  ModelUnits units;
  if (node.Has("time")) units.time = node.Text("time");
  if (node.Has("length")) units.length = node.Text("length");
  if (node.Has("concentration")) units.concentration = node.Text("concentration");
  return units;
}

ModelComponent ComponentOf(const Node& node) {
  node.AllowOnly({"name", "speed", "dispersion", "mass", "formula"});
  ModelComponent component{node.Text("name"), node.Quantity("speed"),
                           node.OptionalQuantity("dispersion")};
  if (node.Has("mass")) component.mass = node.Number("mass");
  if (node.Has("formula")) component.formula = node.Text("formula");
  return component;
}

SolverOptions SolverOf(const Node& node) {
  node.AllowOnly({"method", "tolerance", "cells"});
  SolverOptions solver;
  const std::string method = node.Text("method");
  if (method == "fixed") {
    for (const char* key : {"tolerance", "cells"}) {
      if (node.Has(key)) {
        throw node.Fail(std::string("\"") + key +
                        "\" is a setting of the adaptive method (\"method\": \"adaptive\")");
      }
    }
    return solver;
  }
  if (method != "adaptive") {
    throw node.Fail("unknown method \"" + method +
                    "\" (the methods are \"fixed\" and \"adaptive\")");
  }
  solver.method = SolverMethod::kAdaptive;
  if (node.Has("tolerance")) solver.tolerance = node.Number("tolerance");
  if (node.Has("cells")) solver.cells = node.Whole("cells");
  return solver;
}

ModelReaction ReactionOf(const json& value, std::size_t index) {
  const std::string key = "reactions[" + std::to_string(index) + "]";
  std::string where = key;
  if (value.is_object() && value.contains("equation") && value["equation"].is_string()) {
    where += " \"" + Excerpt(value["equation"].get<std::string>()) + "\"";
  }
  const Node node(value, where, key);
  node.AllowOnly({"equation", "rate", "forward", "reverse"});
  ModelReaction reaction;
  reaction.equation = node.Text("equation");
  reaction.rate = node.OptionalQuantity("rate");
  reaction.forward = node.OptionalQuantity("forward");
  reaction.reverse = node.OptionalQuantity("reverse");
  return reaction;
}

Shape ShapeOf(const Node& node) {
  if (node.Value().size() != 1) {
    throw node.Fail("give exactly one shape: \"constant\", \"plug\", \"gaussian\" or \"samples\"");
  }
  const std::string name = node.Value().begin().key();
  if (name == "constant") return ConstantShape{node.Quantity("constant")};
  if (name == "plug") {
    const Node plug = node.Object("plug");
    plug.AllowOnly({"from", "to", "value"});
    return PlugShape{plug.Quantity("from"), plug.Quantity("to"), plug.Quantity("value")};
  }
  if (name == "gaussian") {
    const Node gaussian = node.Object("gaussian");
    gaussian.AllowOnly({"center", "width", "height"});
    return GaussianShape{gaussian.Quantity("center"), gaussian.Quantity("width"),
                         gaussian.Quantity("height")};
  }
  if (name == "samples") {
    SampledShape samples;
    for (const json& v : node.List("samples")) {
      if (!v.is_number()) throw node.Fail("\"samples\" must be a list of numbers", "samples");
      samples.values.push_back(v.get<double>());
    }
    return samples;
  }
  throw node.Fail("unknown shape \"" + Excerpt(name) +
                  "\" (the shapes are \"constant\", \"plug\", \"gaussian\" and \"samples\")");
}

std::map<std::string, Shape> ShapesOf(const Node& node) {
  std::map<std::string, Shape> shapes;
  for (const auto& item : node.Value().items()) {
    shapes.emplace(item.key(),
                   ShapeOf(Node(item.value(), node.Path(item.key()), node.KeyPath(item.key()))));
  }
  return shapes;
}

}  // namespace

bool IsModelForm(const json& object) { return object.is_object() && object.contains("components"); }

Model ModelFromJson(const json& object) {
  const Node root(object, "");
  root.AllowOnly({"kind", "units", "components", "reactions", "initial", "inlet", "trackLength",
                  "runTime", "steps", "parameters", "solver"});
  if (root.Has("kind") && root.Get("kind") != "migration") {
    throw root.Fail(
        "a model (a case with \"components\") is a migration case: \"kind\" must be "
        "\"migration\"");
  }
  Model model;
  if (root.Has("units")) model.units = UnitsOf(root.Object("units"));
  const json& components = root.List("components");
  for (std::size_t i = 0; i < components.size(); ++i) {
    model.components.push_back(
        ComponentOf(Node(components[i], "components[" + std::to_string(i) + "]")));
  }
  if (root.Has("reactions")) {
    const json& reactions = root.List("reactions");
    for (std::size_t i = 0; i < reactions.size(); ++i) {
      model.reactions.push_back(ReactionOf(reactions[i], i));
    }
  }
  if (root.Has("initial")) model.initial = ShapesOf(root.Object("initial"));
  if (root.Has("inlet")) model.inlet = ShapesOf(root.Object("inlet"));
  model.trackLength = root.Quantity("trackLength");
  model.runTime = root.Quantity("runTime");
  model.steps = root.Whole("steps");
  if (root.Has("solver")) model.solver = SolverOf(root.Object("solver"));
  if (root.Has("parameters")) {
    const Node parameters = root.Object("parameters");
    for (const auto& item : parameters.Value().items()) {
      // A fit sets parameters by value, so they are numbers in the model's units.
      if (item.value().is_string()) {
        throw parameters.Fail("\"" + Excerpt(item.key()) +
                                  "\" must be a number, in the model's units (write a unit "
                                  "where a number is used, not in \"parameters\")",
                              item.key());
      }
      model.parameters.emplace(item.key(), parameters.Number(item.key().c_str()));
    }
  }
  return model;
}

Model ParseModel(std::string_view text) {
  json object;
  try {
    object = json::parse(text);
  } catch (const json::parse_error& e) {
    throw Error(std::string("invalid JSON: ") + e.what());
  }
  return ModelFromJson(object);
}

}  // namespace morvel
