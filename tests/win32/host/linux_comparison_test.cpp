// Morvel.dll computes every comparison case to the same bits as the Linux library, whose records
// the build wrote into linux_reference.txt beside the test host's working directory.
#include <fstream>
#include <map>
#include <string>

#include "../comparison_cases.h"
#include "check.h"
#include "heap_arrays.h"
#include "morvel_dll.h"
#include "ole_values.h"

namespace wintest {
namespace {

using morvel::comparison::MigrationCase;
using morvel::comparison::Outcome;
using morvel::comparison::PlugTrainCase;

// The library that ComputeRecords runs the cases through: each method turns one case into the
// arguments of a Morvel.dll export and returns an Outcome that holds either the failure message
// and no arrays, or the named arrays that the call produced.
struct DllLibrary {
  Outcome Plugs(const PlugTrainCase& c) { return PlugTrain(Export::kPlugs, c); }
  Outcome PlugsPict(const PlugTrainCase& c) { return PlugTrain(Export::kPlugsPict, c); }

  Outcome Forez(const MigrationCase& c) {
    // Value objects own the VARIANTs and clear them when Forez returns, after ReadResult has
    // copied the result into a Matrix. The export takes the result by address, so the DLL can fill
    // it.
    Value result;
    const Value speeds(DoubleVector(c.speeds));
    const Value first(DoubleVector(c.firstCoefficients));
    const Value second(DoubleVector(c.secondCoefficients));
    const Value profiles(DoubleMatrix(morvel::comparison::Padded(c.initialProfiles)));
    const Value inlets(DoubleMatrix(morvel::comparison::Padded(c.inletSeries)));
    // The first term table is passed with 2 columns and the second with 3, so each row is read for
    // that many entries.
    const Value firstTerms(IntegerTable(c.firstTerms, 2));
    const Value secondTerms(IntegerTable(c.secondTerms, 3));
    Arguments arguments;
    arguments.Add(&result.get()).Add(speeds.get()).Add(first.get()).Add(second.get());
    arguments.Add(profiles.get()).Add(inlets.get()).Add(firstTerms.get()).Add(secondTerms.get());
    // Eleven arguments in the export's order; NativeCall checks the count or the 32-bit block size
    // against kExports, so adding or reordering arguments must keep to the entry for forez.
    arguments.Add(c.runTime).Add(c.trackLength).Add(c.stepCount);
    // A failure has already jumped back out of the DLL, so only its message is kept.
    if (auto failure = Call(Export::kForez, arguments)) return {failure->message, {}};
    return {{}, {{"result", ReadResult(result.get())}}};
  }

  Outcome Pforez(const MigrationCase& c) {
    // traces starts empty; the export sizes and allocates it on the process heap for the caller.
    double** traces = nullptr;
    double* speeds = HeapVector(c.speeds);
    double* first = HeapVector(c.firstCoefficients);
    double* second = HeapVector(c.secondCoefficients);
    double** profiles = HeapMatrix(c.initialProfiles);
    double** inlets = HeapMatrix(c.inletSeries);
    std::int32_t** firstTerms = HeapIntegerMatrix(c.firstTerms);
    std::int32_t** secondTerms = HeapIntegerMatrix(c.secondTerms);
    Arguments arguments;
    arguments.Add(&traces).Add(speeds).Add(first).Add(second).Add(profiles).Add(inlets);
    arguments.Add(firstTerms).Add(secondTerms).Add(c.runTime).Add(c.trackLength).Add(c.stepCount);
    Outcome outcome;
    if (auto failure = Call(Export::kPforez, arguments)) {
      outcome.failure = failure->message;
    } else {
      // Besides traces, the arrays that Pforez changes in place are recorded; profiles and term
      // tables are passed but not read back.
      outcome.arrays = {{"traces", Read(traces)},
                        {"speeds", {Read(speeds)}},
                        {"firstCoefficients", {Read(first)}},
                        {"secondCoefficients", {Read(second)}},
                        {"inletSeries", Read(inlets)}};
    }
    // Released on both paths: after a failure the export has given back every reference it took,
    // so each array is still held once by this method.
    Release(traces);
    Release(speeds);
    Release(first);
    Release(second);
    Release(profiles);
    Release(inlets);
    Release(firstTerms);
    Release(secondTerms);
    return outcome;
  }

  // Plugs and PlugsPict take the same six arguments and differ only in the export called.
  static Outcome PlugTrain(Export id, const PlugTrainCase& c) {
    Value result;
    const Value lengths(DoubleVector(c.lengths));
    const Value values(DoubleVector(c.values));
    Arguments arguments;
    arguments.Add(&result.get()).Add(lengths.get()).Add(values.get());
    arguments.Add(c.diffusion).Add(c.cells).Add(c.layers);
    if (auto failure = Call(id, arguments)) return {failure->message, {}};
    return {{}, {{"result", ReadResult(result.get())}}};
  }
};

// The key is the text before the first space, the payload the rest; for "a 1 2" this gives {"a",
// "1 2"}, and a line with no space is all key with an empty payload.
std::pair<std::string, std::string> Split(const std::string& record) {
  const std::size_t space = record.find(' ');
  return {record.substr(0, space), space == std::string::npos ? "" : record.substr(space + 1)};
}

// Keeps a mismatch message readable: 500 characters become the first 400 plus "...".
std::string Shortened(const std::string& text) {
  return text.size() > 400 ? text.substr(0, 400) + "..." : text;
}

WIN_TEST(EveryCaseMatchesTheLinuxLibraryBitForBit) {
  std::map<std::string, std::string> reference;
  std::ifstream in("linux_reference.txt");
  // Without the reference file the test fails once and compares nothing.
  if (!CHECK(in.good())) return;
  // map::insert keeps the first record of a duplicated key.
  for (std::string line; std::getline(in, line);) reference.insert(Split(line));

  std::vector<std::string> records;
  {
    // The scratch directory lives only while the records are computed, and ends before the
    // comparison.
    const ScratchDirectory snapshots("comparison_snapshots");
    DllLibrary library;
    records = morvel::comparison::ComputeRecords(library);
  }

  for (const std::string& record : records) {
    const auto [key, payload] = Split(record);
    const Context context(key);
    const auto found = reference.find(key);
    // A Windows record with no Linux counterpart fails and is skipped.
    if (!CHECK(found != reference.end())) continue;
    if (found->second != payload) {
      Fail(__FILE__, __LINE__,
           "Windows: " + Shortened(payload) + "\n  Linux:   " + Shortened(found->second));
    }
    // Erasing each matched key leaves only the Linux-only records for the loop below; a key that
    // Windows produces twice then fails as missing.
    reference.erase(found);
  }
  for (const auto& [key, payload] : reference) Fail(__FILE__, __LINE__, "only on Linux: " + key);
}

}  // namespace
}  // namespace wintest
