// Parameterised tests name their cases after each case's `name`, so CTest's list and every failure
// message say which case ran: a case type derives from NamedCase, whose `name` comes first in its
// braces (Case{"Name", ...}), and INSTANTIATE_TEST_SUITE_P(Suite, Test, Values(...), CaseName()).
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

struct NamedCase {
  const char* name;

  // GoogleTest prints a failing case's parameter ("where GetParam() = ..."), for a struct its raw
  // bytes unless a PrintTo is found for it: this one, found through the base class, prints the
  // name. A template, constrained to the case types, so that it is chosen over GoogleTest's own.
  template <typename Case>
  requires std::derived_from<Case, NamedCase>
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};
