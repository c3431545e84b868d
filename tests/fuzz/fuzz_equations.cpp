// Reaction equations of any bytes, one per line: compiled into terms on known components or
// refused with a morvel::Error, and never a read outside the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "morvel/error.h"
#include "morvel/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  morvel::Model model;
  model.components = {{"A", 1.0}, {"B", 0.5}, {"C_2", 2.0}};
  model.trackLength = 1.0;
  model.runTime = 1.0;
  model.steps = 3;
  std::string_view text(reinterpret_cast<const char*>(bytes), size);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    morvel::ModelReaction reaction;
    reaction.equation = std::string(text.substr(0, end));
    if (reaction.equation.find("<=>") != std::string::npos) {
      reaction.forward = 1.0;
      reaction.reverse = 0.5;
    } else {
      reaction.rate = 1.0;
    }
    model.reactions.push_back(reaction);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  try {
    const morvel::MigrationCase c = morvel::CompileModel(model).migrationCase;
    for (const auto& term : c.firstTerms) {
      if (term.size() != 2 || term[0] < 0 || term[0] > 2 || term[1] < 0 || term[1] > 2)
        __builtin_trap();
    }
    for (const auto& term : c.secondTerms) {
      if (term.size() != 3) __builtin_trap();
      for (const std::int32_t component : term) {
        if (component < 0 || component > 2) __builtin_trap();
      }
    }
  } catch (const morvel::Error&) {
  }
  return 0;
}
