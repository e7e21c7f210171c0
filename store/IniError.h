#pragma once
// What a write to an INI file throws: its text names the file and the reason.

#include <stdexcept>

class EIniFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
