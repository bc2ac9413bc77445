// The run-time error numbers: every number the program raises, and every
// number the report has a text of its own for (report_words.cpp holds the texts).
// A number from 1 to 255 without a text is reported with the fallback text.
#pragma once

namespace runtime {

/// A value out of range for a step: a text of more than 32,767 bytes, an
/// input line of 32,767 bytes or more.
constexpr int kIllegalFunctionCall = 5;
/// The driver's arithmetic on lengths went out of range.
constexpr int kOverflow = 6;
/// No room for a channel when a file is opened.
constexpr int kOutOfMemory = 7;
/// The room for text values is exhausted.
constexpr int kOutOfStringSpace = 14;
/// A character device did not become ready.
constexpr int kDeviceTimeout = 24;
/// A device reported a write fault.
constexpr int kDeviceFault = 25;
/// The printer is out of paper.
constexpr int kOutOfPaper = 27;
/// A channel number out of range, a channel that is not open, an empty name.
constexpr int kBadFileNameOrNumber = 52;
/// The file to read does not exist (or cannot be opened for another cause).
constexpr int kFileNotFound = 53;
/// The channel is not open for that kind of transfer, or a bad mode letter.
constexpr int kBadFileMode = 54;
/// The channel, or the file on another channel, is already open.
constexpr int kFileAlreadyOpen = 55;
/// A device input/output error.
constexpr int kDeviceIOError = 57;
/// A write stored fewer bytes than asked: the disk is full.
constexpr int kDiskFull = 61;
/// A line read when no byte is left, or from a channel open for writing.
constexpr int kInputPastEnd = 62;
/// A name that cannot be a file name.
constexpr int kBadFileName = 64;
/// No free handle, or no room for a new directory entry.
constexpr int kTooManyFiles = 67;
/// The device is not available.
constexpr int kDeviceUnavailable = 68;
/// Access denied by a write-protected disk or a sharing or lock conflict.
constexpr int kPermissionDenied = 70;
/// The disk is not ready.
constexpr int kDiskNotReady = 71;
/// A disk media error.
constexpr int kDiskMediaError = 72;
/// A path or file access error: access denied, or a read or write failed.
constexpr int kPathFileAccessError = 75;
/// A directory on the file's path does not exist.
constexpr int kPathNotFound = 76;

}  // namespace runtime
