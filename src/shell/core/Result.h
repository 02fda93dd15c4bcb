// A value or the message text that says why there is none.
// The texts travel to the page unchanged, so they are written for the user.
#pragma once

#include <QString>
#include <expected>
#include <utility>

template <class T = void>
using Result = std::expected<T, QString>;

inline std::unexpected<QString> fail(QString message)
{
    return std::unexpected<QString>(std::move(message));
}
