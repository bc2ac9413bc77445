// The driver's statement places: the second group of a report's address
// names the statement that was running when the run failed, the same in
// every run. Each step has a range of its own; the field walker's places
// (fields/field_walker.hpp) lie beyond them.
#pragma once

#include <cstdint>

namespace driver {

enum : std::uint16_t {
  kStartClear = 0x0010,
  kStartBanner1,
  kStartBanner2,
  kStartBanner3,
  kStartSettings,
  kStartName,
  kStartUsage,
  kStartChecking,
  kStartColumn,
  kSurveyClose = 0x0040,
  kSurveyOpen,
  kSurveyReset,
  kSurveyAnnounce,
  kSurveyTest,
  kSurveyRead,
  kSurveyCount,
  kSurveyMax,
  kSurveyMin,
  kSurveyLines,
  kSurveyPrintMax,
  kSurveyPrintMin,
  kSurveyPrintSum,
  kSurveyCloseAll,
  kHeaderOpenInput = 0x0080,
  kHeaderOpenLog,
  kHeaderOpenOutput,
  kHeaderRead,
  kHeaderTitle,
  kHeaderReset,
  kHeaderWalk,
  kHeaderMatch,
  kHeaderWrite,
  kHeaderLogSearch,
  kHeaderLogEmpty,
  kDataCount = 0x00C0,
  kDataTest,
  kDataRead,
  kDataWalk,
  kDataWrite,
  kDataNext,
  kDataLogEmpty,
  kDataLogTime,
  kDataNotFound,
  kDataIdentified,
  kDataKilled,
  kDataCloseAll,
  kDataEnd,
};

}  // namespace driver
