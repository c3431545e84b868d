/*
 * Writes the diagnostics of migration and plug-train runs in two forms. One form is JSON fragments
 * that WriteTracesJson or WriteProfileJson place beside the result; the other is indented summary
 * lines. JsonObject builds one object's members in call order through chained calls, and Close
 * wraps them in braces; JsonArray does the same for lists. Each fragment is a diagnostics member
 * followed by a warnings member, with no outer braces. The clamped-updates and refinement entries
 * appear only when present, in JSON and in text alike.
 */
#include "diagnostics_output.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "output.h"

namespace morvel::cli {
namespace {

// "name": value pairs of one JSON object, separated as they are added.
class JsonObject {
 public:
  // Each adder returns the object so members can be chained; keys are quoted, and values are
  // written as JSON text.
  JsonObject& Number(const char* key, double value) { return Raw(key, JsonNumber(value)); }
  JsonObject& Text(const char* key, const std::string& value) {
    return Raw(key, JsonString(value));
  }
  JsonObject& Bool(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
  JsonObject& Numbers(const char* key, std::span<const double> values) {
    std::ostringstream list;
    WriteJsonList(list, values);
    return Raw(key, list.str());
  }
  JsonObject& Raw(const char* key, const std::string& json) {
    // A comma goes before every member but the first. A key added twice appears twice, since
    // nothing looks keys up.
    text_ += (text_.empty() ? "" : ", ") + JsonString(key) + ": " + json;
    return *this;
  }
  // Close leaves the text in place; an object with no members closes to {}.
  std::string Close() const { return "{" + text_ + "}"; }

 private:
  std::string text_;
};

// The separator goes only between elements, so an empty vector gives [].
std::string JsonArray(const std::vector<std::string>& elements, const char* separator) {
  std::string text = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) text += (i ? separator : "") + elements[i];
  return text + "]";
}

std::string WarningsJson(const std::vector<Warning>& warnings) {
  std::vector<std::string> elements;
  elements.reserve(warnings.size());
  for (const Warning& w : warnings) {
    elements.push_back(JsonObject().Text("kind", w.kind).Text("message", w.message).Close());
  }
  // The warnings member is always written, as [] when there are none.
  return "\"warnings\": " + JsonArray(elements, ",\n  ");
}

// `closed` picks one of two readings of the in and out amounts.
void WriteBalance(std::ostream& out, bool closed) {
  out << (closed ? "  everything that entered had the time to leave: the amounts balance\n"
                 : "  content was still on the track at the end: the amounts out are not all "
                   "of it, and conservation is not judged\n");
}

}  // namespace

std::string MigrationDiagnosticsJson(const MigrationDiagnostics& d,
                                     const std::vector<std::string>& names,
                                     const std::optional<RefinedMigration>& refined) {
  // Component and conserved entries keep the order of the diagnostics, and cellCount is written as
  // a double through Number.
  std::vector<std::string> components;
  for (std::size_t i = 0; i < d.components.size(); ++i) {
    const ComponentDiagnostics& s = d.components[i];
    components.push_back(JsonObject()
                             .Text("name", ComponentName(names, i))
                             .Number("requestedSpeed", s.requestedSpeed)
                             .Number("adjustedSpeed", s.adjustedSpeed)
                             .Number("relativeSpeedChange", s.relativeSpeedChange)
                             .Number("cellCount", s.cellCount)
                             .Number("initialAmount", s.initialAmount)
                             .Number("inletAmount", s.inletAmount)
                             .Number("amountIn", s.amountIn)
                             .Number("amountOut", s.amountOut)
                             .Close());
  }
  std::vector<std::string> conserved;
  for (const ConservedDiagnostics& k : d.conserved) {
    conserved.push_back(JsonObject()
                            .Text("name", CombinationName(k.weights, names))
                            .Numbers("weights", k.weights)
                            .Number("amountIn", k.amountIn)
                            .Number("amountOut", k.amountOut)
                            .Number("relativeDrift", k.relativeDrift)
                            .Close());
  }
  JsonObject object;
  object.Number("timeStep", d.timeStep)
      .Raw("components", JsonArray(components, ",\n    "))
      .Number("largestFirstOrderStep", d.largestFirstOrderStep)
      .Number("largestSecondOrderStep", d.largestSecondOrderStep)
      .Raw("conserved", JsonArray(conserved, ",\n    "))
      .Bool("balanceClosed", d.balanceClosed);
  // clampedUpdates is optional: without a value, the member is left out; with one, even zero, it
  // is written.
  if (d.clampedUpdates) object.Number("clampedUpdates", static_cast<double>(*d.clampedUpdates));
  if (refined) {
    // The integer step counts are copied to doubles, since Numbers takes only doubles.
    const std::vector<double> tried(refined->stepCountsTried.begin(),
                                    refined->stepCountsTried.end());
    object.Raw("refinement", JsonObject()
                                 .Number("stepCount", refined->stepCount)
                                 .Number("estimatedError", refined->estimatedError)
                                 .Bool("converged", refined->converged)
                                 .Numbers("stepCountsTried", tried)
                                 .Close());
  }
  return "\"diagnostics\": " + object.Close() + ",\n" + WarningsJson(d.warnings);
}

std::string PlugTrainDiagnosticsJson(const PlugTrainDiagnostics& d) {
  const std::vector<double> steps(d.displacementSteps.begin(), d.displacementSteps.end());
  return "\"diagnostics\": " +
         JsonObject()
             .Numbers("displacementSteps", steps)
             .Numbers("amountIn", d.amountIn)
             .Number("totalIn", d.totalIn)
             .Number("totalOut", d.totalOut)
             .Bool("balanceClosed", d.balanceClosed)
             .Close() +
         ",\n" + WarningsJson(d.warnings);
}

void WriteMigrationDiagnostics(std::ostream& out, const MigrationDiagnostics& d,
                               const std::vector<std::string>& names,
                               const std::optional<RefinedMigration>& refined) {
  out << "diagnostics: time step " << Brief(d.timeStep) << '\n';
  for (std::size_t i = 0; i < d.components.size(); ++i) {
    const ComponentDiagnostics& s = d.components[i];
    // relativeSpeedChange is a fraction shown as a percentage, so 0.015 prints as 1.5 %.
    out << "  " << ComponentName(names, i) << ": speed " << Brief(s.requestedSpeed) << " -> "
        << Brief(s.adjustedSpeed) << " (" << Brief(s.relativeSpeedChange * 100) << " %), "
        << s.cellCount << " cells; in " << Brief(s.amountIn) << " (initial "
        << Brief(s.initialAmount) << ", inlet " << Brief(s.inletAmount) << "), out "
        << Brief(s.amountOut) << '\n';
  }
  // The two step measures are printed next to kStiffStepBound for comparison.
  out << "  largest |k| dt " << Brief(d.largestFirstOrderStep) << ", largest |k| c_max dt "
      << Brief(d.largestSecondOrderStep) << " (trusted up to " << Brief(kStiffStepBound) << ")\n";
  for (const ConservedDiagnostics& k : d.conserved) {
    out << "  conserved " << CombinationName(k.weights, names) << ": in " << Brief(k.amountIn)
        << ", out " << Brief(k.amountOut) << ", drift " << Brief(k.relativeDrift) << '\n';
  }
  WriteBalance(out, d.balanceClosed);
  // Printed whenever the optional holds a value, including zero.
  if (d.clampedUpdates) out << "  clamped updates " << *d.clampedUpdates << '\n';
  if (refined) {
    out << "  refined: " << refined->stepCount << " steps, estimated error "
        << Brief(refined->estimatedError) << " of the peak"
        << (refined->converged ? "" : " (the bound stopped the refinement)") << '\n';
  }
}

void WritePlugTrainDiagnostics(std::ostream& out, const PlugTrainDiagnostics& d) {
  out << "diagnostics:\n";
  // The loop runs over amountIn, and displacementSteps is read at the same index, so it must be at
  // least as long.
  for (std::size_t j = 0; j < d.amountIn.size(); ++j) {
    out << "  plug " << j << ": " << d.displacementSteps[j] << " steps, in " << Brief(d.amountIn[j])
        << '\n';
  }
  out << "  total in " << Brief(d.totalIn) << ", profile total " << Brief(d.totalOut) << '\n';
  out << (d.balanceClosed ? "  nothing can have left the tube: the totals balance\n"
                          : "  content may have left the tube: the profile holds less\n");
}

// Only the message is printed; the kind is left out.
void WriteWarnings(std::ostream& out, const std::vector<Warning>& warnings) {
  for (const Warning& w : warnings) out << "morvel: warning: " << w.message << '\n';
}

// The traces come first, then the diagnostics and warnings fragment, which is passed as the extra
// members.
void WriteMigrationJson(std::ostream& out, const Matrix& traces, const MigrationDiagnostics& d,
                        const std::vector<std::string>& names,
                        const std::optional<RefinedMigration>& refined) {
  WriteTracesJson(out, traces, MigrationDiagnosticsJson(d, names, refined));
}

void WritePlugTrainJson(std::ostream& out, const std::vector<double>& profile,
                        const PlugTrainDiagnostics& d) {
  WriteProfileJson(out, profile, PlugTrainDiagnosticsJson(d));
}

}  // namespace morvel::cli
