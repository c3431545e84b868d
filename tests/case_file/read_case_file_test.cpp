// Case files as the library reads them: which simulation, what the parser's failures say, and
// the plain values that the exports would have read from the same host values.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "morvel/case_file.h"
#include "support/failure.h"
#include "support/files.h"

namespace morvel {
namespace {

constexpr const char* kPlugKeys =
    R"("lengths": [1, -0.5], "values": [1, 2], "diffusion": 0.5, "cells": 3, "layers": 2)";
constexpr const char* kMigrationKeys =
    R"("speeds": [1], "firstCoefficients": [], "secondCoefficients": [],
       "initialProfiles": [[0]], "inletSeries": [[0]], "firstTerms": [], "secondTerms": [],
       "runTime": 1, "trackLength": 1, "stepCount": 3)";

class ReadCaseFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& text) const {
    const std::string path = directory_ / "case.json";
    test::WriteFile(path, text);
    return path;
  }
  // The message of reading `text`, without the directory in front of the file name.
  std::string FailureOf(const std::string& text, std::optional<CaseKind> expected = {}) const {
    const std::string path = Write(text);
    std::string message = test::FailureOf([&] { ReadCaseFile(path, expected); });
    if (message.rfind(path, 0) == 0) message = "case.json" + message.substr(path.size());
    return message;
  }

 private:
  test::TemporaryDirectory directory_;
};

TEST_F(ReadCaseFileTest, KindComesFromTheKeyTheCallerOrTheKeys) {
  const std::string plugs = kPlugKeys;
  const std::string migration = kMigrationKeys;
  struct Case {
    std::string text;
    std::optional<CaseKind> expected;
    CaseKind kind;
  };
  const Case cases[] = {
      {"{" + plugs + "}", std::nullopt, CaseKind::kPlugTrain},
      {"{" + migration + "}", std::nullopt, CaseKind::kMigration},
      {"{" + plugs + R"(, "kind": "plugs"})", CaseKind::kPlugTrain, CaseKind::kPlugTrain},
      {"{" + migration + R"(, "kind": "migration"})", std::nullopt, CaseKind::kMigration},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadCaseFile(Write(c.text), c.expected).Kind(), c.kind) << c.text;
  }
  EXPECT_EQ(FailureOf("{" + plugs + R"(, "kind": "plugs"})", CaseKind::kMigration),
            "case.json: this is a plugs case; run it with 'morvel plugs'");
  EXPECT_EQ(FailureOf("{" + plugs + R"(, "kind": "plug"})"),
            "case.json: kind must be \"migration\" or \"plugs\"");
  EXPECT_EQ(FailureOf("{" + plugs + "}", CaseKind::kMigration),
            "case.json: this looks like a plugs case; run it with 'morvel plugs'");
  EXPECT_EQ(FailureOf("{" + plugs + R"(, "speeds": [1]})", CaseKind::kMigration),
            "case.json: unknown key \"cells\", \"diffusion\", \"layers\", \"lengths\", \"values\" "
            "in a migration case");
}

TEST_F(ReadCaseFileTest, InvalidJsonIsPlacedByLineAndColumn) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"{\"lengths\": [1,\n  2,,]}", "case.json:2:5: invalid JSON: unexpected ','"},
      {"{\"lengths\": [1,\n", "case.json:2:1: invalid JSON: unexpected end of input"},
      {"{\"a\": tru}", "case.json:1:10: invalid JSON: unexpected '}'"},
      {"{\"a\": \"\x01\"}", "case.json:1:8: invalid JSON: unexpected byte 0x01"},
      {"{\"a\": 1e400}", "case.json:1:11: invalid JSON: a number is too large for a double"},
      {"[1, 2]", "case.json: the case must be a JSON object"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureOf(c.text), c.message) << c.text;
}

// Last one wins is what a JSON parser does with a key given twice; a case file refuses it, and
// names both places, whatever the depth of the object, and also in a model.
TEST_F(ReadCaseFileTest, AKeyGivenTwiceInOneObjectIsRefusedWithBothPlaces) {
  const std::string plugs = kPlugKeys;
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"{" + plugs + ",\n  \"cells\": 4}",
       "case.json:2:3: key \"cells\" is given twice in one object (first at 1:60)"},
      {R"({"components": [{"name": "A", "speed": 1, "name": "B"}], "runTime": 6,
           "trackLength": 1, "steps": 3})",
       "case.json:1:43: key \"name\" is given twice in one object (first at 1:18)"},
      {R"({"components": [{"name": "A", "speed": 1}], "runTime": 6, "trackLength": 1,
           "steps": 3, "runTime": 1e-3})",
       "case.json:2:24: key \"runTime\" is given twice in one object (first at 1:45)"},
      // Escapes are read before keys are compared: "\u0061" is "a".
      {R"({"a": 1, "\u0061": 2})",
       "case.json:1:10: key \"a\" is given twice in one object (first at 1:2)"},
      {R"({"a\"b": 1, "a\"b": 2})",
       "case.json:1:13: key \"a\"b\" is given twice in one object (first at 1:2)"},
      {"{\"" + std::string(100, 'k') + "\": 1, \"" + std::string(100, 'k') + "\": 2}",
       "case.json:1:109: key \"" + std::string(40, 'k') +
           "...\" is given twice in one object (first at 1:2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureOf(c.text), c.message) << c.text;
  // One key in several objects is no repetition.
  const std::string model = R"({"components": [{"name": "A", "speed": 1}, {"name": "B",
      "speed": 0.5}], "runTime": 6, "trackLength": 1, "steps": 3})";
  EXPECT_EQ(ReadCaseFile(Write(model)).names, (std::vector<std::string>{"A", "B"}));
}

// A device, a pipe or a directory never ends or is no text: only regular files are read.
TEST(ReadCaseFile, RefusesWhatIsNotARegularFile) {
  test::TemporaryDirectory directory;
  const std::string pipe = directory / "pipe.json";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), pipe, directory.path().string()}) {
    EXPECT_EQ(test::FailureOf([&] { ReadCaseFile(path); }),
              path + ": the case file is not a regular file");
  }
}

TEST_F(ReadCaseFileTest, HostValuesAreReadAsTheExportsReadThem) {
  const CaseFile c = ReadCaseFile(Write(R"({
      "speeds": ["0.5", 1], "firstCoefficients": [2, true], "secondCoefficients": [0.25],
      "initialProfiles": [[1, 2], [3, "4"]], "inletSeries": [[0], [1]],
      "firstTerms": [[0, 1, 7], [1.6, 0, 9]], "secondTerms": [[1, 1, "0"]],
      "runTime": 2, "trackLength": 1.5, "stepCount": 4, "names": ["A", "B"]})"));
  const auto& m = std::get<MigrationCase>(c.simulation);
  EXPECT_EQ(m.speeds, (std::vector<double>{0.5, 1}));
  EXPECT_EQ(m.firstCoefficients, (std::vector<double>{2, -1}));
  EXPECT_EQ(m.secondCoefficients, (std::vector<double>{0.25}));
  EXPECT_EQ(m.initialProfiles, (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
  // Term rows keep the entries a term uses; integers are rounded as the host rounds them.
  EXPECT_EQ(m.firstTerms, (std::vector<std::vector<std::int32_t>>{{0, 1}, {2, 0}}));
  EXPECT_EQ(m.secondTerms, (std::vector<std::vector<std::int32_t>>{{1, 1, 0}}));
  EXPECT_EQ(m.stepCount, 4);
  EXPECT_EQ(c.names, (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace morvel
