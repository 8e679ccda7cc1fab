#include "check/ciminstance.h"

bool parseCimInstance(const std::string& name, CimInstance& out) {
  out = CimInstance();
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "=@") == 0 && name.find_first_of(".=\"") == name.size() - 2) {
    out.className = name.substr(0, name.size() - 2);
    return true;
  }
  const size_t dot = name.find('.');
  const size_t equals = name.find("=\"");
  if (dot == std::string::npos || dot == 0 || equals == std::string::npos || equals <= dot + 1) return false;
  if (name.size() < equals + 3 || name.back() != '"') return false;
  std::string value;
  for (size_t i = equals + 2; i + 1 < name.size(); ++i) {
    char c = name[i];
    if (c == '\\' && i + 2 < name.size())
      c = name[++i];
    else if (c == '"')
      return false;  // an unescaped quote before the end
    value += c;
  }
  out.className = name.substr(0, dot);
  out.key = name.substr(dot + 1, equals - dot - 1);
  out.value = value;
  return true;
}

std::string cimMember(const std::string& spec) {
  const size_t equals = spec.find('=');
  // "Class" alone, or "Class=@", a class's one instance, as written.
  if (equals == std::string::npos || spec.find('.') > equals) return spec;
  std::string member = spec.substr(0, equals) + "=\"";
  for (size_t i = equals + 1; i < spec.size(); ++i) {
    if (spec[i] == '"' || spec[i] == '\\') member += '\\';
    member += spec[i];
  }
  return member + "\"";
}
