// Windows x64: the first four arguments in RCX, RDX, R8 and R9 (and XMM0-XMM3 for reals), the
// rest on the stack above 32 bytes of home space; a value larger than 8 bytes travels as the
// address of the caller's copy. The callee keeps RBX, RBP, RDI, RSI, R12-R15 and XMM6-XMM15.
#include <cstring>
#include <string>

#include "check.h"
#include "native_call.h"

// CallKeepingRegisters(function, slots, count): calls `function` with `count` (at most 12)
// 8-byte argument slots, every callee-saved register set to a pattern of its own, and returns
// a bit for each register that came back changed, RBX highest, XMM15 lowest.
asm(R"(
    .text
    .globl CallKeepingRegisters
    .def CallKeepingRegisters; .scl 2; .type 32; .endef
    .seh_proc CallKeepingRegisters
CallKeepingRegisters:
    .irp reg, rbx, rbp, rdi, rsi, r12, r13, r14, r15
    pushq %\reg
    .seh_pushreg %\reg
    .endr
    # 96 bytes of outgoing arguments, then xmm6, xmm7, xmm8, xmm9, xmm10, xmm11, xmm12, xmm13, xmm14, xmm156-xmm6, xmm7, xmm8, xmm9, xmm10, xmm11, xmm12, xmm13, xmm14, xmm1515, then 8 to align the call to 16.
    subq $264, %rsp
    .seh_stackalloc 264
    .set at, 96
    .irp reg, xmm6, xmm7, xmm8, xmm9, xmm10, xmm11, xmm12, xmm13, xmm14, xmm15
    movdqa %\reg, at(%rsp)
    .seh_savexmm %\reg, at
    .set at, at + 16
    .endr
    .seh_endprologue
    movq %rcx, %r11
    movq %rdx, %r10
    # Slots 4 and up go to the stack above the 32 bytes of home space.
    movl $4, %eax
1:  cmpq %r8, %rax
    jae 2f
    movq (%r10,%rax,8), %r9
    movq %r9, (%rsp,%rax,8)
    incq %rax
    jmp 1b
2:  leaq calleeSavedPatterns(%rip), %rax
    .set at, 0
    .irp reg, rbx, rbp, rdi, rsi, r12, r13, r14, r15
    movq at(%rax), %\reg
    .set at, at + 8
    .endr
    .irp reg, xmm6, xmm7, xmm8, xmm9, xmm10, xmm11, xmm12, xmm13, xmm14, xmm15
    movdqu at(%rax), %\reg
    .set at, at + 16
    .endr
    # Slots 0 to 3 in both the integer and the floating-point registers, as for a variadic call.
    movq 0(%r10), %rcx
    movq 8(%r10), %rdx
    movq 16(%r10), %r8
    movq 24(%r10), %r9
    movq %rcx, %xmm0
    movq %rdx, %xmm1
    movq %r8, %xmm2
    movq %r9, %xmm3
    call *%r11
    leaq calleeSavedPatterns(%rip), %r10
    xorl %eax, %eax
    .set at, 0
    .irp reg, rbx, rbp, rdi, rsi, r12, r13, r14, r15
    shll $1, %eax
    cmpq at(%r10), %\reg
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    .set at, at + 8
    .endr
    .irp reg, xmm6, xmm7, xmm8, xmm9, xmm10, xmm11, xmm12, xmm13, xmm14, xmm15
    shll $1, %eax
    movdqu at(%r10), %xmm0
    pcmpeqb %\reg, %xmm0
    pmovmskb %xmm0, %edx
    cmpl $0xffff, %edx
    setne %dl
    movzbl %dl, %edx
    orl %edx, %eax
    .set at, at + 16
    .endr
    .set at, 96
    .irp reg, xmm6, xmm7, xmm8, xmm9, xmm10, xmm11, xmm12, xmm13, xmm14, xmm15
    movdqa at(%rsp), %\reg
    .set at, at + 16
    .endr
    addq $264, %rsp
    .irp reg, r15, r14, r13, r12, rsi, rdi, rbp, rbx
    popq %\reg
    .endr
    ret
    .seh_endproc

    .section .rdata,"dr"
    .p2align 4
# 8 bytes for each general register, then 16 for each xmm6, xmm7, xmm8, xmm9, xmm10, xmm11, xmm12, xmm13, xmm14, xmm15 register, no two alike.
calleeSavedPatterns:
    .set pattern, 0x6d6f7276656c0101
    .rept 28
    .quad pattern
    .set pattern, pattern + 0x0102030405060708
    .endr
)");

extern "C" std::uint32_t CallKeepingRegisters(FARPROC function, const std::uint64_t* slots,
                                              std::uint64_t count);

namespace wintest {
namespace {

constexpr const char* kCalleeSaved[] = {"RBX",   "RBP",   "RDI",   "RSI",   "R12",   "R13",
                                        "R14",   "R15",   "XMM6",  "XMM7",  "XMM8",  "XMM9",
                                        "XMM10", "XMM11", "XMM12", "XMM13", "XMM14", "XMM15"};
constexpr std::size_t kMaxSlots = 12;

}  // namespace

NativeCall::NativeCall(const ExportInfo& info, const Arguments& arguments) : info_(info) {
  CHECK_EQ(arguments.values().size(), std::size_t{info.argumentCount});
  copies_.reserve(arguments.values().size());
  for (const auto& value : arguments.values()) {
    std::vector<std::uint64_t> words((value.size() + 7) / 8);
    std::memcpy(words.data(), value.data(), value.size());
    if (value.size() <= 8) {
      words_.push_back(words[0]);
    } else {
      copies_.push_back(std::move(words));
      words_.push_back(reinterpret_cast<std::uintptr_t>(copies_.back().data()));
    }
  }
  if (!CHECK(words_.size() <= kMaxSlots)) words_.resize(kMaxSlots);
}

void NativeCall::Run(FARPROC function, std::uint32_t) {
  const std::uint32_t changed = CallKeepingRegisters(function, words_.data(), words_.size());
  const std::size_t count = std::size(kCalleeSaved);
  for (std::size_t i = 0; i < count; ++i) {
    if ((changed >> (count - 1 - i)) & 1) {
      Fail(__FILE__, __LINE__, std::string(info_.name) + " changed " + kCalleeSaved[i]);
    }
  }
}

}  // namespace wintest
