// Result codes of the imaging library (0x86xx), beside the platform's codes.
#pragma once

#include "platform/xp_result.h"

constexpr XpResult XpErr_EncodeFailed = 0x8600;
constexpr XpResult XpErr_NoData = 0x8601;
constexpr XpResult XpErr_BadFormat = 0x8602;
constexpr XpResult XpErr_ColorFormat = 0x8603;
constexpr XpResult XpErr_BadParameter = 0x8604;
constexpr XpResult XpErr_NotSupported = 0x8605;
constexpr XpResult XpErr_NoSoftwareName = 0x8606;
constexpr XpResult XpErr_Cancelled = 0x8607;
constexpr XpResult XpErr_ExtractorFailed = 0x860A;
