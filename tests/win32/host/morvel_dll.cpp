#include "morvel_dll.h"

#include <csetjmp>
#include <cstdlib>

#include "check.h"

// CallOnMisalignedStack(function, arguments, bytes, misalignment): copies the argument block to
// a stack whose pointer is `misalignment` modulo 16 at the call, calls `function` and returns how
// many bytes of the stack the callee removed.
asm(R"(
    .text
    .globl _CallOnMisalignedStack
    .def _CallOnMisalignedStack; .scl 2; .type 32; .endef
_CallOnMisalignedStack:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ecx
    movl %esp, %eax
    subl %ecx, %eax
    subl $32, %eax
    andl $-16, %eax
    addl 20(%ebp), %eax
    movl %eax, %esp
    movl %esp, %edi
    movl 12(%ebp), %esi
    cld
    rep movsb
    movl %esp, %ebx
    call *8(%ebp)
    movl %esp, %eax
    subl %ebx, %eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

extern "C" std::uint32_t CallOnMisalignedStack(FARPROC function, const void* arguments,
                                               std::uint32_t bytes, std::uint32_t misalignment);

namespace wintest {
namespace {

// Where a failure raised by the DLL resumes: the DLL has destroyed everything of its own before
// raising, so the host can jump back over its frames.
std::jmp_buf* resumeAfterFailure = nullptr;
Failure raised;

LONG CALLBACK CatchFailure(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  if (resumeAfterFailure == nullptr || record.ExceptionCode != kFailureCode) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  raised.code = record.ExceptionCode;
  raised.flags = record.ExceptionFlags;
  raised.parameterCount = record.NumberParameters;
  raised.message = record.NumberParameters >= 1
                       ? reinterpret_cast<const char*>(record.ExceptionInformation[0])
                       : "";
  std::longjmp(*resumeAfterFailure, 1);
}

}  // namespace

const ExportInfo& InfoOf(Export id) {
  for (const ExportInfo& info : kExports) {
    if (info.id == id) return info;
  }
  std::abort();
}

HMODULE Library() {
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
  CHECK_EQ(arguments.size(), info.argumentBytes);
  const FARPROC function = GetProcAddress(Library(), info.name);
  if (!CHECK(function != nullptr)) return Failure{0, 0, 0, "(not exported)"};
  std::jmp_buf resume;
  resumeAfterFailure = &resume;
  if (setjmp(resume) != 0) {
    resumeAfterFailure = nullptr;
    return raised;
  }
  const std::uint32_t removed =
      CallOnMisalignedStack(function, arguments.data(), arguments.size(), misalignment);
  resumeAfterFailure = nullptr;
  CHECK_EQ(removed, info.argumentBytes);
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
  CHECK_EQ(failure->flags & EXCEPTION_NONCONTINUABLE, DWORD{EXCEPTION_NONCONTINUABLE});
  CHECK_EQ(failure->parameterCount, DWORD{1});
  return failure->message;
}

}  // namespace wintest
