/*
 * Escaping leaves a bare tab with one meaning, the end of a field, so an encoded list can itself
 * be a field of another list and comes back after one decode per level.
 */
#include "tools/check/Records.h"

namespace tessera::hostkit {

std::string EncodeFields(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) {
    for (char c : field) {
      switch (c) {
        case '\\':
          line += "\\\\";
          break;
        case '\t':
          line += "\\t";
          break;
        case '\n':
          line += "\\n";
          break;
        case '\r':
          line += "\\r";
          break;
        default:
          line += c;
      }
    }
    line += '\t';
  }
  return line;
}

std::vector<std::string> DecodeFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    // An escaped tab arrives as a backslash and a "t", so it never gets here.
    if (c == '\t') {
      fields.push_back(field);
      field.clear();
    } else if (c == '\\' && k + 1 < line.size()) {
      // Any other escaped byte stands for itself, which covers the doubled backslash.
      const char next = line[++k];
      field += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      field += c;
    }
  }
  // A line cut short (a child that crashed while writing) keeps what it ended with.
  if (!field.empty()) fields.push_back(field);
  return fields;
}

}  // namespace tessera::hostkit
