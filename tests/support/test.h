// What unit tests use to change the process around the code under test, and
// to put it back whatever order the tests run in (--gtest_shuffle):
//
//   ScopedServices os;             // the whole platform table is restored
//   os->sleepMs = fakeSleep;       // when os goes out of scope
//
//   ScopedEnv tz("TZ", "UTC");     // the old value (or its absence) comes
//                                  // back when tz goes out of scope
#pragma once

#include <cstdlib>
#include <forward_list>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace zmxtest {

class ScopedServices {
 public:
  ScopedServices() : saved_(platform::services()) {}
  ~ScopedServices() { platform::services() = saved_; }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

  platform::Services* operator->() const { return &platform::services(); }
  // The table as it was when this object was made.
  const platform::Services& saved() const { return saved_; }

 private:
  const platform::Services saved_;
};

class ScopedEnv {
 public:
  // A null value removes the variable for the object's lifetime.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    put(value);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() { put(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // putenv is the one call both C runtimes have. glibc keeps the pointer it
  // is given as the environment entry, msvcrt copies the text: so every
  // text handed to it stays where it is until the program ends (a list node
  // never moves, unlike a short string inside a growing vector). "NAME="
  // removes the variable on msvcrt but sets it empty on glibc, where "NAME"
  // removes it.
  void put(const char* value) {
    static std::forward_list<std::string> texts;
    texts.push_front(name_ + "=" + (value ? value : ""));
    putenv(texts.front().data());
    if (!value && std::getenv(name_.c_str())) {
      texts.push_front(name_);
      putenv(texts.front().data());
    }
  }

  const std::string name_;
  std::optional<std::string> old_;
};

}  // namespace zmxtest
