#pragma once
// The files the server reads at start (vars, map, config) are UTF-8 lines,
// with blank lines and lines starting with '#' skipped, and an error names
// the file and line at fault.

#include <QString>

#include <functional>
#include <optional>

// Hands every other line (without its line break, not trimmed) and its
// number, from 1, to `take`, up to the first error it returns. That error
// comes back as "PATH:LINE: error"; a file that cannot be read gives
// "cannot read PATH: why".
std::optional<QString> readLines(const QString &path,
                                 const std::function<std::optional<QString>(const QString &line, int number)> &take);
