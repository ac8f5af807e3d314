// Parameterised tests name their cases after each case's `name` field, so CTest's list and every
// failure message say which case ran: INSTANTIATE_TEST_SUITE_P(Suite, Test, Values(...),
// CaseName()).
#pragma once

#include <gtest/gtest.h>

#include <string>

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};
