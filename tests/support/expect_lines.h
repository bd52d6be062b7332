// Driving veltrana as a user does: type a command, wait for the line that
// answers it. A line that never comes fails the test with the whole output.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/driven_process.h"

// Waits for a line holding `expected` among the lines after the first
// `from`; gives its index (`from` when it never came).
inline std::size_t expectLine(DrivenProcess& app, std::string_view expected, std::size_t from,
                              std::string_view after = "the start") {
    std::optional<std::size_t> at = app.waitFor(expected, from);
    if (!at) {
        std::string all;
        for (const std::string& l : app.lines())
            all += "  | " + l + "\n";
        ADD_FAILURE() << "no \"" << expected << "\" after \"" << after << "\"; output:\n" << all;
    }
    return at.value_or(from);
}

// Sends a command and waits for a line holding `expected` after it.
inline std::size_t command(DrivenProcess& app, std::string_view line, std::string_view expected) {
    std::size_t from = app.lineCount();
    app.send(line);
    return expectLine(app, expected, from, line);
}
