/*
 * Reads the text in one forward pass with a single cursor, checking it against the end before
 * looking at a character. Text that does not fit ends the pass with no result, so a caller never
 * receives part of a vector.
 */
#include "VectorText.h"

#include <charconv>

namespace semantic {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::optional<std::vector<double>> parseVector(QByteArrayView text)
{
    const char *at = text.data();
    const char *end = at + text.size();
    const auto skipBlanks = [&at, end] {
        while (at < end && isBlank(*at))
            ++at;
    };
    skipBlanks();
    if (at == end || *at != '[')
        return std::nullopt;
    ++at;
    // An element takes at least two characters with its comma or bracket, so half the length is
    // always enough: "[1,2]" has 5 characters, and room for 2 is reserved.
    std::vector<double> values;
    // The stored vectors are of one size; reserving it spares the regrowth.
    values.reserve(std::size_t(text.size() / 2));
    skipBlanks();
    if (at < end && *at == ']') {
        ++at;
    } else {
        for (;;) {
            skipBlanks();
            if (end - at >= 4 && QByteArrayView(at, 4) == "null") {
                values.push_back(0);
                at += 4;
            } else {
                // JSON's numbers only: from_chars alone would also take "inf" and "nan".
                if (at == end || !(*at == '-' || (*at >= '0' && *at <= '9')))
                    return std::nullopt;
                double value = 0;
                const auto [next, error] = std::from_chars(at, end, value);
                if (error != std::errc())
                    return std::nullopt;
                values.push_back(value);
                at = next;
            }
            skipBlanks();
            if (at < end && *at == ',') {
                ++at;
                // Back to the top, where an element must follow: "[1,]" is therefore refused,
                // while "[]" was accepted above as an empty vector.
                continue;
            }
            if (at < end && *at == ']') {
                ++at;
                break;
            }
            return std::nullopt;
        }
    }
    skipBlanks();
    if (at != end)
        return std::nullopt;
    return values;
}

} // namespace semantic
