// A stored vector's JSON text ("[0.0123,-0.5,...]") read into numbers.
#pragma once

#include <QByteArrayView>

#include <optional>
#include <vector>

namespace semantic {

// The numbers of a JSON array of numbers, each the double that JSON.parse
// gives for its text; a null element is 0, as the page's arithmetic takes
// it. None for any other text.
std::optional<std::vector<double>> parseVector(QByteArrayView text);

} // namespace semantic
