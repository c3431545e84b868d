// The export table and the imports of Morvel.dll as the loader sees them.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "check.h"
#include "heap_arrays.h"
#include "morvel_dll.h"
#include "ole_values.h"

namespace wintest {
namespace {

// Walks from the DOS header's e_lfanew to the NT headers of the mapped image and returns one entry
// of its data directory, using the module handle as the image base.
const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int entry) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[entry];
}

// The image is mapped, so a relative virtual address is only an offset from the module base; an
// RVA of 0 points at the base itself.
template <class T>
const T* At(HMODULE module, DWORD rva) {
  return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(module) + rva);
}

// For each listed export, lookup by name and by ordinal must give the same address, so the name
// table, the name-ordinal table and the function table agree.
WIN_TEST(EveryExportIsFoundByNameAndByOrdinal) {
  for (const ExportInfo& info : kExports) {
    const Context context(info.name);
    const FARPROC byName = GetProcAddress(Library(), info.name);
    // MAKEINTRESOURCEA puts the ordinal in the low word of the pointer, which GetProcAddress takes
    // as an ordinal lookup instead of a name.
    const FARPROC byOrdinal = GetProcAddress(Library(), MAKEINTRESOURCEA(info.ordinal));
    CHECK(byName != nullptr);
    CHECK(byName == byOrdinal);
  }
  // Decorated and underscored forms do not exist.
  for (const char* name : {"_Plugs@52", "Plugs@52", "_Plugs", "forez@136", "plugs"}) {
    const Context context(name);
    CHECK(GetProcAddress(Library(), name) == nullptr);
  }
}

WIN_TEST(ExportDirectoryHoldsTheFourNamesAndNothingElse) {
  const IMAGE_DATA_DIRECTORY& entry = Directory(Library(), IMAGE_DIRECTORY_ENTRY_EXPORT);
  // CHECK returns whether it passed; without an export directory the reads below would start at
  // the image base, so the test stops here.
  if (!CHECK(entry.VirtualAddress != 0)) return;
  const auto& exports = *At<IMAGE_EXPORT_DIRECTORY>(Library(), entry.VirtualAddress);
  CHECK_EQ(std::string(At<char>(Library(), exports.Name)), std::string("Morvel.dll"));
  // With Base 1, public ordinals start at 1, and the name-ordinal table stores each ordinal minus
  // Base: an export with ordinal 3 is stored as index 2.
  CHECK_EQ(exports.Base, DWORD{1});
  CHECK_EQ(exports.NumberOfFunctions, DWORD{4});
  CHECK_EQ(exports.NumberOfNames, DWORD{4});
  // Names in byte order, as a binary search by the loader needs them.
  const std::vector<std::string> expected = {"Pforez", "Plugs", "PlugsPict", "forez"};
  const auto* names = At<DWORD>(Library(), exports.AddressOfNames);
  const auto* ordinals = At<WORD>(Library(), exports.AddressOfNameOrdinals);
  // Bounding by both counts keeps the loop inside expected even when the DLL names more exports
  // than listed; the count check above reports that case.
  for (DWORD i = 0; i < exports.NumberOfNames && i < expected.size(); ++i) {
    const std::string name = At<char>(Library(), names[i]);
    CHECK_EQ(name, expected[i]);
    for (const ExportInfo& info : kExports) {
      // ordinals[i] is an index into the function table, and adding Base turns it into the ordinal
      // a host passes to GetProcAddress.
      if (name == info.name) CHECK_EQ(ordinals[i] + exports.Base, DWORD{info.ordinal});
    }
  }
}

// libgcc and libstdc++ are linked in: a host machine has nothing but Windows itself.
WIN_TEST(ImportsOnlySystemLibraries) {
  // The import descriptors form an array closed by an all-zero entry, which the loop finds by its
  // Name RVA of 0.
  const IMAGE_DATA_DIRECTORY& entry = Directory(Library(), IMAGE_DIRECTORY_ENTRY_IMPORT);
  const std::vector<std::string> allowed = {"kernel32.dll", "msvcrt.dll", "oleaut32.dll"};
  for (const auto* import = At<IMAGE_IMPORT_DESCRIPTOR>(Library(), entry.VirtualAddress);
       import->Name != 0; ++import) {
    std::string name = At<char>(Library(), import->Name);
    // Import names keep whatever case the linker wrote, so they are lowered before comparison; the
    // unsigned char cast keeps tolower defined for bytes above 127.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Context context(name);
    CHECK(std::find(allowed.begin(), allowed.end(), name) != allowed.end());
  }
}

// Every export once, each call checking what its convention asks of the callee (see Call).
void CallEveryExport(std::uint32_t misalignment) {
  // The scratch directory is held for all four calls below, each run by Succeeds with the given
  // stack misalignment.
  const ScratchDirectory snapshots("stack_snapshots");
  // PlugsPict and Plugs take the same six arguments (result, lengths, values, a double and two
  // 32-bit integers); one plug of length 1 and value 1 is enough here.
  for (const Export id : {Export::kPlugsPict, Export::kPlugs}) {
    Value result;
    const Value lengths(DoubleVector({1}));
    const Value values(DoubleVector({1}));
    Arguments arguments;
    arguments.Add(&result.get()).Add(lengths.get()).Add(values.get()).Add(0.5);
    arguments.Add(std::int32_t{3}).Add(std::int32_t{2});
    CHECK(Succeeds(id, arguments, misalignment));
  }
  Value result;
  const Value speeds(DoubleVector({1}));
  const Value none(DoubleVector({}));
  const Value profiles(DoubleMatrix({{0, 1}}));
  const Value inlets(DoubleMatrix({{5}}));
  const Value firstTerms(IntegerTable({}, 2));
  const Value secondTerms(IntegerTable({}, 3));
  Arguments forez;
  // forez takes eleven arguments: the result, seven host arrays, two doubles and a step count; the
  // empty coefficient vectors go with term tables of zero rows, so no coefficient is read.
  forez.Add(&result.get()).Add(speeds.get()).Add(none.get()).Add(none.get());
  forez.Add(profiles.get()).Add(inlets.get()).Add(firstTerms.get()).Add(secondTerms.get());
  forez.Add(1.0).Add(1.0).Add(std::int32_t{3});
  CHECK(Succeeds(Export::kForez, forez, misalignment));

  // Pforez takes the same shapes as counted heap arrays, with null for each empty one; traces
  // starts null and receives the result array.
  double** traces = nullptr;
  double* heapSpeeds = HeapVector({1});
  double** heapProfiles = HeapMatrix({{0, 1}});
  double** heapInlets = HeapMatrix({{5}});
  Arguments pforez;
  pforez.Add(&traces).Add(heapSpeeds).Add(nullptr).Add(nullptr).Add(heapProfiles);
  pforez.Add(heapInlets).Add(nullptr).Add(nullptr).Add(1.0).Add(1.0).Add(std::int32_t{3});
  CHECK(Succeeds(Export::kPforez, pforez, misalignment));
  // Each heap array was built with a reference count of 1, so one Release gives it back; releasing
  // traces drops the reference the call handed out.
  Release(traces);
  Release(heapSpeeds);
  Release(heapProfiles);
  Release(heapInlets);
}

#ifdef _WIN64
// On x64 there is one calling convention and no argument block for the callee to remove, so a
// single aligned run checks the registers it must preserve.
WIN_TEST(EveryExportKeepsTheCalleeSavedRegisters) { CallEveryExport(0); }
#else
// Each export removes its 52 or 136 bytes, whatever the alignment of the stack it is called on
// (4 modulo 16 is what other compilers' hosts may give).
WIN_TEST(EveryExportRemovesItsArgumentBlockOnAMisalignedStack) {
  // Every residue a 4-byte-aligned stack pointer can have modulo 16 is tried, ending with the
  // aligned case.
  for (const std::uint32_t misalignment : {4u, 8u, 12u, 0u}) {
    const Context context("stack pointer at " + std::to_string(misalignment) + " modulo 16");
    CallEveryExport(misalignment);
  }
}
#endif

}  // namespace
}  // namespace wintest
