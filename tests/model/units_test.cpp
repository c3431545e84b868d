// Numbers written with units: converted into the model's units so that the model runs exactly
// as the one with the converted numbers written in, refused naming both units when they measure
// different things; and measured times in another unit than the model's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "morvel/fit.h"
#include "morvel/model.h"

namespace morvel {
namespace {

// A binding model in s, cm and nM; `values` replaces the numbers named by their keys.
std::string UnitsModelText(
    const std::map<std::string, std::string>& values,
    const std::string& units = R"({"time": "s", "length": "cm", "concentration": "nM"})") {
  std::map<std::string, std::string> v = {
      {"vA", "0.05"},    {"forward", "2e-4"}, {"reverse", "0.05"}, {"rate", "0.01"},
      {"center", "0.2"}, {"height", "1.5"},   {"from", "60"},      {"track", "1.2"},
      {"run", "120"},    {"more", ""},        {"dispersion", ""}};
  for (const auto& [key, value] : values) v[key] = value;
  return R"({"units": )" + units + R"(,
    "components": [{"name": "A", "speed": )" +
         v["vA"] + v["dispersion"] +
         R"(}, {"name": "B", "speed": 0.02}, {"name": "C", "speed": 0.03}],
    "reactions": [{"equation": "A + B <=> C", "forward": )" +
         v["forward"] + R"(, "reverse": )" + v["reverse"] +
         R"(}, {"equation": "C -> B", "rate": )" + v["rate"] +
         R"(}],
    "initial": {"A": {"gaussian": {"center": )" +
         v["center"] + R"(, "width": 0.05, "height": )" + v["height"] + R"(}}},
    "inlet": {"B": {"plug": {"from": )" +
         v["from"] +
         R"(, "to": 90, "value": 2}}},
    "trackLength": )" +
         v["track"] + R"(, "runTime": )" + v["run"] + R"(, "steps": 101)" + v["more"] + "}";
}

std::string Quantity(const std::string& text) { return "\"" + text + "\""; }

struct ConversionCase {
  const char* key;
  const char* quantity;
  const char* converted;  // in the model's units, as a JSON number
};

class Quantities : public testing::TestWithParam<ConversionCase> {};

// The same case bit for bit, from the quantity and from its value in the model's units.
TEST_P(Quantities, RunAsTheConvertedNumbersWrittenIn) {
  const ConversionCase& c = GetParam();
  const CompiledModel a = CompileModel(ParseModel(UnitsModelText({{c.key, Quantity(c.quantity)}})));
  const CompiledModel b = CompileModel(ParseModel(UnitsModelText({{c.key, c.converted}})));
  const MigrationCase& x = a.migrationCase;
  const MigrationCase& y = b.migrationCase;
  EXPECT_EQ(x.speeds, y.speeds);
  EXPECT_EQ(x.firstCoefficients, y.firstCoefficients);
  EXPECT_EQ(x.secondCoefficients, y.secondCoefficients);
  EXPECT_EQ(x.initialProfiles, y.initialProfiles);
  EXPECT_EQ(x.inletSeries, y.inletSeries);
  EXPECT_EQ(x.runTime, y.runTime);
  EXPECT_EQ(x.trackLength, y.trackLength);
}

const ConversionCase kConversionCases[] = {
    {"vA", "0.5 mm/s", "0.05"},
    {"vA", "3 cm/min", "0.05"},
    {"vA", "180 cm/h", "0.05"},
    {"vA", "0.05 cm/s", "0.05"},
    {"vA", "5e-4 m/s", "0.05"},
    {"forward", "2e5 1/(M s)", "2e-4"},
    {"forward", "2e5 L/(mol*s)", "2e-4"},
    {"forward", "0.2 1/(uM s)", "2e-4"},
    {"forward", "0.2 1/(µM s)", "2e-4"},
    {"forward", "1.2e7 1/(M min)", "2e-4"},
    {"reverse", "3 1/min", "0.05"},
    {"reverse", "180 h-1", "0.05"},
    {"rate", "0.6 min-1", "0.01"},
    {"center", "2 mm", "0.2"},
    {"height", "1.5e-3 uM", "1.5"},
    {"height", "1.5 nmol/L", "1.5"},
    {"from", "1 min", "60"},
    {"track", "12 mm", "1.2"},
    {"run", "2 min", "120"},
    {"run", "120 second", "120"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Quantities, testing::ValuesIn(kConversionCases));

// Dispersion is taken by the adaptive engine only.
TEST(Quantities, DispersionIsALengthSquaredPerTime) {
  const std::string adaptive = R"(, "solver": {"method": "adaptive"})";
  const CompiledModel model = CompileModel(
      ParseModel(UnitsModelText({{"more", adaptive}, {"dispersion", R"(, "dispersion": "1 mm^2/s")"}})));
  EXPECT_EQ(model.dispersions[0], 0.01);
  // The shapes the adaptive engine samples itself carry converted numbers too.
  const CompiledModel centred =
      CompileModel(ParseModel(UnitsModelText({{"more", adaptive}, {"center", "\"2 mm\""}})));
  EXPECT_EQ(std::get<GaussianShape>(centred.initialShapes[0]).center.value, 0.2);
  EXPECT_TRUE(std::get<GaussianShape>(centred.initialShapes[0]).center.unit.empty());
}

struct UnitRefusalCase {
  const char* fault;
  std::string text;
  std::string message;
};

void PrintTo(const UnitRefusalCase& c, std::ostream* os) { *os << c.fault; }

class QuantityRefusal : public testing::TestWithParam<UnitRefusalCase> {};

TEST_P(QuantityRefusal, NamesTheNumberAndTheUnits) {
  std::string message = "accepted";
  try {
    CompileModel(ParseModel(GetParam().text));
  } catch (const Error& e) {
    message = e.what();
  }
  EXPECT_EQ(message, GetParam().message);
}

const UnitRefusalCase kRefusalCases[] = {
    {"wrong dimension", UnitsModelText({{"vA", R"m("0.5 mm")m"}}),
     R"m(components[0].speed "0.5 mm": mm cannot be converted to cm/s)m"},
    {"first-order constant of a second-order direction", UnitsModelText({{"forward", R"m("2 1/s")m"}}),
     R"m(reactions[0].forward "2 1/s": 1/s cannot be converted to 1/(nM s))m"},
    {"second-order constant of a first-order direction",
     UnitsModelText({{"reverse", R"m("2 1/(M s)")m"}}),
     R"m(reactions[0].reverse "2 1/(M s)": 1/(M s) cannot be converted to 1/s)m"},
    {"unknown unit", UnitsModelText({{"vA", R"m("0.5 furlongz/s")m"}}),
     R"m(components[0].speed "0.5 furlongz/s": unknown unit "furlongz")m"},
    {"unit that does not read", UnitsModelText({{"vA", R"m("0.5 cm//s")m"}}),
     R"m(components[0].speed "0.5 cm//s": "cm//s" is not a unit UDUNITS-2 can read)m"},
    {"no space", UnitsModelText({{"vA", R"m("0.5cm/s")m"}}),
     R"m(components[0]: "speed": "0.5cm/s" is neither a number with a unit (the number, a space and the unit: "0.5 cm/s") nor a parameter name)m"},
    {"a number as text", UnitsModelText({{"track", R"m("1.2")m"}}),
     R"m("trackLength": "1.2" is neither a number with a unit (the number, a space and the unit: "0.5 cm/s") nor a parameter name)m"},
    {"no units declared", UnitsModelText({{"track", R"m("12 mm")m"}}, "{}"),
     R"m(trackLength "12 mm": the model declares no length unit ("units": {"length": ...}), which a number with a unit is converted into)m"},
    {"a model's time unit that is not a time",
     UnitsModelText({{"run", R"m("2 min")m"}}, R"m({"time": "cm", "length": "cm"})m"),
     R"m(units.time "cm" is not a unit of time)m"},
    {"a model's unit that does not read",
     UnitsModelText({{"forward", R"m("2e5 1/(M s)")m"}},
               R"m({"time": "s", "length": "cm", "concentration": "AU"})m"),
     R"m(units.concentration "AU": unknown unit "AU" (the model's units are read when a number is written with a unit))m"},
    {"scales with different zeros",
     UnitsModelText({{"height", R"m("20 degC")m"}},
               R"m({"time": "s", "length": "cm", "concentration": "K"})m"),
     R"m(initial.A.gaussian.height "20 degC": degC cannot be converted to K by a factor (their scales have different zeros))m"},
    {"a unit in parameters",
     UnitsModelText({{"forward", R"m("kon")m"}, {"more", R"m(, "parameters": {"kon": "2 1/s"})m"}}),
     R"m(parameters: "kon" must be a number, in the model's units (write a unit where a number is used, not in "parameters"))m"},
};
INSTANTIATE_TEST_SUITE_P(Cases, QuantityRefusal, testing::ValuesIn(kRefusalCases));

// The units database is read once per process, so a test of its absence runs in a process of
// its own.
TEST(QuantitiesDeathTest, AMissingUnitsDatabaseIsNamed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("UDUNITS2_XML_PATH", "/nonexistent/udunits2.xml", 1);
        try {
          CompileModel(ParseModel(UnitsModelText({{"vA", R"("3 cm/min")"}})));
        } catch (const Error& e) {
          std::fputs(e.what(), stderr);
          std::exit(1);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      R"(^the units database of UDUNITS-2 could not be read \(/nonexistent/udunits2\.xml\): )"
      R"(set UDUNITS2_XML_PATH to its udunits2\.xml$)");
}

// Units are labels until a number has a unit of its own: models of any labels still run.
TEST(Quantities, PlainNumbersNeedNoReadableUnits) {
  EXPECT_NO_THROW(CompileModel(ParseModel(
      UnitsModelText({}, R"({"time": "frames", "length": "lanes", "concentration": "AU"})"))));
}

// UDUNITS-2 keeps its parser's state in globals: models with units compile from many threads
// at once, as a pool of runs does, to the same case.
TEST(Quantities, CompileFromManyThreadsAtOnce) {
  const Model model = ParseModel(UnitsModelText(
      {{"vA", R"("3 cm/min")"}, {"forward", R"m("2e5 1/(M s)")m"}, {"run", R"("2 min")"}}));
  const MigrationCase expected = CompileModel(model).migrationCase;
  std::vector<std::thread> threads;
  std::vector<int> same(4, 0);
  for (std::size_t t = 0; t < same.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const MigrationCase c = CompileModel(model).migrationCase;
        same[t] +=
            c.speeds == expected.speeds && c.secondCoefficients == expected.secondCoefficients ? 1
                                                                                               : 0;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(same, std::vector<int>(4, 50));
}

// The command writes "time (min)"; a model in seconds reads those times in seconds.
TEST(MeasuredTimes, AreConvertedIntoTheModelsTimeUnit) {
  const std::string fit = R"({"experiments": [{"model": "model.json", "data": "data.csv",
      "signals": {"uv": {"A": 1}}}], "free": {"kon": {"start": 1e-4}}})";
  const auto read = [&](const std::string& units, const std::string& header) {
    const FitFiles files = {
        {"model.json",
         UnitsModelText({{"forward", R"("kon")"}, {"more", R"(, "parameters": {"kon": 2e-4})"}}, units)},
        {"data.csv", header + ",uv\n0.5,1\n1.5,2\n"}};
    return ParseFitFile(fit, "fit.json", files).experiments.at(0).data;
  };
  const std::string seconds = R"({"time": "s", "length": "cm", "concentration": "nM"})";
  const MeasuredData converted = read(seconds, "time (min)");
  EXPECT_EQ(converted.times, (std::vector<double>{30, 90}));
  EXPECT_EQ(converted.timeUnit, "s");
  EXPECT_EQ(read(seconds, "time (s)").times, (std::vector<double>{0.5, 1.5}));
  const std::string minutes = R"({"time": "min", "length": "cm", "concentration": "nM"})";
  EXPECT_EQ(read(minutes, "time (s)").times, (std::vector<double>{0.5 / 60, 1.5 / 60}));
  try {
    read(seconds, "time (cm)");
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 R"(data.csv: the times are in "cm", the model's time unit is "s": cm cannot be )"
                 "converted to s");
  }
}

}  // namespace
}  // namespace morvel
