/*
 * Turns the adaptive engine's results into what the command prints. Diagnostics become a JSON
 * fragment of two members or indented summary lines. Profiles along the track become a JSON object
 * or a Table for CSV. The helpers in the anonymous namespace build the JSON by string
 * concatenation: List writes a number list through WriteJsonList, Member pairs a quoted key with
 * text that is already JSON, and Joined puts a separator only between parts. Components are
 * labelled through ComponentName and conserved combinations through CombinationName, both using
 * the caller's names. ParseTimes reads the --profiles argument and throws on any malformed item.
 */
#include "adaptive_output.h"

#include <charconv>
#include <sstream>

#include "morvel/error.h"
#include "output.h"

namespace morvel::cli {
namespace {

// Buffers WriteJsonList's stream output so that the list can be concatenated as a string.
std::string List(std::span<const double> values) {
  std::ostringstream text;
  WriteJsonList(text, values);
  return text.str();
}

// The value must already be JSON text; only the key is quoted here.
std::string Member(const std::string& key, const std::string& json) {
  return JsonString(key) + ": " + json;
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  // The separator goes before every part but the first, so one part gives no separator and no
  // parts give an empty string.
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
  return text;
}

}  // namespace

std::string AdaptiveDiagnosticsJson(const AdaptiveDiagnostics& d,
                                    const std::vector<std::string>& names) {
  // The loop is bounded by amountIn, and amountOut and amountLeft are read at the same indices, so
  // both must be at least as long as amountIn.
  std::vector<std::string> components;
  components.reserve(d.amountIn.size());
  for (std::size_t i = 0; i < d.amountIn.size(); ++i) {
    components.push_back("{" + Joined({Member("name", JsonString(ComponentName(names, i))),
                                       Member("amountIn", JsonNumber(d.amountIn[i])),
                                       Member("amountOut", JsonNumber(d.amountOut[i])),
                                       Member("amountLeft", JsonNumber(d.amountLeft[i]))},
                                      ", ") +
                         "}");
  }
  std::vector<std::string> conserved;
  conserved.reserve(d.conserved.size());
  for (const ConservedDiagnostics& k : d.conserved) {
    conserved.push_back("{" + Joined({Member("name", JsonString(CombinationName(k.weights, names))),
                                      Member("weights", List(k.weights)),
                                      Member("amountIn", JsonNumber(k.amountIn)),
                                      Member("amountOut", JsonNumber(k.amountOut)),
                                      Member("relativeDrift", JsonNumber(k.relativeDrift))},
                                     ", ") +
                        "}");
  }
  std::vector<std::string> warnings;
  warnings.reserve(d.warnings.size());
  for (const Warning& w : d.warnings) {
    warnings.push_back("{" + Member("kind", JsonString(w.kind)) + ", " +
                       Member("message", JsonString(w.message)) + "}");
  }
  // List takes only doubles, so the integer cell counts are copied into a double vector first.
  const std::vector<double> tried(d.cellsTried.begin(), d.cellsTried.end());
  // Integer counters go through the same JsonNumber as the reals.
  const auto count = [](std::int64_t n) { return JsonNumber(static_cast<double>(n)); };
  const std::string object = Joined(
      {Member("engine", JsonString("adaptive")), Member("cells", count(d.cells)),
       Member("cellWidth", JsonNumber(d.cellWidth)),
       Member("timeTolerance", JsonNumber(d.timeTolerance)),
       Member("timeSteps", count(d.timeSteps)), Member("rhsEvaluations", count(d.rhsEvaluations)),
       Member("newtonIterations", count(d.newtonIterations)),
       Member("newtonFailures", count(d.newtonFailures)),
       Member("jacobianEvaluations", count(d.jacobianEvaluations)),
       Member("errorTestFailures", count(d.errorTestFailures)),
       Member("estimatedError", JsonNumber(d.estimatedError)),
       Member("errorMeasure", JsonString(ErrorMeasureName(d.errorMeasure))),
       Member("converged", d.converged ? "true" : "false"), Member("cellsTried", List(tried)),
       Member("components", "[" + Joined(components, ",\n    ") + "]"),
       Member("conserved", "[" + Joined(conserved, ",\n    ") + "]")},
      ", ");
  // The result is two members with no enclosing braces, so the caller can splice it into a larger
  // object; warnings sit beside diagnostics, not inside it.
  return "\"diagnostics\": {" + object + "},\n\"warnings\": [" + Joined(warnings, ",\n  ") + "]";
}

void WriteAdaptiveDiagnostics(std::ostream& out, const AdaptiveDiagnostics& d,
                              const std::vector<std::string>& names) {
  out << "diagnostics: adaptive engine, " << d.cells << " cells of " << Brief(d.cellWidth);
  // More than one entry in cellsTried means the cell count was refined. With one entry or none,
  // the count came from the model, no estimate is printed, and front() is never reached on an
  // empty vector.
  const bool refined = d.cellsTried.size() > 1;
  if (refined) out << " (refined from " << d.cellsTried.front() << ")";
  out << ", time tolerance " << Brief(d.timeTolerance);
  // The text of the error measure is chosen by errorMeasure: kL1 gets the L1 wording, and every
  // other measure gets the peak wording.
  if (refined) {
    out << ", estimated error " << Brief(d.estimatedError) << " ("
        << (d.errorMeasure == ErrorMeasure::kL1 ? "L1 of the traces"
                                                 : "largest difference, of the peak")
        << (d.converged ? ")" : "; the bound stopped the refinement)");
  } else {
    out << " (cells set by the model: no error estimate)";
  }
  out << '\n'
      << "  " << d.timeSteps << " time steps, " << d.rhsEvaluations << " right-hand sides, "
      << d.newtonIterations << " Newton iterations (" << d.newtonFailures << " failed), "
      << d.jacobianEvaluations << " Jacobians, " << d.errorTestFailures
      << " error test failures\n";
  // One line per component, indexed the same way as in the JSON form.
  for (std::size_t i = 0; i < d.amountIn.size(); ++i) {
    out << "  " << ComponentName(names, i) << ": in " << Brief(d.amountIn[i]) << ", out "
        << Brief(d.amountOut[i]) << ", left on the track " << Brief(d.amountLeft[i]) << '\n';
  }
  for (const ConservedDiagnostics& k : d.conserved) {
    out << "  conserved " << CombinationName(k.weights, names) << ": in " << Brief(k.amountIn)
        << ", out and left " << Brief(k.amountOut) << ", drift " << Brief(k.relativeDrift)
        << '\n';
  }
}

std::string ProfilesJson(const AdaptiveProfiles& p, const std::vector<std::string>& names) {
  std::vector<std::string> components;
  // The component count is the row count of the first matrix, and an empty profiles list gives an
  // empty profiles object. Every matrix must have at least that many rows, since Row(i) is called
  // on each one.
  const std::size_t count = p.profiles.empty() ? 0 : static_cast<std::size_t>(p.profiles[0].rows);
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::string> rows;
    rows.reserve(p.profiles.size());
    // Each component gets one row per requested time, so profiles["A"][q] holds component A's
    // values at times[q].
    for (const Matrix& m : p.profiles) rows.push_back(List(m.Row(static_cast<std::int32_t>(i))));
    components.push_back(Member(ComponentName(names, i), "[" + Joined(rows, ",\n    ") + "]"));
  }
  return "{" + Member("times", List(p.times)) + ",\n  " + Member("positions", List(p.cellCentres)) +
         ",\n  " + Member("profiles", "{" + Joined(components, ",\n   ") + "}") + "}";
}

Table ProfilesTable(const AdaptiveProfiles& p, const std::vector<std::string>& names,
                    const ModelUnits& units) {
  Table table;
  table.xTitle = "position";
  table.xUnit = units.length;
  table.yTitle = "value along the track";
  table.yUnit = units.concentration;
  table.x = p.cellCentres;
  // Series are ordered by time, then by component. With two times and components A and B, the
  // columns are A at t1, B at t1, A at t2, B at t2. p.times must be as long as p.profiles.
  for (std::size_t q = 0; q < p.profiles.size(); ++q) {
    const Matrix& m = p.profiles[q];
    for (std::int32_t i = 0; i < m.rows; ++i) {
      const std::span<const double> row = m.Row(i);
      table.series.push_back({ComponentName(names, static_cast<std::size_t>(i)) + " at t = " +
                                  RoundTripText(p.times[q]),
                              std::vector<double>(row.begin(), row.end())});
    }
  }
  return table;
}

// Splits on every comma, and the condition start <= size lets the last item run to the end of the
// text. For "1,2.5", the first item is "1" (end 1, next start 2) and the second is "2.5" (end 5,
// next start 6), which ends the loop. An empty text, or one like "1,", yields an empty item and
// throws.
std::vector<double> ParseTimes(const std::string& text) {
  std::vector<double> times;
  std::size_t start = 0;
  while (start <= text.size()) {
    // When no comma remains, find returns npos, and min clamps it to the end of the text.
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, end - start);
    double value = 0;
    const auto [rest, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    // from_chars must consume the whole item: "1x" parses 1 but stops before the end, so it is
    // refused. Leading spaces and a leading '+' are refused too, since from_chars does not accept
    // them.
    if (item.empty() || error != std::errc() || rest != item.data() + item.size()) {
      throw Error("--profiles: \"" + item + "\" is not a time (give times separated by commas)");
    }
    times.push_back(value);
    start = end + 1;
  }
  return times;
}

}  // namespace morvel::cli
