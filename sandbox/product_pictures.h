#pragma once

#include <string>

namespace tarvo::sandbox {

// A square PNG picture of a product: the category's pictogram on its colour, with the product
// name when a Qt GUI application exists (fonts need one). Thread-safe.
std::string productPicturePng(const std::string& name, const std::string& pictogram,
                              const std::string& colour);

}  // namespace tarvo::sandbox
