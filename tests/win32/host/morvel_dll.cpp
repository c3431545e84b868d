/*
 * Loads Morvel.dll once and calls its exports by name, turning the structured exception by which
 * an export fails into a returned Failure. Call publishes a resume point taken with
 * __builtin_setjmp in resumeAfterFailure, then runs the export through NativeCall; CatchFailure, a
 * vectored handler, copies the exception record into raised and jumps back there. Both globals are
 * shared, so only one call may be in flight, and Call clears the pointer on either path so later
 * exceptions are passed on.
 */
#include "morvel_dll.h"

#include <cstdlib>

#include "check.h"
#include "native_call.h"

namespace wintest {
namespace {

// Where a failure raised by the DLL resumes: the DLL has destroyed everything of its own before
// raising, so the host can jump back over its frames. The jump restores the stack and nothing
// else: no unwinding, which neither convention's frames need.
using ResumePoint = void* [5];
// Null outside a call, so the handler ignores exceptions raised elsewhere.
ResumePoint* resumeAfterFailure = nullptr;
Failure raised;

LONG CALLBACK CatchFailure(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  if (resumeAfterFailure == nullptr || record.ExceptionCode != kFailureCode) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  raised.code = record.ExceptionCode;
  raised.flags = record.ExceptionFlags;
  raised.parameterCount = record.NumberParameters;
  // The message is copied into the std::string before the jump; without a parameter it is empty.
  raised.message = record.NumberParameters >= 1
                       ? reinterpret_cast<const char*>(record.ExceptionInformation[0])
                       : "";
  __builtin_longjmp(*resumeAfterFailure, 1);
}

}  // namespace

const ExportInfo& InfoOf(Export id) {
  for (const ExportInfo& info : kExports) {
    if (info.id == id) return info;
  }
  // An id that kExports does not list stops the process.
  std::abort();
}

HMODULE Library() {
  // The static local loads the library once; the handler is registered first (argument 1) so it
  // sees the failure before other handlers.
  static const HMODULE library = [] {
    const HMODULE loaded = LoadLibraryA("Morvel.dll");
    if (loaded == nullptr) {
      std::printf("cannot load Morvel.dll (error %lu)\n", GetLastError());
      std::exit(2);
    }
    AddVectoredExceptionHandler(1, CatchFailure);
    return loaded;
  }();
  return library;
}

std::optional<Failure> Call(Export id, const Arguments& arguments, std::uint32_t misalignment) {
  const ExportInfo& info = InfoOf(id);
  const FARPROC function = GetProcAddress(Library(), info.name);
  if (!CHECK(function != nullptr)) return Failure{0, 0, 0, "(not exported)"};
  // NativeCall is built before the resume point, so its storage stays alive across the jump and is
  // destroyed normally when Call returns.
  NativeCall call(info, arguments);
  ResumePoint resume;
  resumeAfterFailure = &resume;
  // Returns nonzero only when CatchFailure jumps back here.
  if (__builtin_setjmp(resume) != 0) {
    resumeAfterFailure = nullptr;
    return raised;
  }
  call.Run(function, misalignment);
  resumeAfterFailure = nullptr;
  return std::nullopt;
}

bool Succeeds(Export id, const Arguments& arguments, std::uint32_t misalignment) {
  const std::optional<Failure> failure = Call(id, arguments, misalignment);
  if (failure)
    Fail(__FILE__, __LINE__, std::string(InfoOf(id).name) + " failed: " + failure->message);
  return !failure;
}

std::string FailureMessage(Export id, const Arguments& arguments) {
  const std::optional<Failure> failure = Call(id, arguments);
  if (!failure) return "(no failure)";
  CHECK_EQ(failure->code, kFailureCode);
  // A failure must be noncontinuable and carry exactly one parameter, the message pointer.
  CHECK_EQ(failure->flags & EXCEPTION_NONCONTINUABLE, DWORD{EXCEPTION_NONCONTINUABLE});
  CHECK_EQ(failure->parameterCount, DWORD{1});
  return failure->message;
}

}  // namespace wintest
