#include "runtime/json_text.h"

Str jsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  Str out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        // Bytes from 0x80 up pass as they are: file names are bytes, and
        // those in UTF-8 stay readable.
        if (u < 0x20) {
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

Str jsonStringArray(const StrVec& texts) {
  Str out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += jsonString(texts[i]);
  }
  out.push_back(']');
  return out;
}
