// The morvel command on models that ask for the adaptive engine.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cli/command_fixture.h"
#include "support/files.h"

namespace morvel {
namespace {

using nlohmann::json;

// A small adaptive model: one dispersing Gaussian on 64 cells, so that the command runs fast.
constexpr const char* kDispersing = R"({
  "units": {"time": "s", "length": "mm", "concentration": "mM"},
  "solver": {"method": "adaptive", "tolerance": 1e-3, "cells": 64},
  "components": [{"name": "A", "speed": 1.0, "dispersion": 1e-3}],
  "initial": {"A": {"gaussian": {"center": 0.3, "width": 0.1, "height": 1.0}}},
  "trackLength": 1.0, "runTime": 1.0, "steps": 11
})";

// The profile times keep the order given, 0.5 then 0, and each profile has one value per cell, 64
// here. Traces hold one list per component and one entry per step, 11 here.
TEST_F(CommandTest, AnAdaptiveModelWritesItsTracesDiagnosticsAndProfiles) {
  WriteFile(Run("dispersing.json"), kDispersing);
  const CommandRun run = RunMorvel({"migration", "dispersing.json", "--profiles", "0.5,0"});
  // The status is checked first, with stderr in the message, so a failing run shows why before the
  // JSON parsing throws.
  ASSERT_EQ(run.status, 0) << run.err;
  const json result = json::parse(run.out);
  EXPECT_EQ(result.at("traces").size(), 1U);
  EXPECT_EQ(result.at("traces")[0].size(), 11U);
  const json& d = result.at("diagnostics");
  EXPECT_EQ(d.at("engine"), "adaptive");
  EXPECT_EQ(d.at("cells"), 64);
  // The cell width is trackLength over cells, 1.0 / 64.
  EXPECT_EQ(d.at("cellWidth"), 1.0 / 64);
  EXPECT_EQ(d.at("estimatedError"), "NaN");  // the cells are the model's: nothing compared
  EXPECT_GT(d.at("timeSteps").get<double>(), 0);
  const json& p = result.at("profiles");
  EXPECT_EQ(p.at("times"), json::parse("[0.5, 0]"));
  EXPECT_EQ(p.at("positions").size(), 64U);
  EXPECT_EQ(p.at("profiles").at("A").size(), 2U);
  EXPECT_EQ(p.at("profiles").at("A")[0].size(), 64U);

  // The summary names the engine and the cell count on its diagnostics line.
  const CommandRun summary = RunMorvel({"migration", "dispersing.json", "--summary"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  EXPECT_NE(summary.out.find("diagnostics: adaptive engine, 64 cells"), std::string::npos)
      << summary.out;

  // In CSV the traces go to stdout, with the model's units in the header. The profiles go to the
  // file named by --profiles-output, headed by position and the time of each profile.
  const CommandRun csv = RunMorvel({"migration", "dispersing.json", "--format", "csv",
                                    "--profiles", "0.5", "--profiles-output", "profiles.csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')), "time (s),A (mM)");
  const std::string profiles = ReadFile(Run("profiles.csv"));
  EXPECT_EQ(profiles.substr(0, profiles.find('\n')), "position (mm),A at t = 0.5 (mM)");
}

// The time tolerance a run used gives that run again, with its cells given: what the refinement
// chose (tighter than the model's), and the model's own when its cells are fixed.
TEST_F(CommandTest, AnAdaptiveRunsTimeToleranceWithItsCellsGivesTheSameRun) {
  // Without cells in the solver, the engine refines and reports the cells it tried. More than one
  // entry shows that a refinement happened, and its time tolerance comes out below the model's
  // 1e-3.
  json model = json::parse(kDispersing);
  model["solver"].erase("cells");
  WriteFile(Run("refined.json"), model.dump());
  const CommandRun refined = RunMorvel({"migration", "refined.json", "--format", "json"});
  ASSERT_EQ(refined.status, 0) << refined.err;
  const json first = json::parse(refined.out);
  const json& d = first.at("diagnostics");
  ASSERT_GT(d.at("cellsTried").size(), 1U);
  const double timeTolerance = d.at("timeTolerance").get<double>();
  EXPECT_LT(timeTolerance, 1e-3);

  // Feeding back the chosen cells and the reported time tolerance must reproduce the traces
  // exactly, compared as whole JSON values.
  model["solver"]["cells"] = d.at("cells");
  model["solver"]["tolerance"] = timeTolerance;
  WriteFile(Run("given.json"), model.dump());
  const CommandRun given = RunMorvel({"migration", "given.json", "--format", "json"});
  ASSERT_EQ(given.status, 0) << given.err;
  const json again = json::parse(given.out);
  EXPECT_EQ(again.at("traces"), first.at("traces"));
  EXPECT_EQ(again.at("diagnostics").at("timeTolerance").get<double>(), timeTolerance);
}

// The fixed engine's options are refused here, and so are CSV profiles without an output file, a
// time that does not parse, and a time outside [0, runTime]. Each refusal must exit with status 1,
// start stderr with its message, and print nothing on stdout.
TEST_F(CommandTest, AdaptiveModelsRefuseTheFixedEnginesOptions) {
  WriteFile(Run("dispersing.json"), kDispersing);
  struct Refusal {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Refusal refusals[] = {
      {{"--refine"}, "morvel: --refine belongs to the fixed engine"},
      {{"--diagnostics"}, "morvel: --diagnostics belongs to the fixed engine"},
      {{"--format", "csv", "--profiles", "1"},
       "morvel: --profiles with --format csv needs --profiles-output FILE"},
      {{"--profiles", "1,x"}, "morvel: --profiles: \"x\" is not a time"},
      {{"--profiles", "2"}, "morvel: dispersing.json: profile time 2 is not in [0, runTime = 1]"},
  };
  for (const Refusal& r : refusals) {
    // Each refusal's arguments are appended after the same subcommand and model file.
    std::vector<std::string> arguments = {"migration", "dispersing.json"};
    arguments.insert(arguments.end(), r.arguments.begin(), r.arguments.end());
    const CommandRun run = RunMorvel(arguments);
    EXPECT_EQ(run.status, 1) << r.message;
    EXPECT_EQ(run.err.rfind(r.message, 0), 0U) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace morvel
