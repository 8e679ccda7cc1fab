// CIM instance names as the monitor tree writes them: Class.Key="value",
// a '"' or '\' in the value preceded by '\', and Class=@ for a class of
// one instance.
#pragma once

#include <string>

struct CimInstance {
  std::string className;
  std::string key;    // empty for Class=@
  std::string value;  // unescaped
};

// False for a name of neither form (a class, a counter's instance).
bool parseCimInstance(const std::string& name, CimInstance& out);
// The member for "Class", "Class=@" or "Class.Key=value" (the value taken as
// it is, everything after the first '='): the first two as given, the
// instance name with the value quoted and escaped. This lets an engine name an
// instance without a quote or backslash in its own key.
std::string cimMember(const std::string& spec);
