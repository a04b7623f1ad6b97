#pragma once
// The numbers of a Select Graphic Rendition sequence ("1;38;5;244"), an
// empty one counting as 0, as terminals read them.

#include <sstream>
#include <string>
#include <vector>

inline std::vector<int> parameters_of(const std::string& list) {
  std::vector<int> numbers;
  std::istringstream in(list);
  std::string part;
  while (std::getline(in, part, ';')) numbers.push_back(part.empty() ? 0 : std::stoi(part));
  if (numbers.empty()) numbers.push_back(0);
  return numbers;
}
