// The plain and the wide (AVX2) forms of the scans, both under one test: a
// suite's fixture derives from ScanFormTest and is instantiated over false
// (plain) and true (wide) with scanFormName; the wide form is skipped where
// the processor has none.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/byte_scan.hpp"

class ScanFormTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !runtime::hasAvx2()) GTEST_SKIP() << "no wide scans on this processor";
    runtime::useAvx2 = GetParam();
  }
  void TearDown() override { runtime::useAvx2 = runtime::hasAvx2(); }
};

inline std::string scanFormName(const ::testing::TestParamInfo<bool>& form) { return form.param ? "wide" : "plain"; }
