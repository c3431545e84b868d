// 32-bit stdcall: the arguments lie on the stack, the first at the lowest address, and the
// export removes them.
#include <cstring>

#include "check.h"
#include "native_call.h"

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

NativeCall::NativeCall(const ExportInfo& info, const Arguments& arguments) : info_(info) {
  std::vector<unsigned char> block;
  for (const auto& value : arguments.values()) {
    block.insert(block.end(), value.begin(), value.end());
  }
  CHECK_EQ(block.size(), std::size_t{info.stdcallBytes});
  words_.resize((block.size() + 7) / 8);
  std::memcpy(words_.data(), block.data(), block.size());
}

void NativeCall::Run(FARPROC function, std::uint32_t misalignment) {
  const std::uint32_t removed =
      CallOnMisalignedStack(function, words_.data(), info_.stdcallBytes, misalignment);
  CHECK_EQ(removed, info_.stdcallBytes);
}

}  // namespace wintest
