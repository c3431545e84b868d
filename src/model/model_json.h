// The model form of a case file, read from its JSON object.
#pragma once

#include <nlohmann/json.hpp>

#include "morvel/model.h"

namespace morvel {

// Whether a case object is in the model form rather than the export form.
bool IsModelForm(const nlohmann::json& object);

// Refuses unknown keys and values of the wrong type, with a morvel::Error naming the key.
Model ModelFromJson(const nlohmann::json& object);

}  // namespace morvel
