// morvel fit on the shipped example and on bad fit files; Ctrl-C ends a fit with its best values.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "cli/command_fixture.h"

namespace morvel {
namespace {

using nlohmann::json;

// Counts matches of part in text, overlapping ones included, because each search restarts one
// character past the start of the last match: Count("aaa", "aa") is 2.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Runs the shipped example fit with JSON output and an SVG plot, then checks that each constant's
// 95 % interval brackets the expected value (kon 5.0, koff 0.5) with a positive standard error.
TEST_F(CommandTest, FitRecoversTheExampleConstantsWithinTheirIntervals) {
  const CommandRun run = RunMorvel({"fit", Example("binding_fit.json"), "--format", "json",
                                    "--plot", Run("fit.svg").string(), "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json result = json::parse(run.out);
  EXPECT_TRUE(result["converged"].get<bool>());
  // Each pair names a parameter and the value its interval must contain; SCOPED_TRACE tags any
  // failure with that name.
  for (const auto& [name, truth] : {std::pair{"kon", 5.0}, std::pair{"koff", 0.5}}) {
    SCOPED_TRACE(name);
    const json& p = result["parameters"][name];
    EXPECT_LT(p["interval95"][0].get<double>(), truth);
    EXPECT_GT(p["interval95"][1].get<double>(), truth);
    EXPECT_GT(p["standardError"].get<double>(), 0);
  }
  EXPECT_EQ(result["degreesOfFreedom"], 119);
  EXPECT_GT(result["simulations"].get<int>(), result["iterations"].get<int>());
  // Every fitted curve over its band, a light fill of the curve's colour (PLplot's SVG writes
  // every character of a text as a reference).
  const std::string plot = ReadFile(Run("fit.svg"));
  // Turns text into the form the plot file holds it in, each byte a hexadecimal character
  // reference: ", " becomes "&#x2c;&#x20;", so a legend phrase can be searched for in the raw SVG.
  const auto svgText = [](const std::string& text) {
    std::string references;
    for (const char c : text) {
      char reference[16];
      // The cast to unsigned char keeps bytes above 0x7f from printing as sign-extended values; 16
      // bytes hold the longest reference, "&#xff;", and its terminator.
      std::snprintf(reference, sizeof reference, "&#x%x;", static_cast<unsigned char>(c));
      references += reference;
    }
    return references;
  };
  // Two signals: uv and fluorescence.
  EXPECT_EQ(Count(plot, svgText(", line fitted, fill its 95 % confidence band")), 2u);
  // Each band is one fill at opacity 0.25, written in printf's %f form, so two fills mean one band
  // per signal.
  EXPECT_EQ(Count(plot, "fill-opacity=\"0.250000\""), 2u);

  // Without --format the text report goes to fit.txt; standard output must stay empty even without
  // --quiet, so nothing of the report is also printed.
  const CommandRun text = RunMorvel({"fit", Example("binding_fit.json"), "--output", "fit.txt"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "");
  const std::string report = ReadFile(Run("fit.txt"));
  // rfind at position 0 tests a prefix: the report must open with the table header, and koff must
  // be its first row.
  EXPECT_EQ(
      report.rfind("parameter  start       value         std. error    95 % interval\nkoff ", 0),
      0u)
      << report;
  EXPECT_NE(report.find("\nconverged                    yes ("), std::string::npos) << report;
}

// A weight and a scale of one signal trade off exactly: their curves have no band, and the fit
// is plotted without one, with a warning.
TEST_F(CommandTest, AFitWhoseCurvesHaveNoBandIsPlottedWithoutOne) {
  // Shortens the run from 601 to 151 steps; 12 is the length of "\"steps\": 601", and the
  // replacement has the same length.
  std::string model = ReadFile(Example("binding_model.json"));
  model.replace(model.find("\"steps\": 601"), 12, "\"steps\": 151");
  WriteFile(Run("model.json"), model);
  // Both the weight w of C and the scale s of fluorescence are free, together with kon.
  WriteFile(Run("fit.json"), R"({"experiments": [{"model": "model.json", "data": ")" +
                                 Example("binding_measured.csv") +
                                 R"(", "signals": {"fluorescence": {"sees": {"C": "w"},
                                 "scale": "s"}}}], "free": {"kon": 4, "w": 1, "s": 1}})");
  const CommandRun run = RunMorvel({"fit", "fit.json", "--plot", Run("fit.svg").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The warning names s, not w, as the undetermined one, and the whole line is matched so its
  // wording stays fixed.
  EXPECT_NE(run.err.find("morvel: warning: --plot: no confidence band: the data do not determine "
                         "s; the plot shows no band\n"),
            std::string::npos)
      << run.err;
  const std::string plot = ReadFile(Run("fit.svg"));
  // No fill at opacity 0.25 means no band was drawn at all.
  EXPECT_EQ(Count(plot, "fill-opacity=\"0.250000\""), 0u);
}

// Each case writes one faulty fit file and expects status 1 with exactly one line on standard
// error, "morvel: " and the case's message.
TEST_F(CommandTest, FitRefusesBadFitFilesBeforeAnySimulation) {
  const std::string model = Example("binding_model.json");
  WriteFile(Run("data.csv"), "time,uv\n0,1\n1,2\n3,3\n");
  WriteFile(Run("late.csv"), "time,uv\n0,1\n1,2\n7,3\n");
  WriteFile(Run("bad.csv"), "time,uv\n0,1\n1,x\n");
  WriteFile(Run("sigma.csv"), "time,uv,uv_sigma\n0,1,0.1\n1,2,0.1\n3,3,-0.1\n");
  WriteFile(Run("gaps.csv"), "time,uv\n0,\n1,NaN\n3,\n");
  // Splices the example model's path, a data file and the signals and free JSON into one
  // experiment; the paths go unescaped into JSON strings.
  const auto fitFile = [&](const std::string& data, const std::string& signals,
                           const std::string& free) {
    return R"({"experiments": [{"model": ")" + model + R"(", "data": ")" + data +
           R"(", "signals": )" + signals + R"(}], "free": )" + free + "}";
  };
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {fitFile("missing.csv", R"({"uv": {"sees": {"A": 1}}})", R"({"kon": 1})"),
       "missing.csv: cannot read the data file: No such file or directory"},
      {fitFile("bad.csv", R"({"uv": {"sees": {"A": 1}}})", R"({"kon": 1})"),
       "bad.csv:3:2: \"x\" is not a finite number"},
      {fitFile("late.csv", R"({"uv": {"sees": {"A": 1}}})", R"({"kon": 1})"),
       "late.csv: time 7 lies outside the run, which ends at 6"},
      {fitFile("data.csv", R"({"uv": {"sees": {"D": 1}}})", R"({"kon": 1})"),
       "experiments[0]: signal \"uv\" weighs unknown component \"D\""},
      {fitFile("data.csv", R"({"vis": {"sees": {"A": 1}}})", R"({"kon": 1})"),
       "data.csv: no column \"vis\""},
      {fitFile("data.csv", R"({"uv": {"sees": {"A": 1}}})", R"({"kcat": 1})"),
       "free parameter \"kcat\" is used by no experiment"},
      {fitFile("data.csv", R"({"uv": {"sees": {"A": 1}}})", R"({"kon": {"start": 1, "min": 2}})"),
       "free parameter \"kon\": the start 1 lies outside its bounds"},
      {fitFile("data.csv", R"({"uv": {"sees": {"A": 1}}})",
               R"({"kon": {"start": 1, "min": 2, "max": 0}})"),
       "free parameter \"kon\": min is greater than max"},
      {fitFile("data.csv", R"({"uv": {"sees": {"A": 1}}})", R"({"kon": {"begin": 1}})"),
       "fit.json: free.kon: unknown key \"begin\""},
      {fitFile("data.csv", R"({"uv": {"sees": {"A": "w"}}})", R"({"kon": 1})"),
       "experiments[0]: the weight parameter \"w\" has no value"},
      {"{\"experiments\": [\n  {\"model\": 1,}]}", "fit.json:2:15: invalid JSON: unexpected '}'"},
      {fitFile("data.csv", R"({"uv": {"sees": {"A": 1}, "sigma": 0}})", R"({"kon": 1})"),
       "experiments[0]: the sigma of signal \"uv\" is 0: it must be a positive finite number"},
      {fitFile("data.csv", R"({"uv": {"sees": {"A": 1}, "sigma": "s"}})", R"({"kon": 1})"),
       "fit.json: experiments[0].signals.uv.sigma: must be a number"},
      {fitFile("data.csv", R"({"uv": {"sees": {"A": 1}, "gain": 2}})", R"({"kon": 1})"),
       "fit.json: experiments[0].signals.uv: unknown key \"gain\""},
      {fitFile("data.csv", R"({"uv": {"sees": {"A": 1}, "scale": "s"}})", R"({"kon": 1})"),
       "experiments[0]: the signal \"uv\" scale parameter \"s\" has no value"},
      {fitFile("data.csv", R"({"uv": {"sees": {"A": 1}, "offset": true}})", R"({"kon": 1})"),
       "fit.json: experiments[0].signals.uv.offset: must be a number or a parameter's name"},
      {fitFile("sigma.csv", R"({"uv": {"sees": {"A": 1}}})", R"({"kon": 1})"),
       "sigma.csv:4:3: \"uv_sigma\" is -0.1 where \"uv\" is measured: σ must be a positive "
       "finite number"},
      {fitFile("gaps.csv", R"({"uv": {"sees": {"A": 1}}})", R"({"kon": 1})"),
       "gaps.csv: column \"uv\" has no measured value: every point is missing"},
  };
  // Every case overwrites the same fit.json; the whole of standard error is compared, so any extra
  // warning or progress line fails the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(Run("fit.json"), c.text);
    const CommandRun run = RunMorvel({"fit", "fit.json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "morvel: " + c.message + "\n");
  }
}

// Fits of the example long enough to interrupt (the model at 4,001 steps), interrupted at the
// first progress line: an event, not a time.
class InterruptedFitTest : public CommandTest {
 protected:
  // Keeps the finished run together with all text read from the terminal before SIGINT, so a
  // failure can show how far the command got.
  struct Interrupted {
    CommandRun run;
    std::string progress;
  };

  // Copies the example model at 4001 steps into slow_model.json and points a copy of the example
  // fit at it; the data path is set to the example's own file, because the copied fit file sits in
  // the run directory.
  void WriteSlowFit() {
    json model = json::parse(ReadFile(Example("binding_model.json")));
    model["steps"] = 4001;
    WriteFile(Run("slow_model.json"), model.dump());
    json fit = json::parse(ReadFile(Example("binding_fit.json")));
    fit["experiments"][0]["model"] = "slow_model.json";
    fit["experiments"][0]["data"] = Example("binding_measured.csv");
    WriteFile(Run("slow_fit.json"), fit.dump());
  }

  // The command shows its progress only on a terminal: its standard error is the far side of a
  // pseudo-terminal, read here until the first progress line; then SIGINT.
  Interrupted InterruptAtFirstIteration(const std::vector<std::string>& args) {
    Interrupted interrupted;
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. grantpt and
    // unlockpt must succeed before the far side can be opened. On any failure the empty
    // Interrupted is returned, and the callers' ASSERT on progress then fails.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(terminal, 0);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return interrupted;
    std::array<char, 256> farSide{};
    if (ptsname_r(terminal, farSide.data(), farSide.size()) != 0) return interrupted;
    // The hook opens the far side and puts it on descriptor 2, so the command's standard error is
    // a terminal; 126 marks a failure of that setup, apart from the command's own statuses.
    const pid_t pid = StartMorvel(args, [&] {
      const int err = open(farSide.data(), O_WRONLY | O_NOCTTY);
      if (err < 0 || dup2(err, 2) < 0) _exit(126);
    });
    std::array<char, 256> buffer{};
    ssize_t got = 0;
    // Text is gathered until "iteration " appears, since one read may return part of a line; a
    // read that returns 0 or less also ends the loop, leaving progress without the marker.
    while (interrupted.progress.find("iteration ") == std::string::npos &&
           (got = read(terminal, buffer.data(), buffer.size())) > 0) {
      interrupted.progress.append(buffer.data(), static_cast<std::size_t>(got));
    }
    // The signal Ctrl-C sends; the tests expect status 130, which is 128 plus SIGINT's number 2.
    kill(pid, SIGINT);
    // Read on until the command has closed the terminal, so that it never waits to write there.
    while (read(terminal, buffer.data(), buffer.size()) > 0) {
    }
    close(terminal);
    // Collects status and output only once the terminal has been drained and closed.
    interrupted.run = WaitFor(pid);
    return interrupted;
  }
};

// An interrupted fit leaves a report file that was there as it was; its best values go to
// standard output.
TEST_F(InterruptedFitTest, AnInterruptedFitLeavesTheOldReport) {
  // An existing report holding "old" must come through the interrupt unchanged.
  WriteSlowFit();
  WriteFile(Run("report.txt"), "old");
  const Interrupted i =
      InterruptAtFirstIteration({"fit", "slow_fit.json", "--output", "report.txt"});
  ASSERT_NE(i.progress.find("iteration "), std::string::npos) << i.progress;
  ASSERT_EQ(i.run.status, 130) << i.progress;
  // Without --format the text report still goes to standard output, ending with the cancelled
  // state.
  EXPECT_NE(i.run.out.find("converged                    no (cancelled)"), std::string::npos)
      << i.run.out;
  EXPECT_EQ(ReadFile(Run("report.txt")), "old");
  // The run directory must hold exactly these three files, so an interrupted fit leaves no partial
  // or temporary report behind.
  EXPECT_EQ(test::FileNames(Run("")),
            (std::set<std::string>{"slow_fit.json", "slow_model.json", "report.txt"}));
}

TEST_F(InterruptedFitTest, FitStopsOnInterruptWithItsBestValuesNotConverged) {
  WriteSlowFit();
  // The cancelled result in JSON: kon keeps a numeric value, but its standard error is null.
  const Interrupted i = InterruptAtFirstIteration({"fit", "slow_fit.json", "--format", "json"});
  ASSERT_NE(i.progress.find("iteration "), std::string::npos) << i.progress;
  ASSERT_EQ(i.run.status, 130) << i.progress;
  const json result = json::parse(i.run.out);
  EXPECT_FALSE(result["converged"].get<bool>());
  EXPECT_EQ(result["stopReason"], "cancelled");
  EXPECT_TRUE(result["parameters"]["kon"]["value"].is_number());
  EXPECT_TRUE(result["parameters"]["kon"]["standardError"].is_null());
}

// The example's 601 steps move kon by 2.7 standard errors at 1,201: a warning, which --strict
// makes a failure and --no-warnings silences.
TEST_F(CommandTest, FitWarnsOfItsStepCountAndStrictFails) {
  // --quiet still lets the warning through, and the warning must be the first thing on standard
  // error.
  const CommandRun warned = RunMorvel({"fit", Example("binding_fit.json"), "--quiet"});
  ASSERT_EQ(warned.status, 0) << warned.err;
  EXPECT_EQ(warned.err.rfind("morvel: warning: at 1201 steps the fitted values would move (", 0),
            0u)
      << warned.err;
  EXPECT_NE(warned.out.find("\ncorrelations\n"), std::string::npos) << warned.out;
  // A row of the correlation table: kon is the second name, after koff, so its own entry, +1.000,
  // is the second number.
  EXPECT_NE(warned.out.find("\nkon        +0.369    +1.000    +0.018"), std::string::npos)
      << warned.out;

  const CommandRun silent =
      RunMorvel({"fit", Example("binding_fit.json"), "--no-warnings", "--format", "json"});
  ASSERT_EQ(silent.status, 0) << silent.err;
  EXPECT_EQ(silent.err, "");
  const json result = json::parse(silent.out);
  // --no-warnings empties standard error, but the JSON still lists the warning with kind
  // optimum-shift.
  EXPECT_EQ(result["warnings"][0]["kind"], "optimum-shift");
  EXPECT_GT(result["optimumCheck"]["largestShift"].get<double>(), 0.5);

  const CommandRun strict =
      RunMorvel({"fit", Example("binding_fit.json"), "--strict", "--output", "fit.txt"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find("morvel: --strict: at 1201 steps the fitted values would move"),
            std::string::npos)
      << strict.err;
  // Under --strict the warning ends the run with status 1, and no report file is written.
  EXPECT_FALSE(fs::exists(Run("fit.txt")));
}

// The fit file's older form of a signal, its weights alone, still fits, with a warning; the
// report's JSON carries the same values under the keys it documents.
TEST_F(CommandTest, TheOlderSignalsFormFitsWithADeprecationWarning) {
  json fit = json::parse(ReadFile(Example("binding_fit.json")));
  fit["experiments"][0]["model"] = Example("binding_model.json");
  fit["experiments"][0]["data"] = Example("binding_measured.csv");
  // response is removed from free because the rewritten signals keep only their weights, and a
  // free parameter used by no experiment is refused, as the bad-files test shows.
  fit["free"].erase("response");
  json current = fit;
  // The old form replaces each signal with its bare "sees" weights; the current form wraps the
  // same weights in an object holding only "sees".
  for (auto& [name, signal] : fit["experiments"][0]["signals"].items()) signal = signal["sees"];
  for (auto& [name, signal] : current["experiments"][0]["signals"].items()) {
    signal = {{"sees", signal["sees"]}};
  }
  WriteFile(Run("old.json"), fit.dump());
  WriteFile(Run("current.json"), current.dump());
  const CommandRun old = RunMorvel({"fit", "old.json", "--quiet", "--format", "json"});
  ASSERT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.err.rfind("morvel: warning: old.json: experiments[0].signals.", 0), 0u) << old.err;
  EXPECT_NE(old.err.find(" are deprecated "), std::string::npos) << old.err;
  const json result = json::parse(old.out);
  EXPECT_EQ(result["warnings"][0]["kind"], "deprecated");
  const CommandRun now = RunMorvel({"fit", "current.json", "--quiet", "--format", "json"});
  ASSERT_EQ(now.status, 0) << now.err;
  const json expected = json::parse(now.out);
  // Both forms must give identical numbers under every one of these keys.
  for (const char* key :
       {"parameters", "correlation", "chiSquare", "reducedChiSquare", "aic", "bic", "covariance"}) {
    EXPECT_EQ(result[key], expected[key]) << key;
  }
}

// The example's report: weighted, with a nuisance response factor, under the documented keys.
TEST_F(CommandTest, TheFitReportCarriesWhatAPaperQuotes) {
  const CommandRun run =
      RunMorvel({"fit", Example("binding_fit.json"), "--quiet", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json result = json::parse(run.out);
  const json& kon = result["parameters"]["kon"];
  for (const char* key :
       {"start", "value", "standardError", "interval95", "profileInterval95", "atBound"}) {
    EXPECT_TRUE(kon.contains(key)) << key;
  }
  // The example starts kon at 1; profileInterval95 stays null because --profile is not given.
  EXPECT_EQ(kon["start"], 1.0);
  EXPECT_TRUE(kon["profileInterval95"].is_null());
  EXPECT_EQ(kon["atBound"], false);
  // With names in this order, matrix[1][1] is kon's own correlation.
  EXPECT_EQ(result["correlation"]["names"], (json{"koff", "kon", "response"}));
  EXPECT_EQ(result["covariance"]["names"], result["correlation"]["names"]);
  EXPECT_EQ(result["correlation"]["matrix"][1][1], 1.0);
  EXPECT_EQ(result["weighted"], true);
  // The fit is weighted, so no residual standard deviation is reported.
  EXPECT_TRUE(result["residualStandardDeviation"].is_null());
  EXPECT_NEAR(result["reducedChiSquare"].get<double>(), 1, 0.3);
  const double n = result["points"].get<double>();
  const double chiSquare = result["chiSquare"].get<double>();
  // With k = 3 free parameters, AIC is n ln(χ²/n) + 2k, which gives + 6, and BIC is n ln(χ²/n) + k
  // ln n.
  EXPECT_DOUBLE_EQ(result["aic"].get<double>(), n * std::log(chiSquare / n) + 6);
  EXPECT_DOUBLE_EQ(result["bic"].get<double>(), n * std::log(chiSquare / n) + 3 * std::log(n));
  // Missing points are counted for each experiment and signal; the example has none.
  EXPECT_EQ(result["missing"], (json{{"binding", {{"fluorescence", 0}, {"uv", 0}}}}));
  const json& response = result["parameters"]["response"];
  EXPECT_LT(std::fabs(response["value"].get<double>() - 1.25),
            3 * response["standardError"].get<double>());
}

// The CSV the command writes is data for a fit: its "time (min)" header is the time column, in
// the model's unit; another unit is refused before any simulation.
TEST_F(CommandTest, TheCommandsCsvIsFitData) {
  const CommandRun made = RunMorvel({"migration", Example("binding_model.json"), "--format", "csv",
                                     "--output", "traces.csv", "--quiet", "--no-warnings"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string csv = ReadFile(Run("traces.csv"));
  ASSERT_EQ(csv.rfind("time (min),A (µM),B (µM),C (µM)\n", 0), 0u) << csv.substr(0, 80);
  // The raw string uses the delimiter x because its text contains )" after "(µM", which would end
  // a plain raw string there; the column "C (µM)" weighs component C by 1.
  const auto fitFile = [&](const std::string& data) {
    return R"({"experiments": [{"model": ")" + Example("binding_model.json") + R"(", "data": ")" +
           data + R"x(", "signals": {"C (µM)": {"C": 1}}}], "free": {"kon": 4}})x";
  };
  WriteFile(Run("fit.json"), fitFile("traces.csv"));
  const CommandRun fitted =
      RunMorvel({"fit", "fit.json", "--format", "json", "--quiet", "--no-warnings"});
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  // Fitting the command's own traces gives kon 5 within 1e-6.
  EXPECT_NEAR(json::parse(fitted.out)["parameters"]["kon"]["value"].get<double>(), 5, 1e-6);

  // Times in hours are read in the model's minutes; times in centimetres are refused.
  WriteFile(Run("hours.csv"), "time (h),C (µM)\n0,0\n0.05,0.1\n");
  // 0.05 h is 3 min, inside a run that ends at 6 min.
  WriteFile(Run("fit_hours.json"), fitFile("hours.csv"));
  const CommandRun hours =
      RunMorvel({"fit", "fit_hours.json", "--format", "json", "--quiet", "--no-warnings"});
  EXPECT_EQ(hours.status, 0) << hours.err;
  // 0.2 h is 12 min, past the run's end at 6, and the message gives the time in minutes.
  WriteFile(Run("late.csv"), "time (h),C (µM)\n0,0\n0.2,0.1\n");
  WriteFile(Run("fit_late.json"), fitFile("late.csv"));
  const CommandRun late = RunMorvel({"fit", "fit_late.json"});
  EXPECT_EQ(late.status, 1);
  EXPECT_NE(late.err.find("late.csv: time 12 lies outside the run, which ends at 6"),
            std::string::npos)
      << late.err;
  // The time column's unit is a length, so it cannot be turned into minutes.
  WriteFile(Run("lengths.csv"), "time (cm),C (µM)\n0,0\n0.05,0.1\n");
  WriteFile(Run("fit_lengths.json"), fitFile("lengths.csv"));
  const CommandRun lengths = RunMorvel({"fit", "fit_lengths.json"});
  EXPECT_EQ(lengths.status, 1);
  EXPECT_NE(lengths.err.find("lengths.csv: the times are in \"cm\", the model's time unit is "
                             "\"min\": cm cannot be converted to min"),
            std::string::npos)
      << lengths.err;
}

// --profile writes each end beside the Wald interval, null where a bound cuts the profile;
// --contour draws the grid's regions; its mistakes are refused before the fit.
TEST_F(CommandTest, FitProfileAndContour) {
  // The example's model at 151 steps instead of 601: a contour is 441 fits, and the test runs
  // under the sanitizers too.
  std::string model = ReadFile(Example("binding_model.json"));
  // Same 12-character swap as above, 601 steps to 151.
  model.replace(model.find("\"steps\": 601"), 12, "\"steps\": 151");
  WriteFile(Run("model.json"), model);
  // koff's min of 0.49 lies above its unbounded optimum, so the fit ends on that bound.
  const std::string free =
      R"("free": {"kon": {"start": 1, "min": 0}, "koff": {"start": 0.6, "min": 0.49}})";
  WriteFile(Run("fit.json"),
            R"({"experiments": [{"model": "model.json", "data": ")" +
                Example("binding_measured.csv") +
                R"(", "signals": {"uv": {"A": 1.0, "C": 0.7}, "fluorescence": {"C": 1.0}}}], )" +
                free + "}");
  const CommandRun run =
      RunMorvel({"fit", "fit.json", "--profile", "--contour", "kon,koff", "--plot",
                 Run("contour.png").string(), "--format", "json", "--quiet", "--no-warnings"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json result = json::parse(run.out);
  const json& kon = result["parameters"]["kon"];
  EXPECT_LT(kon["profileInterval95"][0].get<double>(), kon["value"].get<double>());
  EXPECT_GT(kon["profileInterval95"][1].get<double>(), kon["value"].get<double>());
  // koff sits on its bound min = 0.49, above its unbounded optimum (0.486).
  const json& koff = result["parameters"]["koff"];
  EXPECT_EQ(koff["value"].get<double>(), 0.49);
  EXPECT_TRUE(koff["profileInterval95"][0].is_null());
  EXPECT_GT(koff["profileInterval95"][1].get<double>(), 0.49);
  // The null lower end comes with its reason, which names the bound that cuts the profile.
  EXPECT_EQ(result["profileLikelihood"]["absentBecause"]["koff"]["lower"],
            "the profile stays below the threshold up to the bound min = 0.49");
  const json& contour = result["contour"];
  EXPECT_EQ(contour["names"], json({"kon", "koff"}));
  // 21 rows of cost: the grid is 21 by 21, the 441 fits.
  EXPECT_EQ(contour["cost"].size(), 21u);
  // The koff axis begins at koff's bound, 0.49.
  EXPECT_EQ(contour["secondValues"][0], 0.49);
  EXPECT_LT(contour["cost68"].get<double>(), contour["cost95"].get<double>());
  EXPECT_GT(fs::file_size(Run("contour.png")), 0u);

  // Each faulty --contour value is refused with status 1, and the plot file is never created.
  for (const auto& [contourOption, message] :
       {std::pair{"kon,kon", "--contour kon,kon: give two different parameters"},
        std::pair{"kon,kd", "--contour kon,kd: \"kd\" is not a free parameter of the fit"},
        std::pair{"kon", "--contour kon: give two free parameters, as P1,P2"}}) {
    const CommandRun refused = RunMorvel(
        {"fit", "fit.json", "--contour", contourOption, "--plot", Run("refused.png").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, std::string("morvel: ") + message + "\n");
    EXPECT_FALSE(fs::exists(Run("refused.png")));
  }
  // --contour without --plot is refused, because the contour has no file to be drawn into.
  const CommandRun unplotted = RunMorvel({"fit", "fit.json", "--contour", "kon,koff"});
  EXPECT_EQ(unplotted.err, "morvel: --contour kon,koff draws into the file of --plot: give one\n");
}

}  // namespace
}  // namespace morvel
