// Names parameterised test cases after the `name` field of their case record.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct CaseName {
  template <class T>
  std::string operator()(const testing::TestParamInfo<T>& param) const {
    return param.param.name;
  }
};
