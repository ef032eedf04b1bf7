// Lists of text fields as one line and back: how a child process of the checker hands what it
// found to its parent. A field may hold any byte, a list of fields among them.
#pragma once

#include <string>
#include <vector>

namespace tessera::hostkit {

// Each field escaped (backslash, tab, line feed, carriage return) and ended by a tab: the line
// holds no line feed, and an empty list and a list of one empty field differ.
std::string EncodeFields(const std::vector<std::string>& fields);
std::vector<std::string> DecodeFields(const std::string& line);

}  // namespace tessera::hostkit
